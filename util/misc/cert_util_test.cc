/*
 * Exercises identity choice, chain loading, target names and file watching against real files in
 * temporary directories and real inotify events. Each generated certificate carries its own common
 * name, so a test can tell from a loaded chain whose files were read. The node identity copies its
 * flags once per process, so tests that use it call NodeDir() first, and other choices are tested
 * on locally built service identities. Watcher tests change files and then block, with a time
 * limit, until the callbacks have run on the watcher's thread.
 */
#include "util/misc/cert_util.h"

#include <fcntl.h>
#include <gflags/gflags.h>
#include <glog/logging.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>

#include "testing/base/scoped_temp_dir.h"
#include "testing/base/log_capture.h"

// The header does not declare these flags. The first two are defined in cert_util.cc, and v is the
// verbosity level of glog.
DECLARE_string(ssl_credentials_dir);
DECLARE_bool(use_spire_service_identity);
DECLARE_int32(v);

namespace tarvex::util::misc {
namespace {

using testing::LogCapture;

// A fresh P-256 key and a self-signed certificate, as PEM texts.
struct KeyAndCert {
  std::string key_pem;
  std::string cert_pem;
};

// The memory belongs to the BIO and has no terminating zero, so the text is copied by length and
// must be taken before BIO_free.
std::string BioText(BIO* b) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(b, &data);
  return std::string(data, n);
}

// The common name is the marker by which tests recognize the pair later. Failures abort through
// CHECK, because gtest's ASSERT macros cannot be used in a function that returns a value.
KeyAndCert MakeKeyAndCert(const std::string& common_name) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  CHECK(key);
  X509* cert = X509_new();
  // The field counts from zero, so 2 means X.509 version 3.
  X509_set_version(cert, 2);
  unsigned char serial[16];
  CHECK_EQ(RAND_bytes(serial, sizeof serial), 1);
  // Clears the top bit, for example 0xFF becomes 0x7F, so the DER form of the serial needs no
  // leading zero byte and stays within 16 bytes.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  BN_free(bn);
  // Valid from one minute ago, which allows for a small clock difference, until 86400 seconds, or
  // one day, from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  // Issuer equal to subject makes the certificate self-signed. It must be set before X509_sign,
  // because the signature covers the issuer, the subject, the key and the dates.
  X509_set_issuer_name(cert, name);
  CHECK(X509_sign(cert, key, EVP_sha256()));
  KeyAndCert out;
  BIO* kb = BIO_new(BIO_s_mem());
  // Without a cipher the key is written unencrypted, so it can be read back with no passphrase.
  PEM_write_bio_PrivateKey(kb, key, nullptr, nullptr, 0, nullptr, nullptr);
  out.key_pem = BioText(kb);
  BIO_free(kb);
  BIO* cb = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(cb, cert);
  out.cert_pem = BioText(cb);
  BIO_free(cb);
  // X509_set_pubkey took its own reference to the key, so the certificate and the key are each
  // released here.
  X509_free(cert);
  EVP_PKEY_free(key);
  return out;
}

// The certificate's subject CN, and whether the key belongs to it.
std::string CommonNameIfPaired(const std::string& key_pem, const std::string& cert_pem) {
  // The BIO reads the caller's string in place, without a copy, so it is used and freed while the
  // string is still alive.
  BIO* kb = BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
  BIO_free(kb);
  BIO* cb = BIO_new_mem_buf(cert_pem.data(), static_cast<int>(cert_pem.size()));
  X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
  BIO_free(cb);
  std::string cn;
  // Text that does not parse leaves a null pointer, and a key from another pair fails the
  // comparison of public keys. Both give an empty name, so comparing the result with an expected
  // name checks the pairing as well.
  if (key && cert && X509_check_private_key(cert, key) == 1) {
    // Zeroed, so a subject without a common name yields an empty string.
    char buf[256] = {0};
    X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, buf, sizeof buf);
    cn = buf;
  }
  // Both free functions accept null, so the paths on which parsing failed need no separate
  // cleanup.
  X509_free(cert);
  EVP_PKEY_free(key);
  return cn;
}

// Written with mode 0600 (keys among them).
void WriteFile(const std::string& path, const std::string& text) {
  // For a watcher, a new file with content means two events, created and modified; the exact
  // counts in the watch tests depend on this. An ASSERT failing in here leaves only this helper,
  // not the calling test.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
}

// Writes to a temporary name, then renames it over path, as renewals do.
void ReplaceFile(const std::string& path, const std::string& text) {
  // The temporary name lies in the same directory, so the rename stays within one file system and
  // replaces the file in one step. Events for the ".new" name do not match the watched file name,
  // which leaves a single moved-into event for path.
  WriteFile(path + ".new", text);
  ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
}

class TempDir {
 public:
  TempDir() : dir_("cert_util_test"), path_(dir_.path()) {}
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  ::tarvex::testing::ScopedTempDir dir_;
  // Must stay declared after dir_, because its initializer calls dir_.path() and members are
  // initialized in declaration order.
  std::string path_;
};

// The node identity's directory for the whole binary, with key, certificate
// and CA; the flag is set before the identity's first use.
const TempDir& NodeDir() {
  // The initializer runs once, at the first call, and all later calls return the same directory.
  static TempDir* dir = [] {
    static TempDir node_dir;
    auto* d = &node_dir;
    // NodeIdentity's constructor copies this flag, so a test must call NodeDir() before anything
    // that makes the singleton.
    FLAGS_ssl_credentials_dir = d->path();
    const KeyAndCert node = MakeKeyAndCert("node");
    WriteFile(d->File("server.key"), node.key_pem);
    WriteFile(d->File("server.crt"), node.cert_pem);
    // This CA did not sign the node certificate. That does not matter here, since the tests load
    // and compare the files but verify no signature chain.
    WriteFile(d->File("ca.crt"), MakeKeyAndCert("node-ca").cert_pem);
    return d;
  }();
  return *dir;
}

// Counts calls and lets a test wait for a number of them.
class CallCounter {
 public:
  // The returned function holds a pointer to this counter, so the counter has to outlive the
  // calls.
  std::function<void()> Callback() {
    return [this] {
      std::lock_guard<std::mutex> l(mu_);
      ++calls_;
      cv_.notify_all();
    };
  }
  // True as soon as at least n calls have come in since construction, false after ten seconds. The
  // count is never reset, so a second change is awaited with n = 2.
  bool WaitFor(int n) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, std::chrono::seconds(10), [&] { return calls_ >= n; });
  }
  int calls() {
    std::lock_guard<std::mutex> l(mu_);
    return calls_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int calls_ = 0;
};

TEST(MaybeReadFile, CountsAndOffsets) {
  TempDir dir;
  WriteFile(dir.File("ten"), "0123456789");
  WriteFile(dir.File("four"), "abcd");
  WriteFile(dir.File("empty"), "");
  struct Case {
    const char* file;
    int64_t count, offset;
    bool null;
    const char* text;
  };
  // A negative count reads to the end: from offset 2 of ten bytes that is the last eight. A count
  // of 0 and an empty file both give an empty buffer, not null. Null means that the file is
  // missing or shorter than asked, as with 10 bytes wanted from 4.
  const Case cases[] = {
      {"ten", -1, 0, false, "0123456789"},
      {"ten", -1, 2, false, "23456789"},
      {"ten", 3, 4, false, "456"},
      {"ten", 0, 0, false, ""},
      {"empty", -1, 0, false, ""},
      {"four", 10, 0, true, ""},
      {"missing", -1, 0, true, ""},
  };
  for (const Case& c : cases) {
    ZeroCopyBuffer::Ptr buf = Identity::MaybeReadFile(dir.File(c.file), c.count, c.offset);
    if (c.null) {
      EXPECT_EQ(buf, nullptr) << c.file << " " << c.count;
    } else {
      ASSERT_NE(buf, nullptr) << c.file << " " << c.count << " " << c.offset;
      EXPECT_EQ(buf->ToString(), c.text) << c.file << " " << c.count << " " << c.offset;
    }
  }
  // Repeats the two failing reads with the log captured, to check that the messages name the path
  // and, for the short file, both sizes.
  LogCapture log;
  EXPECT_EQ(Identity::MaybeReadFile(dir.File("four"), 10, 0), nullptr);
  EXPECT_EQ(Identity::MaybeReadFile(dir.File("missing"), -1, 0), nullptr);
  const std::string text = log.text();
  EXPECT_NE(text.find("Error while reading from file: " + dir.File("four") +
                      "\nExpected read size: 10\nActual read size: 4"),
            std::string::npos);
  EXPECT_NE(text.find("Unable to open file: " + dir.File("missing")), std::string::npos);
}

TEST(ReadCertificateChain, ReadsKeyCertAndCaAnewEachTime) {
  TempDir dir;
  const KeyAndCert first = MakeKeyAndCert("first");
  const std::string ca = MakeKeyAndCert("ca").cert_pem;
  WriteFile(dir.File("k.pem"), first.key_pem);
  WriteFile(dir.File("c.pem"), first.cert_pem);
  WriteFile(dir.File("ca.pem"), ca);

  LogCapture log;
  auto chain = Identity::ReadCertificateChain(dir.path(), "k.pem", "c.pem", "ca.pem");
  ASSERT_NE(chain, nullptr);
  ASSERT_EQ(chain->pem_key_cert_pairs.size(), 1u);
  // A non-empty name also proves that the key and the certificate come from the same pair.
  EXPECT_EQ(CommonNameIfPaired(chain->pem_key_cert_pairs[0].private_key,
                               chain->pem_key_cert_pairs[0].cert_chain),
            "first");
  EXPECT_EQ(chain->pem_root_certs, ca);
  // The plain reader does not know what to watch; GetGrpcServerParams and GetGrpcClientParams fill
  // this in.
  EXPECT_TRUE(chain->filepath_to_watch.empty());
  EXPECT_NE(log.text().find("TLS enabled. Reading ssl credentials from " + dir.path()),
            std::string::npos);
  // The private key never reaches the log.
  EXPECT_EQ(log.text().find("PRIVATE KEY"), std::string::npos);

  // Key and certificate are replaced one after the other. Nothing reads between the two steps, so
  // the next chain sees a complete new pair.
  const KeyAndCert second = MakeKeyAndCert("second");
  ReplaceFile(dir.File("k.pem"), second.key_pem);
  ReplaceFile(dir.File("c.pem"), second.cert_pem);
  auto renewed = Identity::ReadCertificateChain(dir.path(), "k.pem", "c.pem", "ca.pem");
  ASSERT_NE(renewed, nullptr);
  EXPECT_EQ(CommonNameIfPaired(renewed->pem_key_cert_pairs[0].private_key,
                               renewed->pem_key_cert_pairs[0].cert_chain),
            "second");
  // The earlier snapshot is unchanged.
  EXPECT_EQ(chain->pem_key_cert_pairs[0].cert_chain, first.cert_pem);
}

TEST(ReadCertificateChain, MissingOrEmptyFilesGiveNull) {
  const KeyAndCert kc = MakeKeyAndCert("x");
  struct Case {
    const char* what;
    bool key, cert, ca;
    bool empty_ca;
  };
  // Each row spoils exactly one of the three files. The last one has a CA file that is present but
  // empty, which must count the same as missing.
  const Case cases[] = {
      {"no key", false, true, true, false},
      {"no certificate", true, false, true, false},
      {"no CA", true, true, false, false},
      {"empty CA", true, true, true, true},
  };
  for (const Case& c : cases) {
    // A new directory for each row, so files of an earlier row cannot stand in for the missing
    // one.
    TempDir dir;
    if (c.key) WriteFile(dir.File("k"), kc.key_pem);
    if (c.cert) WriteFile(dir.File("c"), kc.cert_pem);
    // The certificate doubles as the CA, since only presence and content length matter here.
    if (c.ca) WriteFile(dir.File("ca"), c.empty_ca ? "" : kc.cert_pem);
    EXPECT_EQ(Identity::ReadCertificateChain(dir.path(), "k", "c", "ca"), nullptr) << c.what;
  }
}

TEST(ReadCertificateChain, EmptyNamesAreFatal) {
  // The threadsafe style runs the binary again for each death test instead of only forking, which
  // matters because watcher threads may be running in this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(Identity::ReadCertificateChain("", "k", "c", "ca"),
               "Check failed: ssl_credentials_dir.length\\(\\) != 0 ");
  EXPECT_DEATH(Identity::ReadCertificateChain("/d", "k", "", "ca"),
               "Check failed: ssl_cert_file_name.length\\(\\) != 0 ");
  EXPECT_DEATH(Identity::ReadCertificateChain("/d", "", "c", "ca"),
               "Check failed: ssl_key_file_name.length\\(\\) != 0 ");
}

TEST(Identities, NodeIdentityServesServersAndClients) {
  // Comes first, so that the singleton below is built from the temporary directory.
  const TempDir& node_dir = NodeDir();
  const NodeIdentity* node = NodeIdentity::Singleton();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node, NodeIdentity::Singleton());
  EXPECT_TRUE(node->enabled());
  EXPECT_EQ(node->FilepathToWatchForCertChanges(), node_dir.File("server.key"));

  auto server = Identity::GetGrpcServerParams();
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->filepath_to_watch, node_dir.File("server.key"));
  EXPECT_EQ(CommonNameIfPaired(server->pem_key_cert_pairs[0].private_key,
                               server->pem_key_cert_pairs[0].cert_chain),
            "node");

  LogCapture log;
  // Passing true selects the node without consulting the service identity, so the result does not
  // depend on SVID files on the machine.
  auto client = Identity::GetGrpcClientParams(true);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->filepath_to_watch, node_dir.File("server.key"));
  EXPECT_NE(log.text().find("Return node params."), std::string::npos);
}

TEST(Identities, ServiceIdentityChoosesItsFilesOnlyWhenBothArePresent) {
  NodeDir();
  const NodeIdentity* node = NodeIdentity::Singleton();
  const KeyAndCert svid = MakeKeyAndCert("svid");
  const std::string svid_ca = MakeKeyAndCert("svid-ca").cert_pem;

  struct Case {
    const char* what;
    bool cert, key;
    bool flag, fips;
    bool enabled;
    const char* log_line;
  };
  // Only the first row enables the service identity. A missing file leads to the node names, while
  // the flag and FIPS mode stop the constructor before it looks at any file, which the different
  // log lines show.
  const Case cases[] = {
      {"both files", true, true, true, false, true, "Using spire certificates."},
      {"certificate only", true, false, true, false, false, "Using node certificates."},
      {"key only", false, true, true, false, false, "Using node certificates."},
      {"switched off", true, true, false, false, false, "Spire identities disabled."},
      {"FIPS mode", true, true, true, true, false, "Spire identities disabled."},
  };
  for (const Case& c : cases) {
    TempDir base;
    // The constructor joins base path and program name, so the directory must be called "prog"
    // like the name passed below.
    const std::string dir = base.File("prog");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    if (c.cert) WriteFile(dir + "/svid.pem", svid.cert_pem);
    if (c.key) WriteFile(dir + "/svid_key.pem", svid.key_pem);
    // Not part of the presence check, but the chain reads its CA from the same directory as the
    // SVID files, so the enabled row needs it.
    WriteFile(dir + "/ca.crt", svid_ca);
    FLAGS_use_spire_service_identity = c.flag;
    LogCapture log;
    SpireIdentity service(base.path(), "prog", c.fips);
    // The constructor has already read the flag, so it can be set back at once and does not affect
    // later rows or tests.
    FLAGS_use_spire_service_identity = true;
    EXPECT_NE(log.text().find(c.log_line), std::string::npos) << c.what;
    EXPECT_EQ(service.enabled(), c.enabled) << c.what;

    // The overload that takes identities is used because the service singleton is made only once
    // and could not follow the rows.
    auto client = Identity::GetGrpcClientParams(false, node, &service);
    ASSERT_NE(client, nullptr) << c.what;
    const std::string cn = CommonNameIfPaired(client->pem_key_cert_pairs[0].private_key,
                                              client->pem_key_cert_pairs[0].cert_chain);
    if (c.enabled) {
      EXPECT_EQ(cn, "svid");
      EXPECT_EQ(client->pem_root_certs, svid_ca);
      EXPECT_EQ(client->filepath_to_watch, dir + "/svid_bundle.pem");
      EXPECT_NE(log.text().find("Return spire params."), std::string::npos);
      // Asking for the node identity, and servers, still get the node's files.
      EXPECT_EQ(Identity::GetGrpcClientParams(true, node, &service)->filepath_to_watch,
                NodeDir().File("server.key"));
    } else {
      // A disabled service identity is passed in, not null, so this checks that enabled() decides
      // and not the pointer.
      EXPECT_EQ(cn, "node") << c.what;
      EXPECT_EQ(client->filepath_to_watch, NodeDir().File("server.key")) << c.what;
      EXPECT_NE(log.text().find("Return node params."), std::string::npos) << c.what;
    }
    // Servers use the node's files in every row, whether or not the service identity is enabled.
    EXPECT_EQ(Identity::GetGrpcServerParams(node)->filepath_to_watch, NodeDir().File("server.key"));
  }
}

TEST(Identities, ServiceDirectoryWithoutSearchPermissionFallsBackToNode) {
  if (geteuid() == 0) GTEST_SKIP() << "root searches every directory";
  TempDir base;
  const std::string dir = base.File("prog");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  // The contents need not be valid PEM, because the constructor asks only whether the files exist.
  WriteFile(dir + "/svid.pem", "c");
  WriteFile(dir + "/svid_key.pem", "k");
  // Mode 0 removes search permission, so stat fails with EACCES and not with ENOENT. This takes
  // the path in EntryExists that logs a warning and still reports the file as absent.
  ASSERT_EQ(chmod(dir.c_str(), 0), 0);
  SpireIdentity service(base.path(), "prog", false);
  // Restored before the temporary directory goes away, since its files cannot be removed without
  // search and write permission.
  chmod(dir.c_str(), 0700);
  EXPECT_FALSE(service.enabled());
}

TEST(Identities, WithoutServiceFilesClientsUseTheNodeIdentity) {
  // This program has no service files on this machine.
  if (access(SpireServiceIdentityBasePath().c_str(), F_OK) == 0) GTEST_SKIP() << "service files exist";
  NodeDir();
  // The object exists but is disabled, and Singleton() turns that into null. The client call below
  // then receives a null service and takes the node branch.
  EXPECT_EQ(SpireIdentity::Singleton(), nullptr);
  LogCapture log;
  auto client = Identity::GetGrpcClientParams(false);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->filepath_to_watch, NodeDir().File("server.key"));
  EXPECT_NE(log.text().find("Return node params."), std::string::npos);
}

TEST(GetSslTargetName, ClusterIdFile) {
  TempDir dir;
  struct Case {
    const char* what;
    const char* content;  // null: no file
    const char* want;
    const char* log_line;
  };
  // Any scalar id is turned into text. An absent id or an object as id still yields a name, with
  // nothing between the slashes, while content that is not an object, does not parse or is missing
  // yields an empty result.
  const Case cases[] = {
      {"string id", "{\"id\": \"4411\"}", "spiffe://4411/rpc_peer", "spiffe://4411/rpc_peer"},
      {"numeric id", "{\"id\": 4411, \"other\": [1]}", "spiffe://4411/rpc_peer", ""},
      {"comment", "// cluster\n{\"id\": \"7\"}", "spiffe://7/rpc_peer", ""},
      {"no id", "{\"name\": \"x\"}", "spiffe:///rpc_peer", ""},
      {"object id", "{\"id\": {\"a\": 1}}", "spiffe:///rpc_peer", "is not a scalar value"},
      {"array", "[1, 2]", "", "Parsed json content is not object type."},
      {"malformed", "{\"id\": ", "", "Failed to parse cluster_id.json file."},
      {"absent", nullptr, "", "Cluster id json file is not present"},
  };
  // The message about the absent file is logged at verbosity 2 and would not appear at the default
  // level.
  FLAGS_v = 2;
  for (const Case& c : cases) {
    const std::string path = dir.File("cluster_id.json");
    // Every row uses the same path, so the previous row's file must be gone for the row that has
    // none.
    unlink(path.c_str());
    if (c.content) WriteFile(path, c.content);
    LogCapture log;
    EXPECT_EQ(Identity::GetSslTargetName("rpc_peer", path), c.want) << c.what;
    EXPECT_NE(log.text().find(c.log_line), std::string::npos) << c.what << "\n" << log.text();
  }
  FLAGS_v = 0;
}

TEST(PathHelpers, ParentAndFileName) {
  // The rows with an empty parent, such as "c.pem" and "/", are those RegisterWatch refuses. A
  // trailing slash makes the last component ".", and the doubled slash in "/a//b" does not show in
  // either part.
  const struct {
    const char* path;
    const char* parent;
    const char* name;
  } cases[] = {
      {"/a/b/c.pem", "/a/b", "c.pem"}, {"a/b", "a", "b"}, {"c.pem", "", "c.pem"},
      {"/c.pem", "/", "c.pem"},        {"/a/b/", "/a/b", "."}, {"/a//b", "/a", "b"},
      {"/", "", "/"},                  {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetParentDir(c.path), c.parent) << c.path;
    EXPECT_EQ(GetFileName(c.path), c.name) << c.path;
  }
}

// Two callbacks on one path must share one watcher, and both must run for each change until they
// are cancelled.
TEST(CertFileWatch, SharedWatcherCallsEveryCallbackOnChange) {
  TempDir dir;
  const std::string path = dir.File("server.key");
  WriteFile(path, MakeKeyAndCert("one").key_pem);
  CallCounter a, b;
  LogCapture log;
  const int64_t id_a = Identity::RegisterCertFileChanges(path, a.Callback());
  const int64_t id_b = Identity::RegisterCertFileChanges(path, b.Callback());
  EXPECT_GE(id_a, 1);
  // Both ids come from the registry's single counter, and nothing else registers in between.
  EXPECT_EQ(id_b, id_a + 1);
  size_t lines = 0;
  const std::string text = log.text();
  // The first search includes the path, and the later ones look for any creation message after it,
  // so a second watcher would be counted whatever its path.
  for (size_t p = text.find("Created a new file watcher to watch: " + path);
       p != std::string::npos; p = text.find("Created a new file watcher", p + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u);

  // A renewal renames the new key over the old one: one moved-into event.
  ReplaceFile(path, MakeKeyAndCert("two").key_pem);
  ASSERT_TRUE(a.WaitFor(1));
  ASSERT_TRUE(b.WaitFor(1));
  EXPECT_NE(log.text().find("Change detected for filepath: " + path), std::string::npos);
  // Deleting the file is a change too.
  ASSERT_EQ(unlink(path.c_str()), 0);
  // The counters still hold the call from the rename, so the deletion is the second one.
  ASSERT_TRUE(a.WaitFor(2));
  ASSERT_TRUE(b.WaitFor(2));

  EXPECT_TRUE(Identity::CancelCertFileWatch(id_a));
  // The first cancellation removed the id, so repeating it finds nothing and reports false, as
  // does an id that was never given out.
  EXPECT_FALSE(Identity::CancelCertFileWatch(id_a));
  EXPECT_TRUE(Identity::CancelCertFileWatch(id_b));
  EXPECT_FALSE(Identity::CancelCertFileWatch(id_b + 1000));
}

TEST(CertFileWatch, FilesOfOneDirectoryReportOnlyThemselves) {
  TempDir dir;
  CallCounter key, cert, barrier;
  const int64_t key_id = Identity::RegisterCertFileChanges(dir.File("k.pem"), key.Callback());
  const int64_t cert_id = Identity::RegisterCertFileChanges(dir.File("c.pem"), cert.Callback());
  WriteFile(dir.File("k.pem"), "k");  // created, then modified
  // Creating the file and writing its one byte are two events, so two calls are expected. Waiting
  // for both keeps the later exact count from being read too early.
  ASSERT_TRUE(key.WaitFor(2));
  WriteFile(dir.File("c.pem"), "c");
  ASSERT_TRUE(cert.WaitFor(2));
  // The key's count is still 2 although c.pem has since changed in the same directory, so each
  // watcher passes on events for its own file name only.
  EXPECT_EQ(key.calls(), 2);
  EXPECT_EQ(cert.calls(), 2);
  Identity::CancelCertFileWatch(key_id);
  Identity::CancelCertFileWatch(cert_id);
}

TEST(CertFileWatch, CancelledCallbackIsNotCalledButTheWatcherStays) {
  TempDir dir;
  const std::string path = dir.File("svid_bundle.pem");
  CallCounter gone, later;
  const int64_t id = Identity::RegisterCertFileChanges(path, gone.Callback());
  // Cancelled before any change, so the counter must still be zero at the end, while the watcher
  // itself keeps running.
  EXPECT_TRUE(Identity::CancelCertFileWatch(id));
  LogCapture log;
  ReplaceFile(path, "bundle");
  // A registration of the same path reuses the watcher and sees the next change.
  const int64_t id2 = Identity::RegisterCertFileChanges(path, later.Callback());
  // The capture began after the first registration, so a creation message in it could only come
  // from a second watcher.
  EXPECT_EQ(log.text().find("Created a new file watcher"), std::string::npos);
  ReplaceFile(path, "bundle 2");
  // At least one call is enough: the first replacement's event may be handled only after the new
  // registration and would then reach this callback too.
  ASSERT_TRUE(later.WaitFor(1));
  EXPECT_NE(log.text().find("Change detected for filepath: " + path), std::string::npos);
  EXPECT_EQ(gone.calls(), 0);
  Identity::CancelCertFileWatch(id2);
}

TEST(CertFileWatch, CallbackMayReadTheRenewedChainAndCancelItself) {
  TempDir dir;
  const KeyAndCert first = MakeKeyAndCert("first");
  WriteFile(dir.File("k"), first.key_pem);
  WriteFile(dir.File("c"), first.cert_pem);
  WriteFile(dir.File("ca"), first.cert_pem);
  std::mutex mu;
  std::condition_variable cv;
  std::string reloaded_cn;
  int64_t id = 0;
  bool cancelled = false;
  // The callback cancels its own watch: it must run outside the registry's lock.
  std::unique_lock<std::mutex> l(mu);
  id = Identity::RegisterCertFileChanges(dir.File("c"), [&] {
    auto chain = Identity::ReadCertificateChain(dir.path(), "k", "c", "ca");
    std::lock_guard<std::mutex> g(mu);
    // Only the first successful reload is recorded; a further call would leave the result as it
    // is.
    if (chain && reloaded_cn.empty()) {
      reloaded_cn = CommonNameIfPaired(chain->pem_key_cert_pairs[0].private_key,
                                       chain->pem_key_cert_pairs[0].cert_chain);
      // CancelWatch takes the registry's lock, so this would hang if the callbacks ran while
      // OnChange still held it.
      cancelled = Identity::CancelCertFileWatch(id);
    }
    cv.notify_all();
  });
  l.unlock();
  const KeyAndCert second = MakeKeyAndCert("second");
  // The watch is on the certificate, so the key is replaced first. By the time the callback runs
  // both files are new and match, whereas the opposite order could pair the new certificate with
  // the old key.
  ReplaceFile(dir.File("k"), second.key_pem);
  ReplaceFile(dir.File("c"), second.cert_pem);
  l.lock();
  // The flag is set after the name and under the same mutex, so once it is true the name can be
  // read.
  ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return cancelled; }));
  EXPECT_EQ(reloaded_cn, "second");
}

TEST(CertFileWatch, UnsplittablePathsAreFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // "server.key" has no directory part, and "/" has a last component but no parent, so both fail
  // the parent check. The empty path fails earlier, at the file name, because that is checked
  // first.
  EXPECT_DEATH(Identity::RegisterCertFileChanges("server.key", [] {}),
               "Check failed: !parent_dir.empty\\(\\) ");
  EXPECT_DEATH(Identity::RegisterCertFileChanges("/", [] {}),
               "Check failed: !parent_dir.empty\\(\\) ");
  EXPECT_DEATH(Identity::RegisterCertFileChanges("", [] {}), "Check failed: !filename.empty\\(\\) ");
}

// A directory that does not exist is logged and is not fatal: the registration is kept under a
// normal id and can be cancelled like any other.
TEST(CertFileWatch, MissingDirectoryStillGivesAnId) {
  TempDir dir;
  LogCapture log;
  const std::string missing = dir.File("none");
  const int64_t id = Identity::RegisterCertFileChanges(missing + "/server.key", [] {});
  EXPECT_GE(id, 1);
  EXPECT_NE(log.text().find("Directory " + missing + " not found."), std::string::npos);
  EXPECT_TRUE(Identity::CancelCertFileWatch(id));
}

}  // namespace
}  // namespace tarvex::util::misc
