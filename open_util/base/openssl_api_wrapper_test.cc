/*
 * Runs the wrapper with no library path, where it uses the libcrypto linked into the test, then
 * with the path of a real library, and then with paths or modes that must end the process. The
 * SHA-1 digest of "abc", a published test vector, shows that calls reach working code. The failing
 * set-ups run inside EXPECT_DEATH, so what they change stays in the child process.
 */
#include "open_util/base/openssl_api_wrapper.h"

#include <dlfcn.h>
#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace tarvex {
namespace {

// Lets a test open a library by path directly, leaving the flags and the process-wide singletons
// alone.
class PathWrapper : public OpenSSLApiWrapperBase {
 public:
  explicit PathWrapper(const std::string& path) : OpenSSLApiWrapperBase(path) {}
};

std::string LinkedLibcryptoPath() {
  Dl_info info{};
  // dladdr maps an address to the shared object holding it, so a linked function's address yields
  // the file that the loader really used. The zeroed info makes a failed lookup return an empty
  // string.
  EXPECT_NE(dladdr(reinterpret_cast<void*>(&::EVP_CIPHER_CTX_new), &info), 0);
  return info.dli_fname ? info.dli_fname : "";
}

std::string Sha1Hex(const OpenSSLApiWrapperBase& w, const std::string& data) {
  SHA_CTX ctx;
  EXPECT_EQ(w.SHA1_Init(&ctx), 1);
  EXPECT_EQ(w.SHA1_Update(&ctx, data.data(), data.size()), 1);
  unsigned char md[20];
  EXPECT_EQ(w.SHA1_Final(md, &ctx), 1);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : md) {
    // High four bits first: byte 0xa9 becomes "a" and then "9".
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  return hex;
}

TEST(OpenSSLApiWrapperTest, EmptyPathUsesLinkedLibrary) {
  ASSERT_TRUE(FLAGS_libssl_non_fips_path.empty());
  OpenSSLApiWrapper* w = OpenSSLApiWrapper::Singleton();
  EXPECT_FALSE(w->has_library_handle());
  EXPECT_EQ(Sha1Hex(*w, "abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(w->EVP_CIPHER_block_size(w->EVP_aes_128_cbc()), 16);
  EXPECT_EQ(w->EVP_CIPHER_iv_length(w->EVP_aes_256_gcm()), 12);
  EXPECT_EQ(w->EVP_CIPHER_key_length(w->EVP_aes_256_cbc()), 32);
  EXPECT_GE(w->SSLeay(), 0x30000000UL);
  EXPECT_NE(std::string(w->SSLeay_version()).find("OpenSSL"), std::string::npos);
  unsigned char a[32] = {}, b[32] = {};
  EXPECT_EQ(w->RAND_bytes(a, sizeof(a)), 1);
  EXPECT_EQ(w->RAND_bytes(b, sizeof(b)), 1);
  // Both buffers start zeroed, so calls that reported success without writing would leave them
  // equal. Two random 32-byte values practically never match.
  EXPECT_NE(std::string(reinterpret_cast<char*>(a), 32), std::string(reinterpret_cast<char*>(b), 32));
}

TEST(OpenSSLApiWrapperTest, ConcurrentFirstCallsShareOneInstance) {
  std::vector<FIPSOpenSSLApiWrapper*> seen(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // The loop variable is captured by value because it changes while threads run. Each thread
    // writes its own element, and the joins come before the reads, so no lock is needed.
    threads.emplace_back([&seen, i] { seen[i] = FIPSOpenSSLApiWrapper::Singleton(); });
  }
  for (std::thread& t : threads) t.join();
  for (FIPSOpenSSLApiWrapper* w : seen) EXPECT_EQ(w, seen[0]);
  EXPECT_FALSE(seen[0]->has_library_handle());
}

TEST(OpenSSLApiWrapperTest, LibraryOpenedByPathBindsEveryFunction) {
  const std::string path = LinkedLibcryptoPath();
  ASSERT_FALSE(path.empty());
  PathWrapper w(path);
  EXPECT_TRUE(w.has_library_handle());
  EXPECT_EQ(Sha1Hex(w, "abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(w.EVP_CIPHER_block_size(w.EVP_aes_128_gcm()), 1);
}

TEST(OpenSSLApiWrapperDeathTest, MissingLibraryIsFatal) {
  EXPECT_DEATH(PathWrapper("/nonexistent/libssl-missing.so"),
               "Failed to load libssl library at '/nonexistent/libssl-missing.so'");
}

TEST(OpenSSLApiWrapperDeathTest, LibraryWithoutTheFunctionsIsFatal) {
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&::dlopen), &info), 0);
  const std::string path = info.dli_fname;  // the C library: no cipher functions
  // The braces matter: as a statement, PathWrapper(path) would declare a variable named path
  // instead of building a temporary.
  EXPECT_DEATH(PathWrapper{path},
               "Check failed: EVP_aes_128_cbc_ Failed to load function EVP_aes_128_cbc from " +
                   path);
}

TEST(OpenSSLApiWrapperDeathTest, LibraryRefusingFipsModeIsFatal) {
  // With a FIPS provider present, switching the mode on could succeed and nothing would die.
  if (access("/usr/lib/x86_64-linux-gnu/ossl-modules/fips.so", F_OK) == 0) {
    GTEST_SKIP() << "a FIPS provider is installed";
  }
  const std::string path = LinkedLibcryptoPath();
  // The flag is set within the statement, so only the child sees it. GoogleTest runs suites named
  // *DeathTest before the others, so the concurrent test has not yet created the FIPS singleton
  // here.
  EXPECT_DEATH(
      {
        FLAGS_libssl_path = path;
        FIPSOpenSSLApiWrapper::Singleton();
      },
      "Failed to set FIPS mode. error [0-9a-f]+ error msg .*Please ensure that OpenSSL "
      "library being loaded is fips compatible. Loaded lib:" +
          path);
}

}  // namespace
}  // namespace tarvex
