// The cluster CA's key material through quelby_cli against the stand-in
// service: what is sent, the files written and their modes.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "quelby/cli/main/exchange_table.h"
#include "quelby/cli/main/key_material.h"

namespace cert_auth_test {
namespace {

using cli_runner::CliRun;
using cli_runner::JsonOf;
using cli_runner::ReadFile;
using cli_runner::SameText;
using fake_mgmt::Reply;

constexpr char kCert[] = "/v2/cert-manager/cert";
constexpr char kBinary[] = "/v2/cert-manager/binary-cert";
constexpr char kCsr[] = "/v2/cert-manager/csr";
constexpr char kSign[] = "/v2/cert-manager/sign-csr";

const std::vector<std::string> kSubject = {"organization=O", "organization-unit=U", "country-code=US", "state=S",
                                           "city=C", "common-name=cn"};
constexpr char kSubjectJson[] =
    R"({"organization":"O","organizationUnit":"U","countryCode":"US","state":"S","city":"C","commonName":"cn",)";

mode_t Mode(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

mode_t Umask() {
  const mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

std::string Base64(const std::string& in) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
  }
  if (i + 1 == in.size()) {
    const uint32_t v = uint8_t(in[i]) << 16;
    out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    const uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
  }
  return out;
}

// The CA list file of the given certificates, each below 128 bytes or
// between 128 and 65535 (the sizes the tests use).
std::string CaListFile(const std::vector<std::string>& cas) {
  auto number = [](size_t n) {
    if (n < 128) return std::string(1, char(n));
    if (n < 256) return std::string{char(0xFF), char(n)};
    return std::string{char(0xFE), char(n >> 8), char(n & 0xFF)};
  };
  std::string body = "\xFF\x82";
  body += '\0';
  body += number(cas.size());
  for (const std::string& ca : cas) body += number(ca.size()) + ca;
  return std::string("\x0C\xFF\x81\x02\x01\x02\xFF\x82\x00\x01\x0C\x00\x00", 13) + number(body.size()) + body;
}

class CertAuthTest : public cluster_test::ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    InputFile(".keep", "");
    leaf_ = key_material::Make(dir() + "/in", "leaf");
    ca_ = key_material::Make(dir() + "/in", "ca");
    out_ = dir() + "/in/out";  // below in/, so Logs() leaves the written keys out
  }
  std::vector<std::string> Line(const std::string& op, const std::vector<std::string>& more = {}) {
    std::vector<std::string> w = {"cert-auth", op};
    if (op != "sign") w.insert(w.end(), kSubject.begin(), kSubject.end());
    w.push_back("output-dir=" + out_);
    w.insert(w.end(), more.begin(), more.end());
    return w;
  }
  bool Reads(const std::vector<std::string>& args) { return key_material::Openssl(args); }

  key_material::Files leaf_, ca_;
  std::string out_;
};

TEST_F(CertAuthTest, NewCertWritesThreeFilesWholeWithTheirModes) {
  const std::string key = ReadFile(leaf_.key), cert = ReadFile(leaf_.cert), ca = ReadFile(ca_.cert);
  nlohmann::json reply = {{"privateKey", key}, {"certificate", cert}, {"caCert", {ca}}};
  const std::string dir = out_ + "/new-cert";
  for (const char* format : {"-output=default", "-output=json"}) {
    SCOPED_TRACE(format);
    server().Script("POST", kCert, {Reply::Json(200, reply.dump())});
    CliRun r = Cli(Line("new-cert"), {format, "-v=3"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(SameText(r.out, "\nWrote CA Cert to " + dir + "/ca_cert.crt\nWrote PrivateKey to " + dir +
                                    "/privateKey.pem\nWrote Certificate to " + dir + "/certificate.crt\n"));
    EXPECT_EQ(LastBody("POST", kCert), std::string(kSubjectJson) + R"("sanList":[""]})");
    EXPECT_EQ(ReadFile(dir + "/privateKey.pem"), key);
    EXPECT_EQ(ReadFile(dir + "/certificate.crt"), cert);
    EXPECT_EQ(ReadFile(dir + "/ca_cert.crt"), CaListFile({ca}));
    EXPECT_TRUE(Reads({"pkey", "-in", dir + "/privateKey.pem", "-noout"}));
    EXPECT_TRUE(Reads({"x509", "-in", dir + "/certificate.crt", "-noout"}));
  }
  EXPECT_EQ(Mode(dir + "/privateKey.pem"), 0600u);
  EXPECT_EQ(Mode(dir + "/certificate.crt"), 0644u);
  EXPECT_EQ(Mode(dir + "/ca_cert.crt"), 0644u);
  EXPECT_EQ(Mode(dir), 0755u & ~Umask());
  EXPECT_EQ(Logs().find(key.substr(30, 40)), std::string::npos);

  // A second result replaces the first; an existing key file is made owner-only.
  ::chmod((dir + "/privateKey.pem").c_str(), 0644);
  reply = {{"privateKey", "KEY2\n"}, {"certificate", "CERT2\n"}, {"caCert", nlohmann::json::array()}};
  server().Script("POST", kCert, {Reply::Json(200, reply.dump())});
  EXPECT_EQ(Cli(Line("new-cert")).code, 0);
  EXPECT_EQ(ReadFile(dir + "/privateKey.pem"), "KEY2\n");
  EXPECT_EQ(ReadFile(dir + "/certificate.crt"), "CERT2\n");
  EXPECT_EQ(ReadFile(dir + "/ca_cert.crt").size(), 18u);
  EXPECT_EQ(Mode(dir + "/privateKey.pem"), 0600u);
}

TEST_F(CertAuthTest, CaListOfOne1200ByteCa) {
  std::string ca = "-----BEGIN CERTIFICATE-----\n" + std::string(1200 - 28 - 26, 'Q') + "-----END CERTIFICATE-----\n";
  ASSERT_EQ(ca.size(), 1200u);
  server().Script("POST", kCert, {Reply::Json(200, nlohmann::json({{"privateKey", "K"}, {"certificate", "C"},
                                                                   {"caCert", {ca}}}).dump())});
  EXPECT_EQ(Cli(Line("new-cert")).code, 0);
  const std::string file = ReadFile(out_ + "/new-cert/ca_cert.crt");
  EXPECT_EQ(file.substr(13, 10), std::string("\xFE\x04\xB7\xFF\x82\x00\x01\xFE\x04\xB0", 10));
  EXPECT_EQ(file.substr(23), ca);
  EXPECT_EQ(file, CaListFile({ca}));
}

TEST_F(CertAuthTest, BinaryCertAndCsr) {
  const std::string der = dir() + "/in/leaf.der";
  ASSERT_TRUE(key_material::Openssl({"x509", "-in", leaf_.cert, "-outform", "DER", "-out", der}));
  const std::string bytes = ReadFile(der);
  server().Script("POST", kBinary,
                  {Reply::Json(200, R"({"certificate":")" + Base64(bytes) + R"(","encryptedPrivateKey":"UExBTlRFRA=="})")});
  CliRun r = Cli(Line("new-binary-cert", {"key-type=ECDSA_256", "duration=48", "tenant-id=t1/",
                                          "email-address=e@x", "san-list=a.example, b.example"}));
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string bin = out_ + "/new-binary-cert/certificate.crt";
  EXPECT_TRUE(SameText(r.out, "\nWrote Certificate to " + bin + "\n"));
  EXPECT_EQ(ReadFile(bin), bytes);
  EXPECT_TRUE(Reads({"x509", "-inform", "DER", "-in", bin, "-noout"}));
  EXPECT_EQ(LastBody("POST", kBinary),
            R"({"organization":"O","organizationUnit":"U","countryCode":"US","state":"S","city":"C",)"
            R"("keyType":"ECDSA_256","commonName":"cn","sanList":["a.example"," b.example"],"emailAddress":"e@x",)"
            R"("duration":"48","tenantId":"t1/"})");

  const std::string key = ReadFile(leaf_.key), csr = ReadFile(leaf_.csr);
  server().Script("POST", kCsr, {Reply::Json(200, nlohmann::json({{"privateKey", key}, {"csrPem", csr}}).dump())});
  r = Cli(Line("new-csr"));
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string d = out_ + "/new-csr";
  EXPECT_TRUE(SameText(r.out, "\nWrote CSR to " + d + "/csr.pem\nWrote PrivateKey to " + d + "/privateKey.pem\n"));
  EXPECT_TRUE(Reads({"req", "-in", d + "/csr.pem", "-noout"}));
  EXPECT_TRUE(Reads({"pkey", "-in", d + "/privateKey.pem", "-noout"}));
  EXPECT_EQ(Mode(d + "/privateKey.pem"), 0600u);
  EXPECT_EQ(Mode(d + "/csr.pem"), 0644u);
}

TEST_F(CertAuthTest, SignSendsTheCsrAndStoresTheCertificate) {
  const std::string csr = ReadFile(leaf_.csr), cert = ReadFile(leaf_.cert), ca = ReadFile(ca_.cert);
  server().Script("POST", kSign,
                  {Reply::Json(200, nlohmann::json({{"certificate", cert}, {"caCert", {ca, ca}}}).dump())});
  CliRun r = Cli({"cert-auth", "sign", "csr-file-name=" + leaf_.csr, "output-dir= " + out_ + "/ ", "tenant-id=t1",
                  "san-list=x,,y"});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string d = out_ + "/sign";
  EXPECT_TRUE(SameText(r.out, "\nWrote CA Cert to " + d + "/ca_cert.crt\nWrote Certificate to " + d +
                                  "/certificate.crt\n"));
  EXPECT_EQ(JsonOf(LastBody("POST", kSign)),
            nlohmann::json({{"csrPem", csr}, {"tenantId", "t1"}, {"sanList", {"x", "", "y"}}}));
  EXPECT_EQ(ReadFile(d + "/certificate.crt"), cert);
  EXPECT_EQ(ReadFile(d + "/ca_cert.crt"), CaListFile({ca, ca}));
  EXPECT_TRUE(Reads({"x509", "-in", d + "/certificate.crt", "-noout"}));
}

TEST_F(CertAuthTest, FailuresAreReportedWithReturnCodeOne) {
  // A failed call: nothing made.
  server().Script("POST", kCert, {Reply::Error(500, "certificate manager down")});
  CliRun r = Cli(Line("new-cert"));
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(SameText(r.out, "Error: certificate manager down\n"));
  EXPECT_FALSE(std::filesystem::exists(out_));

  // A regular file where the directory should be: the first write fails.
  const std::string blocked = dir() + "/in/blocked";
  std::filesystem::create_directories(blocked);
  InputFile("blocked/new-csr", "a file");
  server().Script("POST", kCsr, {Reply::Json(200, R"({"privateKey":"K","csrPem":"R"})")});
  r = Cli({"cert-auth", "new-csr", "organization=O", "organization-unit=U", "country-code=US", "state=S", "city=C",
           "common-name=cn", "output-dir=" + blocked});
  EXPECT_EQ(r.code, 1);
  const std::string path = blocked + "/new-csr/csr.pem";
  EXPECT_TRUE(SameText(r.out, "Error: Error writing file " + path + " open " + path + ": not a directory\n"));
  EXPECT_EQ(ReadFile(blocked + "/new-csr"), "a file");

  // sign: an unreadable CSR stops before the directory and the call; a
  // failed call leaves the directory made before it.
  const size_t before = ApiRequests().size();
  r = Cli({"cert-auth", "sign", "csr-file-name=" + dir() + "/in/nope.csr", "output-dir=" + out_});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out.rfind("Error: Error reading file: " + dir() + "/in/nope.csr", 0), 0u) << r.out;
  EXPECT_EQ(ApiRequests().size(), before);
  EXPECT_FALSE(std::filesystem::exists(out_ + "/sign"));
  server().Script("POST", kSign, {Reply::Error(400, "bad csr")});
  r = Cli({"cert-auth", "sign", "csr-file-name=" + leaf_.csr, "output-dir=" + out_});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(SameText(r.out, "Error: bad csr\n"));
  EXPECT_TRUE(std::filesystem::is_directory(out_ + "/sign"));
  EXPECT_TRUE(std::filesystem::is_empty(out_ + "/sign"));

  // A reply without the key writes nothing.
  server().Script("POST", kCert, {Reply::Json(200, R"({"certificate":"C","caCert":[]})")});
  r = Cli(Line("new-cert"));
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(SameText(r.out, "Error: The certificate manager's reply holds no privateKey.\n"));
  EXPECT_FALSE(std::filesystem::exists(out_ + "/new-cert"));
}

// Another user made the new-cert directory (or a link standing for it) and
// planted links in it: nothing is written there. In a directory of this
// user, a planted link is replaced by the key file, never followed.
TEST_F(CertAuthTest, ForeignDirectoryRefusedAndLinksNeverFollowed) {
  namespace fs = std::filesystem;
  constexpr uid_t kOther = 65534;
  const std::string victim = dir() + "/in/victim";
  const std::string reply = R"({"privateKey":"KEY\n","certificate":"C","caCert":[]})";
  const std::string theirs = out_ + "/theirs";
  struct Case {
    const char* name;
    std::function<void()> plant;
    bool refused;
  } cases[] = {
      {"directory of another user",
       [&] {
         fs::create_directories(out_ + "/new-cert");
         fs::create_symlink(victim, out_ + "/new-cert/privateKey.pem");
         ASSERT_EQ(::chown((out_ + "/new-cert").c_str(), kOther, kOther), 0);
       },
       true},
      {"link of another user to a directory",
       [&] {
         fs::create_directories(theirs);
         fs::create_symlink(theirs, out_ + "/new-cert");
         ASSERT_EQ(::lchown((out_ + "/new-cert").c_str(), kOther, kOther), 0);
       },
       true},
      {"link planted in our own directory",
       [&] {
         fs::create_directories(out_ + "/new-cert");
         fs::create_symlink(victim, out_ + "/new-cert/privateKey.pem");
       },
       false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out_);
    { std::ofstream(victim) << "keep"; }
    c.plant();
    server().Script("POST", kCert, {Reply::Json(200, reply)});
    CliRun r = Cli(Line("new-cert"));
    EXPECT_EQ(ReadFile(victim), "keep");
    if (c.refused) {
      EXPECT_EQ(r.code, 1);
      EXPECT_TRUE(SameText(r.out, "Error: Refusing to write to directory " + out_ +
                                      "/new-cert: it is owned by uid 65534, not by this user.\n"));
      EXPECT_FALSE(fs::exists(theirs + "/privateKey.pem"));
    } else {
      EXPECT_EQ(r.code, 0) << r.out;
      EXPECT_FALSE(fs::is_symlink(out_ + "/new-cert/privateKey.pem"));
      EXPECT_EQ(ReadFile(out_ + "/new-cert/privateKey.pem"), "KEY\n");
      EXPECT_EQ(Mode(out_ + "/new-cert/privateKey.pem"), 0600u);
    }
  }
}

}  // namespace
}  // namespace cert_auth_test
