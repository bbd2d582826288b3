/*
 * Sets a node's host name, reads DHCP lease files and produces NTP key identifiers and keys. The
 * host name goes through a temporary file that is copied into place before the running name
 * changes, with outside tools doing the work. Lease parsing is separate from file reading, so it
 * can run on plain text. The NTP functions touch no files.
 */
#include "util/utils/node_identity.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>

#include "glog/glog.h"
#include "util/utils/aes_util.h"
#include "util/utils/exec_util.h"
#include "util/utils/file_util.h"
#include "util/utils/node_paths.h"
#include "util/utils/panic.h"
#include "util/utils/string_util.h"

namespace util::utils {
namespace {

// Strips characters of the set from both ends only; a string made up entirely of them becomes
// empty. With quote and semicolon as the set, "example.local"; becomes example.local.
std::string TrimSet(std::string s, const std::string& set) {
  size_t b = s.find_first_not_of(set);
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(set);
  return s.substr(b, e - b + 1);
}

}  // namespace

Error SetHostname(const std::string& name) {
  if (RegularFileExists(Paths().customer_managed_baseos_marker)) {
    glog::Info("Customer managed BaseOs. Skipping updating Hostname.");
    return Error();
  }
  glog::Infoln("Setting hostname to", name);
  const std::string dst = Paths().hostname_file;
  const std::string tmp = dst + ".tmp";
  struct Cleanup {
    std::string p;
    // Runs on each return below, so the temporary file goes whether or not the copy succeeds.
    ~Cleanup() { SudoRemove({p}); }
  } cleanup{tmp};
  auto [tee, tee_args] = GetSudoCommand(Tools().tee, {tmp});
  // No shell: the name is one argument of echo. A failed write is fatal, but
  // the temporary file goes first: a fatal exit runs no destructors.
  if (Error err = std::get<2>(ExecutePipedCommands({{Tools().echo, {name}}, {tee, tee_args}}))) {
    SudoRemove({tmp});
    Panic(err.Message());
  }
  // The destination comes first. A failed copy returns here, before the running name is touched.
  if (Error err = SudoCopyFiles(dst, tmp)) {
    glog::Errorf("Failed to copy temp file to dst: %s with error: %s.", dst, err.Message());
    return err;
  }
  return SudoExecute(Tools().hostnamectl, {"set-hostname", name}).second;
}

std::vector<std::shared_ptr<DhcpLease>> ParseDhcpLeases(const std::string& content) {
  std::vector<std::shared_ptr<DhcpLease>> out;
  std::shared_ptr<DhcpLease> cur;
  for (const auto& raw : SplitLines(content)) {
    auto w = Split(TrimSpace(raw), " ", true, true);
    std::vector<std::string> words;
    // Words may be separated by spaces or tabs, so each space-separated piece is split again at
    // tabs.
    for (auto& x : w)
      for (auto& y : Split(x, "\t", true, true)) words.push_back(y);
    if (words.empty()) continue;
    if (words[0] == "lease") {
      cur = std::make_shared<DhcpLease>();
    } else if (words[0] == "}") {
      // A lease is stored only at its closing brace, so one cut off at the end of the text is
      // dropped. Options ahead of the first lease are skipped because cur is still null.
      if (cur) out.push_back(cur);
    } else if (words[0] == "option" && words.size() >= 2 && cur) {
      const std::string& opt = words[1];
      for (size_t i = 2; i < words.size(); ++i) {
        if (opt == "routers") cur->Routers.push_back(TrimSet(words[i], "\";"));
        else if (opt == "domain-name") cur->DomainNames.push_back(TrimSet(words[i], "\";"));
        else if (opt == "subnet-mask") cur->SubnetMask.push_back(TrimSet(words[i], "\";"));
        else if (opt == "domain-name-servers") {
          for (const auto& part : Split(TrimSet(words[i], ",;"), ",", false, false)) cur->DnsServers.push_back(part);
        }
      }
    } else if (words[0] == "fixed-address" && words.size() >= 2 && cur) {
      cur->Address = TrimSet(words[1], "\";");
    }
  }
  return out;
}

Result<std::vector<std::shared_ptr<DhcpLease>>> GetDhcpLeases(const std::string& path) {
  if (!RegularFileExists(path)) return {{}, Error::New("Lease file " + path + " does not exist")};
  auto [content, err] = ReadFile(path);
  if (err) return {{}, err};
  return {ParseDhcpLeases(content), Error()};
}

Result<int> GetFreeNTPKeyID(std::vector<int>& ids) {
  std::sort(ids.begin(), ids.end());
  int cand = 65534;
  // Walks from the largest identifier down, lowering the candidate for each one that is not below
  // it. With 65534 and 10 in use, the first lowers it to 65533, and 10 is smaller, so 65533 is
  // free.
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    if (*it < cand) return {cand, Error()};
    --cand;
  }
  if (cand > 0) return {cand, Error()};
  return {0, Error::New("failed to find free key id")};
}

Result<std::string> NewNTPKey(const std::string& algorithm) {
  const EVP_MD* md = EVP_get_digestbyname(algorithm.c_str());
  if (!md) return {"", Error::New("crypto: requested hash function is unavailable")};
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), md, nullptr);
  // The key is the digest of 16 blocks of 65536 random bytes, 1 MiB in total, written as two
  // hexadecimal characters per digest byte. A failed random read returns an error instead of a key
  // from partial input.
  std::string buf(65536, '\0');
  for (int i = 0; i < 16; ++i) {
    if (RAND_bytes(reinterpret_cast<unsigned char*>(buf.data()), static_cast<int>(buf.size())) != 1)
      return {"", Error::New("crypto/rand: failed to read random data")};
    EVP_DigestUpdate(ctx.get(), buf.data(), buf.size());
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx.get(), out, &n);
  return {HexEncode(std::string_view(reinterpret_cast<char*>(out), n)), Error()};
}

Result<std::string> NewNTPMasterKey() { return NewNTPKey("sha1"); }

}  // namespace util::utils
