/*
 * Escapes text for URLs and signs data with PEM private keys. ComputeSignature loads the key
 * through LoadPkeyFromData, hashes the data with SHA-256 and returns the raw signature, or empty
 * text on failure. IsValidPrivateKey and LoadPkeyFromData share ReadKey and differ in how they
 * treat errors: the first stays silent, the second logs. Both leave OpenSSL's per-thread error
 * queue empty after a failed read.
 */
#include "util/misc/oauth2_utils.h"

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <memory>
#include <vector>

DEFINE_string(gcp_private_key_pem_pass_phrase, "quorbalind",
              "Pass phrase with which encrypted PEM private keys of service accounts are read.");

namespace googleapis::client {
namespace {

bool PassesUnescaped(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '.': case '_': case '~':
    // These characters are left as they are, in addition to letters, digits and the four marks
    // above.
    case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string EscapeForUrl(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Only a lower bound, as an escaped byte takes three characters.
  out.reserve(value.size());
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (PassesUnescaped(c)) {
      out.push_back(ch);
    } else {
      // Works byte by byte: a space gives %20, and a percent sign gives %25, so escaping twice
      // changes the text again.
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

namespace {

EVP_PKEY* ReadKey(const std::string& pem) {
  // The BIO reads pem's memory without copying it, so it must be freed before pem goes away; the
  // parsed key does not depend on it.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return nullptr;
  EVP_PKEY* key = PEM_read_bio_PrivateKey(
      bio, nullptr, nullptr, const_cast<char*>(FLAGS_gcp_private_key_pem_pass_phrase.c_str()));
  BIO_free(bio);
  return key;
}

}  // namespace

bool JwtUtils::IsValidPrivateKey(const std::string& pem) {
  EVP_PKEY* key = ReadKey(pem);
  // Runs before the null test so that a rejected key leaves no stale error for later OpenSSL calls
  // on this thread.
  ERR_clear_error();
  if (!key) return false;
  EVP_PKEY_free(key);
  return true;
}

// The caller owns the returned key and must release it with EVP_PKEY_free; null means that the
// text could not be read.
EVP_PKEY* JwtUtils::LoadPkeyFromData(const std::string& pem) {
  // ERR_get_error returns the oldest entry, so leftovers must go first or the log would blame an
  // earlier call.
  ERR_clear_error();
  EVP_PKEY* key = ReadKey(pem);
  if (!key) {
    char text[256];
    ERR_error_string_n(ERR_get_error(), text, sizeof(text));
    LOG(ERROR) << "OpenSslError reading private key: " << text;
    ERR_clear_error();
  }
  return key;
}

std::string JwtUtils::ComputeSignature(std::string data, std::string pem) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(LoadPkeyFromData(pem), EVP_PKEY_free);
  if (!key) return "";
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // EVP_PKEY_size is the upper bound for a signature; len receives the true length, which the
  // return below uses.
  std::vector<unsigned char> sig(EVP_PKEY_size(key.get()));
  unsigned int len = 0;
  if (!ctx || EVP_DigestInit(ctx.get(), EVP_sha256()) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
      EVP_SignFinal(ctx.get(), sig.data(), &len, key.get()) != 1) {
    LOG(ERROR) << "Failed to sign JWT. Error=";
    ERR_clear_error();
    return "";
  }
  return std::string(reinterpret_cast<const char*>(sig.data()), len);
}

}  // namespace googleapis::client
