#include "util/cryptoutils/cryptoutils.h"

#include <gtest/gtest.h>

#include "util/utils/aes_util.h"

namespace util::cryptoutils {
namespace {

std::string Unhex(std::string_view h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}

// A value protected under the built-in key material (CBC envelope of
// "stored-secret").
constexpr char kStored[] =
    "140a10a0a1a2a3a4a5a6a7a8a9aaabacadaeaf2000" "1597d76680558cf2afd125db8beadda8";

TEST(CryptoUtilsTest, DeObfuscatesStoredValue) {
  auto [plain, err] = DeO(Unhex(kStored));
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(plain, "stored-secret");
}

TEST(CryptoUtilsTest, RoundTripsBothModes) {
  for (int mode : {util::utils::kAesCBC, util::utils::kAesGCM}) {
    auto [env, err] = util::utils::AesEncrypt(Dk(), "p@ss", mode);
    ASSERT_FALSE(err);
    EXPECT_EQ(DeO(env).first, "p@ss");
  }
  EXPECT_EQ(DeO("").second.Message(), "Trying to decrypt empty string");
  auto [other, e] = util::utils::AesEncrypt(std::string(16, 'x'), "p@ss", util::utils::kAesCBC);
  // Sealed under another key: the unpadding fails, unless the garbage under a
  // random IV happens to end in valid padding (under 1%); never the secret.
  auto [garbage, wrong_key] = DeO(other);
  if (wrong_key) { EXPECT_EQ(wrong_key.Message(), "Invalid block bytes to unpad."); }
  EXPECT_NE(garbage, "p@ss");
}

TEST(CryptoUtilsTest, KeyMaterialIsASetting) {
  EXPECT_EQ(Dk().size(), 16u);
  std::string before = Dk();
  KeyMaterial saved = Material();
  Material().mask ^= 1;
  EXPECT_NE(Dk(), before);
  Material() = saved;
  EXPECT_EQ(Dk(), before);
  EXPECT_EQ(MixSalt(""), "");
  EXPECT_EQ(MixSalt(MixSalt("abc")), "abc");
}

}  // namespace
}  // namespace util::cryptoutils
