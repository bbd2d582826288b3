// Key material from the cluster's certificate manager, stored below an
// output directory on this host. Private keys are written owner-only; every
// file is written whole, as a new file renamed into place; a directory of
// another user is not written to.
#include "quelby/cli/commands/cert_auth.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>

#include "glog/glog.h"
#include "open_util/base/private_file.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/restApi/v2/models/models.rec.h"
#include "util/cert/ssl_certificate.pb.h"
#include "util/record/text.h"

namespace quelby::cli::commands {

namespace cert_files {

void AppendUnsigned(std::string* out, uint64_t u) {
  if (u < 128) {
    out->push_back(static_cast<char>(u));
    return;
  }
  std::string bytes;
  for (; u; u >>= 8) bytes.insert(bytes.begin(), static_cast<char>(u & 0xff));
  out->push_back(static_cast<char>(-static_cast<int>(bytes.size())));
  *out += bytes;
}

void AppendSigned(std::string* out, int64_t n) {
  const uint64_t u = n >= 0 ? static_cast<uint64_t>(n) << 1 : ((static_cast<uint64_t>(-(n + 1))) << 1) | 1;
  AppendUnsigned(out, u);
}

namespace {

constexpr int64_t kListType = 65;  // the first type number the stream defines
constexpr int64_t kTextType = 6;

std::string Message(const std::string& body) {
  std::string out;
  AppendUnsigned(&out, body.size());
  return out + body;
}

}  // namespace

std::string EncodeCaList(const std::vector<std::string>& cas) {
  // The definition of type 65: field 1 (a list type) holding its common part
  // (field 0; in it field 1, the type number) and its element type (field 1).
  std::string type;
  AppendSigned(&type, -kListType);
  AppendUnsigned(&type, 2);  // field 1 of the definition: the list type
  AppendUnsigned(&type, 1);  // field 0 of the list type: the common part
  AppendUnsigned(&type, 2);  // field 1 of the common part: the type number
  AppendSigned(&type, kListType);
  AppendUnsigned(&type, 0);  // end of the common part
  AppendUnsigned(&type, 1);  // field 1 of the list type: the element type
  AppendSigned(&type, kTextType);
  AppendUnsigned(&type, 0);  // end of the list type
  AppendUnsigned(&type, 0);  // end of the definition

  std::string value;
  AppendSigned(&value, kListType);
  AppendUnsigned(&value, 0);  // a value that is not a record
  AppendUnsigned(&value, cas.size());
  for (const std::string& ca : cas) {
    AppendUnsigned(&value, ca.size());
    value += ca;
  }
  return Message(type) + Message(value);
}

std::string OperationDir(const std::string& dir, const std::string& operation) {
  const char* ws = " \t\n\v\f\r";
  const size_t b = dir.find_first_not_of(ws);
  const std::string trimmed = b == std::string::npos ? "" : dir.substr(b, dir.find_last_not_of(ws) - b + 1);
  const std::string joined = trimmed.empty() ? operation : trimmed + "/" + operation;
  const bool rooted = joined[0] == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= joined.size()) {
    size_t j = joined.find('/', i);
    if (j == std::string::npos) j = joined.size();
    const std::string part = joined.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) out += (k ? "/" : "") + parts[k];
  return out.empty() ? "." : out;
}

namespace {

// The system's reason in the form Go gives it ("no such file or directory").
std::string Reason(int err) {
  std::string r = std::strerror(err);
  if (!r.empty()) r[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(r[0])));
  return r;
}

}  // namespace

util::errors::Error createDirIfNotExists(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return {};
  glog::V(1).Infoln("Creating directory:", path);
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    const std::string prefix = path.substr(0, i);
    if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
      const std::string text = "Creating directory " + path + " failed with error mkdir " + prefix + ": " + Reason(errno);
      glog::Errorln(text);
      return util::errors::Error::New(text);
    }
  }
  return {};
}

util::errors::Error writeToFile(const std::string& path, const std::string& bytes, uint32_t mode) {
  glog::V(1).Infoln("Writing to", path);
  // A new file (created exclusively, mode 0600 until it is whole) renamed
  // over the path: a link or file planted there is replaced, never followed.
  tarvex::FileWriteError e;
  if (tarvex::ReplaceFile(path, bytes, mode, &e)) return {};
  const std::string text = record::GoSprintf("Error writing file %s %s", {path, e.step + " " + path + ": " + Reason(e.error)});
  glog::Errorln(text);
  return util::errors::Error::New(text);
}

util::errors::Error checkOwnDir(const std::string& dir) {
  struct stat link, st;
  if (::lstat(dir.c_str(), &link) != 0 || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  const uid_t me = ::geteuid();
  const uid_t owner = link.st_uid != me ? link.st_uid : st.st_uid;
  if (owner == me) return {};
  const std::string text = "Refusing to write to directory " + dir + ": it is owned by uid " + std::to_string(owner) +
                           ", not by this user.";
  glog::Errorln(text);
  return util::errors::Error::New(text);
}

}  // namespace cert_files

namespace {
namespace v2 = ::quelby::restApi::v2::models;
using context::ExecutionContext;
using namespace cert_files;

constexpr uint32_t kKeyMode = 0600;
constexpr uint32_t kPublicMode = 0644;

// Logged, and reported with return code 1.
void Fail(ExecutionContext* ec, const std::string& text) {
  glog::Errorln(text);
  output::Error(ec, text);
}

std::vector<std::string> SanList(ExecutionContext* ec) {
  const std::string text = ec->GetString("san-list");
  std::vector<std::string> out;
  size_t i = 0;
  for (size_t j; (j = text.find(',', i)) != std::string::npos; i = j + 1) out.push_back(text.substr(i, j - i));
  out.push_back(text.substr(i));
  return out;
}

v2::CertificateRequestParams getCommonCertParams(ExecutionContext* ec) {
  v2::CertificateRequestParams p;
  context::FillRecord(ec, &p);
  for (const std::string& s : SanList(ec)) p.SanList.push_back(s);
  return p;
}

std::string getOutputDir(ExecutionContext* ec, const std::string& operation) {
  return OperationDir(ec->GetString("output-dir"), operation);
}

struct OutFile {
  std::string name;         // below the operation's directory
  const std::string* bytes;
  uint32_t mode;
  std::string label;        // of the line that reports it
};

// Makes the directory (unless made before) and writes the files in order;
// the report lines once all are written.
void WriteAll(ExecutionContext* ec, const std::string& dir, const std::vector<OutFile>& files, bool makeDir = true) {
  if (makeDir)
    if (util::errors::Error err = createDirIfNotExists(dir)) return output::Error(ec, err.Message());
  if (util::errors::Error err = checkOwnDir(dir)) return output::Error(ec, err.Message());
  std::string report = "\n";
  for (const OutFile& f : files) {
    const std::string path = dir + "/" + f.name;
    if (util::errors::Error err = writeToFile(path, *f.bytes, f.mode)) return output::Error(ec, err.Message());
    report += "Wrote " + f.label + " to " + path + "\n";
  }
  utils::HandleSimplePrintingOnConsole(report);
}

// The reply's text, or none after reporting that it is missing.
const std::string* Needed(ExecutionContext* ec, const std::optional<std::string>& text, const char* key) {
  if (text) return &*text;
  Fail(ec, std::string("The certificate manager's reply holds no ") + key + ".");
  return nullptr;
}

}  // namespace

void GenerateNewCert(ExecutionContext* ec) {
  glog::Info("Getting new certificate");
  const std::string dir = getOutputDir(ec, "new-cert");
  auto [reply, err] = output::Service(ec)->GetNewCert(getCommonCertParams(ec));
  if (err) return Fail(ec, err->Message);
  const v2::GenerateNewCertificateResponse r = output::ValueOf(reply);
  const std::string* key = Needed(ec, r.PrivateKey, "privateKey");
  const std::string* cert = key ? Needed(ec, r.Certificate, "certificate") : nullptr;
  if (!cert) return;
  const std::string cas = EncodeCaList(std::vector<std::string>(r.CaCert.begin(), r.CaCert.end()));
  WriteAll(ec, dir,
           {{"ca_cert.crt", &cas, kPublicMode, "CA Cert"},
            {"privateKey.pem", key, kKeyMode, "PrivateKey"},
            {"certificate.crt", cert, kPublicMode, "Certificate"}});
}

void GenerateBinaryNewCert(ExecutionContext* ec) {
  glog::Info("Getting new certificate in binary format");
  const std::string dir = getOutputDir(ec, "new-binary-cert");
  auto [reply, err] = output::Service(ec)->GetBinaryCert(getCommonCertParams(ec));
  if (err) return Fail(ec, err->Message);
  const std::string cert = reply ? reply->certificate() : std::string();
  WriteAll(ec, dir, {{"certificate.crt", &cert, kPublicMode, "Certificate"}});
}

void GenerateNewCsr(ExecutionContext* ec) {
  glog::Info("Generating new CSR");
  const std::string dir = getOutputDir(ec, "new-csr");
  auto [reply, err] = output::Service(ec)->GenerateCertSignRequest(getCommonCertParams(ec));
  if (err) return Fail(ec, err->Message);
  const v2::GenerateCsrResponse r = output::ValueOf(reply);
  const std::string* csr = Needed(ec, r.CsrPem, "csrPem");
  const std::string* key = csr ? Needed(ec, r.PrivateKey, "privateKey") : nullptr;
  if (!key) return;
  WriteAll(ec, dir, {{"csr.pem", csr, kPublicMode, "CSR"}, {"privateKey.pem", key, kKeyMode, "PrivateKey"}});
}

void SignCert(ExecutionContext* ec) {
  glog::Info("Signing new CSR");
  const std::string dir = getOutputDir(ec, "sign");
  auto [csr, rerr] = ec->GetFileData("csr-file-name");
  if (rerr) return Fail(ec, "Error reading file: " + ec->GetString("csr-file-name") + " " + rerr.Message());
  // The directory is made (and checked) before the call.
  if (util::errors::Error derr = createDirIfNotExists(dir)) return output::Error(ec, derr.Message());
  if (util::errors::Error derr = checkOwnDir(dir)) return output::Error(ec, derr.Message());
  v2::GenerateSignCsrRequest req;
  req.CsrPem = std::move(csr);
  context::FillRecord(ec, &req);
  for (const std::string& s : SanList(ec)) req.SanList.push_back(s);
  auto [reply, err] = output::Service(ec)->SignCertRequest(req);
  if (err) return Fail(ec, err->Message);
  const v2::GenerateSignCsrResponse r = output::ValueOf(reply);
  const std::string* cert = Needed(ec, r.Certificate, "certificate");
  if (!cert) return;
  const std::string cas = EncodeCaList(std::vector<std::string>(r.CaCert.begin(), r.CaCert.end()));
  WriteAll(ec, dir, {{"ca_cert.crt", &cas, kPublicMode, "CA Cert"}, {"certificate.crt", cert, kPublicMode, "Certificate"}},
           false);
}

}  // namespace quelby::cli::commands
