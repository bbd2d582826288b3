// Percent-escaping of one value for a URL query or a form body, and the
// RS256 signing of service-account assertions.
#pragma once

#include <openssl/evp.h>

#include <string>

namespace googleapis::client {

// Letters, digits, "-._~" and the printable characters that are not RFC 3986
// delimiters ("<>\\^`{|}) pass; every other byte becomes %XX (upper case).
// Nothing is decoded first.
std::string EscapeForUrl(const std::string& value);

// PEM private keys are read with the pass phrase of
// --gcp_private_key_pem_pass_phrase (used only by encrypted keys).
class JwtUtils {
 public:
  static bool IsValidPrivateKey(const std::string& pem);
  // The key, owned by the caller (EVP_PKEY_free); null when none can be read.
  static EVP_PKEY* LoadPkeyFromData(const std::string& pem);
  // RSASSA-PKCS1-v1_5 over SHA-256 of `data`: the raw signature bytes, or an
  // empty string when the key cannot be read or the signing fails.
  static std::string ComputeSignature(std::string data, std::string pem);
};

}  // namespace googleapis::client
