// Digests as lower-case hex, HMACs as raw bytes, hex and Base64 encodings.
#pragma once

#include <cstddef>
#include <string>

namespace tarvex::util::misc {

std::string CalculateSha256Ascii(const std::string& str);
// Empty text when the file cannot be read.
std::string CalculateFileSha256Ascii(const std::string& path);
std::string CalculateFileMD5Ascii(const std::string& path);
std::string CalculateHMACDigest(const std::string& data, const std::string& key);
std::string CalculateHMACSHA1Digest(const std::string& data, const std::string& key);
std::string HexEncode(const std::string& bytes);
// Appends the decoded bytes; false for empty, odd-length or non-hex text.
bool HexDecode(const std::string& hex, std::string* out);
// Standard-alphabet Base64 with "=" padding.
std::string EncodeBase64(const std::string& bytes);

}  // namespace tarvex::util::misc
