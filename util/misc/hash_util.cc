/*
 * Computes SHA-256, MD5 and HMAC digests and converts bytes to and from text. The file digests
 * read in chunks, feed each chunk to a running hash and pass the raw result through HexEncode,
 * whereas the HMAC functions return raw bytes that a caller must encode itself. Unreadable files
 * yield an empty string, which no real digest can equal. Failing SHA-256 calls abort the process,
 * while failing MD5 calls also yield an empty string.
 */
#include "util/misc/hash_util.h"

#include <errno.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <glog/logging.h>

#include "open_util/base/fast_scoped_runner.h"
#include "open_util/base/openssl_api_wrapper.h"
#include "util/record/base64.h"

namespace tarvex::util::misc {

namespace {

void CloseFile(FILE* file) { PCHECK(!TEMP_FAILURE_RETRY(fclose(file))); }

std::string Sha256Final(OpenSSLApiWrapper* openssl_wrapper, SHA256_CTX* ctx) {
  // Sized up front because SHA256_Final writes its 32 bytes straight into the string's buffer.
  std::string hash(SHA256_DIGEST_LENGTH, '\0');
  CHECK(openssl_wrapper->SHA256_Final(
      reinterpret_cast<unsigned char*>(const_cast<char*>(hash.data())), ctx));
  return hash;
}

}  // namespace

std::string HexEncode(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Must be unsigned: a byte such as 0xab held in a signed char would be negative, and the shift
    // below would give a negative index.
    const unsigned char c = bytes[i];
    out[2 * i] = kDigits[c >> 4];
    out[2 * i + 1] = kDigits[c & 0xf];
  }
  return out;
}

bool HexDecode(const std::string& hex, std::string* out) {
  if (hex.empty() || hex.size() % 2 != 0) return false;
  // Collected apart from *out, so a bad pair late in the text, as in "00zz", leaves the caller's
  // string untouched.
  std::string decoded;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const char pair[3] = {hex[i], hex[i + 1], '\0'};
    char* end = nullptr;
    // The rules of strtol decide what a pair may hold: "-1" parses to -1 and is masked to 0xff,
    // and "f " stops after the f and gives 0x0f.
    const long v = std::strtol(pair, &end, 16);
    // A pair with no hex digit at all is malformed input.
    if (end == pair) return false;
    decoded.push_back(static_cast<char>(v & 0xff));
  }
  out->append(decoded);
  return true;
}

std::string CalculateSha256Ascii(const std::string& str) {
  OpenSSLApiWrapper* openssl_wrapper = OpenSSLApiWrapper::Singleton();
  SHA256_CTX sha256;
  CHECK(openssl_wrapper->SHA256_Init(&sha256));
  // The explicit size makes embedded NUL bytes count towards the digest.
  CHECK(openssl_wrapper->SHA256_Update(&sha256, str.c_str(), str.size()));
  return HexEncode(Sha256Final(openssl_wrapper, &sha256));
}

std::string CalculateFileSha256Ascii(const std::string& path) {
  FILE* file = fopen(path.c_str(), "r");
  if (!file) {
    PLOG(ERROR) << "Got error while trying to open " << path;
    return std::string();
  }
  // Set up only after the open has succeeded, because CloseFile hands its argument straight to
  // fclose.
  FastScopedRunner closer([file] { CloseFile(file); });
  OpenSSLApiWrapper* openssl_wrapper = OpenSSLApiWrapper::Singleton();
  SHA256_CTX sha256;
  CHECK(openssl_wrapper->SHA256_Init(&sha256));
  char buf[4096];
  size_t bytes_read;
  while ((bytes_read = fread(buf, 1, sizeof(buf), file)) > 0) {
    CHECK(openssl_wrapper->SHA256_Update(&sha256, buf, bytes_read));
  }
  const std::string hash = Sha256Final(openssl_wrapper, &sha256);
  // fread returns 0 both at the end of the file and on an error; without this test a partly read
  // file would get a plausible digest.
  if (ferror(file)) return std::string();
  return HexEncode(hash);
}

std::string CalculateFileMD5Ascii(const std::string& path) {
  FILE* file = fopen(path.c_str(), "r");
  if (!file) {
    PLOG(ERROR) << "Got error while trying to open " << path;
    return std::string();
  }
  FastScopedRunner closer([file] { CloseFile(file); });
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Registered before ctx is tested, which is fine because EVP_MD_CTX_free accepts null.
  FastScopedRunner freer([ctx] { EVP_MD_CTX_free(ctx); });
  if (!ctx || EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) != 1) return std::string();
  char buf[4096];
  size_t bytes_read;
  while ((bytes_read = fread(buf, 1, sizeof(buf), file)) > 0) {
    if (EVP_DigestUpdate(ctx, buf, bytes_read) != 1) return std::string();
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int md_len = 0;
  if (EVP_DigestFinal_ex(ctx, md, &md_len) != 1 || ferror(file)) return std::string();
  // md has room for the largest digest, so md_len, 16 for MD5, selects the part that was filled.
  return HexEncode(std::string(reinterpret_cast<char*>(md), md_len));
}

namespace {
std::string Hmac(const EVP_MD* md, const std::string& data, const std::string& key) {
  // The digest size of md fixes the length of the result: 32 bytes for SHA-256 and 20 for SHA-1.
  std::string result(EVP_MD_size(md), '\0');
  unsigned int len = 0;
  HMAC(md, key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(),
       reinterpret_cast<unsigned char*>(result.data()), &len);
  return result;
}
}  // namespace

// Takes the data first and the key second, the reverse of OpenSSL's HMAC; both are strings, so
// swapped arguments would still compile.
std::string CalculateHMACDigest(const std::string& data, const std::string& key) {
  return Hmac(EVP_sha256(), data, key);
}

std::string CalculateHMACSHA1Digest(const std::string& data, const std::string& key) {
  return Hmac(EVP_sha1(), data, key);
}

std::string EncodeBase64(const std::string& bytes) { return record::Base64Encode(bytes); }

}  // namespace tarvex::util::misc
