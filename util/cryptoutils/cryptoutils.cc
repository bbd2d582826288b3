#include "util/cryptoutils/cryptoutils.h"

#include "util/utils/aes_util.h"

namespace util::cryptoutils {

const KeyMaterial& DefaultKeyMaterial() {
  static const KeyMaterial m = {
      {0x3a, 0x91, 0x5c, 0xe7, 0x08, 0xd4, 0x6b, 0x22, 0xf0, 0x19, 0xa5, 0x7e, 0x43, 0xcc, 0x0d, 0xb8,
       0x64, 0x2f, 0x97, 0xe1, 0x5a, 0x36, 0xc8, 0x0b, 0x7d, 0xa2, 0x14, 0xef, 0x89, 0x50, 0x3c, 0xd6},
      {0xb4, 0x07, 0x6e, 0x9d, 0x21, 0xf8, 0x53, 0xca, 0x3f, 0x86, 0xe2, 0x1b, 0x70, 0xad, 0x45, 0x9c,
       0x0e, 0xd3, 0x68, 0xb1, 0x27, 0xfa, 0x5d, 0x84, 0xc3, 0x12, 0x79, 0xe6, 0x4b, 0x30, 0x95, 0x0a},
      0x5b};
  return m;
}

KeyMaterial& Material() {
  static KeyMaterial* m = new KeyMaterial(DefaultKeyMaterial());
  return *m;
}

std::string MixSalt(std::string_view in) {
  std::string out(in);
  for (char& c : out) c = static_cast<char>(static_cast<uint8_t>(c) ^ Material().mask);
  return out;
}

std::string Dk() {
  const KeyMaterial& m = Material();
  std::string a(reinterpret_cast<const char*>(m.first.data()), m.first.size());
  std::string b(reinterpret_cast<const char*>(m.second.data()), m.second.size());
  return util::utils::Md5(MixSalt(a) + MixSalt(b));
}

util::errors::Result<std::string> DeO(std::string_view protectedText) {
  auto [plain, err] = util::utils::AesDecrypt(Dk(), protectedText);
  if (err) return {"", err};
  return {plain, util::errors::Error()};
}

}  // namespace util::cryptoutils
