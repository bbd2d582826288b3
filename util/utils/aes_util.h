// AES envelopes: a header (IV, mode, GCM tag) in protobuf encoding followed
// by the ciphertext; and MD5 of files.
#ifndef UTIL_UTILS_AES_UTIL_H_
#define UTIL_UTILS_AES_UTIL_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "open_util/base/aes_encryptor.pb.h"
#include "util/errors/error.h"

namespace util::utils {

using util::errors::Error;
using util::errors::Result;

enum AesEncryptionMode : int { kAesCBC = 0, kAesGCM = 1 };

// The envelope header is the EncryptHeader message (IV, mode as version,
// GCM tag).
using EncryptHeader = tarvex::EncryptHeader;

// All byte sequences are held in std::string.
Result<std::string> AesEncrypt(std::string_view key, std::string_view plaintext, int mode,
                               const std::vector<std::string>& additionalData = {});
Result<std::string> AesDecrypt(std::string_view key, std::string_view envelope,
                               const std::vector<std::string>& additionalData = {});
// CBC envelope in URL-safe base64 with padding.
Result<std::string> AesCbcEncryptAndEncode(std::string_view key, std::string_view text);
Result<EncryptHeader> FetchEncryptionHeader(std::string_view envelope);
// The file's MD5 in hex. `stop`, when given, is asked between reads; true
// ends the pass with the error "cancelled".
Result<std::string> GetMd5HashForFile(const std::string& path, const std::function<bool()>& stop = {});

Result<std::string> Pkcs7Pad(std::string_view data, int blockSize);
Result<std::string> Pkcs7Unpad(std::string_view data, int blockSize);

std::string Md5(std::string_view data);
std::string HexEncode(std::string_view data);
std::string Base64UrlEncode(std::string_view data);

// Source of IVs and nonces (the system's secure source by default).
void SetRandomSourceForTest(std::function<Error(uint8_t* p, size_t n)> src);

void RegisterCertFlags();

}  // namespace util::utils

#endif  // UTIL_UTILS_AES_UTIL_H_
