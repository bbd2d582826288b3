// De-obfuscation of protected values stored by the programs: an AES
// envelope under a key derived from key material.
#ifndef UTIL_CRYPTOUTILS_CRYPTOUTILS_H_
#define UTIL_CRYPTOUTILS_CRYPTOUTILS_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/errors/error.h"

namespace util::cryptoutils {

// The key material. It is a setting: the built-in value is the default,
// and a deployment may install its own before the first use.
struct KeyMaterial {
  std::array<uint8_t, 32> first;
  std::array<uint8_t, 32> second;
  uint8_t mask;
};
const KeyMaterial& DefaultKeyMaterial();
KeyMaterial& Material();

// Every byte exclusive-or the mask.
std::string MixSalt(std::string_view in);
// MD5 of MixSalt(first) then MixSalt(second): a 16-byte key.
std::string Dk();
util::errors::Result<std::string> DeO(std::string_view protectedText);

}  // namespace util::cryptoutils

#endif  // UTIL_CRYPTOUTILS_CRYPTOUTILS_H_
