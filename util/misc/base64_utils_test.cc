#include "util/misc/base64_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "util/record/testing/base64_vectors.h"

namespace googleapis::strings {
namespace {

const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }
int N(const std::string& s) { return static_cast<int>(s.size()); }

const auto& kVectors = record::testing::kBase64Vectors;

std::string WebSafe(std::string s) { return record::testing::UrlSafeBase64(std::move(s)); }

TEST(Base64Test, EncodesRfcVectorsInBothAlphabets) {
  for (const auto& v : kVectors) {
    std::string out = "junk";
    Base64Escape(v.plain, &out);
    EXPECT_EQ(out, v.padded);
    Base64Escape(U(v.plain), N(v.plain), &out, false);
    EXPECT_EQ(out, v.unpadded);
    WebSafeBase64Escape(U(v.plain), N(v.plain), &out, true);
    EXPECT_EQ(out, WebSafe(v.padded));
    WebSafeBase64Escape(U(v.plain), N(v.plain), &out, false);
    EXPECT_EQ(out, WebSafe(v.unpadded));
    EXPECT_EQ(CalculateBase64EscapedLen(N(v.plain), true), N(v.padded));
    EXPECT_EQ(CalculateBase64EscapedLen(N(v.plain), false), N(v.unpadded));

    // Buffer forms: exactly enough room, then one character short.
    char buf[16];
    EXPECT_EQ(Base64Escape(U(v.plain), N(v.plain), buf, N(v.padded)), N(v.padded));
    EXPECT_EQ(std::string(buf, v.padded.size()), v.padded);
    EXPECT_EQ(WebSafeBase64Escape(U(v.plain), N(v.plain), buf, N(v.unpadded), false), N(v.unpadded));
    EXPECT_EQ(std::string(buf, v.unpadded.size()), WebSafe(v.unpadded));
    if (!v.plain.empty()) {
      EXPECT_EQ(Base64Escape(U(v.plain), N(v.plain), buf, N(v.padded) - 1), 0) << v.padded;
      EXPECT_EQ(WebSafeBase64Escape(U(v.plain), N(v.plain), buf, N(v.unpadded) - 1, false), 0);
    }
  }
  // The padding alone not fitting is also too short.
  char buf[4];
  EXPECT_EQ(WebSafeBase64Escape(U("f"), 1, buf, 3, true), 0);
  EXPECT_EQ(WebSafeBase64Escape(U("f"), 1, buf, 2, false), 2);
  EXPECT_EQ(Base64Escape(U("f"), 0, buf, 4), 0);
  EXPECT_EQ(Base64Escape(U("f"), -1, buf, 4), 0);
}

TEST(Base64Test, DecodesRfcVectorsAndEveryByte) {
  for (const auto& v : kVectors) {
    for (const std::string& text : {v.padded, v.unpadded}) {
      std::string out = "junk";
      ASSERT_TRUE(Base64Unescape(text.data(), N(text), &out)) << text;
      EXPECT_EQ(out, v.plain);
      const std::string safe = WebSafe(text);
      ASSERT_TRUE(WebSafeBase64Unescape(safe.data(), N(safe), &out)) << safe;
      EXPECT_EQ(out, v.plain);
    }
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (size_t len = 0; len <= all.size(); len += 37) {
    const std::string part = all.substr(0, len);
    std::string text, back;
    WebSafeBase64Escape(U(part), N(part), &text, len % 2 == 0);
    ASSERT_TRUE(WebSafeBase64Unescape(text.data(), N(text), &back));
    EXPECT_EQ(back, part);
  }
}

TEST(Base64Test, DecoderRows) {
  const struct {
    std::string text;
    bool ok;
    std::string plain;
  } rows[] = {
      {" Zm9v\tYm\nFy\r\n", true, "foobar"},
      {"Zg = =", true, "f"},
      {"Z g\x0b\x0c", true, "f"},
      {"Zg", true, "f"},
      {"Zg=", false, ""},
      {"Zg==", true, "f"},
      {"Zm8", true, "fo"},
      {"Zm8=", true, "fo"},
      {"Zm8==", false, ""},
      {"Zm9v=", false, ""},
      {"Zm9vY", false, ""},
      {"Z", false, ""},
      {"Zg==Zg==", false, ""},
      {"Zg==x", false, ""},
      {"Zh==", true, "f"},  // the bits past the last byte are not looked at
      {"Zm-v", false, ""},
      {"Zm_v", false, ""},
      {"Zm9v!", false, ""},
      {std::string("Zm\0v", 4), false, ""},
      {"====", false, ""},  // no data left over, so no "=" may follow
  };
  for (const auto& r : rows) {
    std::string out = "held before";
    EXPECT_EQ(Base64Unescape(r.text.data(), N(r.text), &out), r.ok) << r.text;
    EXPECT_EQ(out, r.plain) << r.text;
  }
  std::string out = "held";
  EXPECT_FALSE(WebSafeBase64Unescape("Zm+v", 4, &out));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(WebSafeBase64Unescape("Zm/v", 4, &out));
  ASSERT_TRUE(WebSafeBase64Unescape("Zm-v", 4, &out));
  EXPECT_EQ(out, "fo\xaf");
}

TEST(Base64DeathTest, EscapedLengthOverflowIsFatal) {
  EXPECT_DEATH(CalculateBase64EscapedLen(0x7fffffff, true), "len >= input_len");
}

}  // namespace
}  // namespace googleapis::strings
