/*
 * Stateless helpers for Base64, hex, SHA-256 and HMAC-SHA-256.
 */
#pragma once

#include <string>

#include "aws/core/utils/Array.h"

namespace Aws {
namespace Utils {

class HashingUtils {
 public:
  static std::string Base64Encode(const ByteBuffer& data);
  static std::string Base64Encode(const std::string& data);
  static ByteBuffer Base64Decode(const std::string& text);
  static std::string HexEncode(const ByteBuffer& data);
  static std::string HexEncode(const std::string& data);
  static ByteBuffer CalculateSHA256(const std::string& data);
  // The key is a ByteBuffer, so one call's raw digest can key the next, as Signature Version 4 key
  // derivation requires.
  static ByteBuffer CalculateSHA256HMAC(const std::string& data, const ByteBuffer& key);
};

}  // namespace Utils
}  // namespace Aws
