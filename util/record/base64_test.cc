/*
 * Checks the Base64 coder in three ways: shared vectors run through several formats in both
 * directions, round trips over slices of a run of byte values, and a table of accepted and refused
 * texts. The table fixes the exact error offset as well as the verdict, so a change to how the
 * decoder counts its position shows up here even when it still refuses the same input.
 */
#include "util/record/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "util/record/testing/base64_vectors.h"

namespace record {
namespace {

constexpr Base64Format kStd{};
constexpr Base64Format kRawUrl{.alphabet = Base64Alphabet::kUrlSafe, .padding = false};
// Padding is optional here, not forbidden: "Zm8" and "Zg==" both decode, while the half-padded
// "Zg=" is refused.
constexpr Base64Format kLenient{.padding = false, .blanks = Base64Blanks::kAsciiSpace};
constexpr Base64Format kStrict{.blanks = Base64Blanks::kNone};

using testing::kBase64Vectors;
std::string UrlSafe(std::string s) { return testing::UrlSafeBase64(std::move(s)); }

// RFC 4648 section 10, and bytes whose text differs between the alphabets.
TEST(Base64Test, RfcVectorsInEveryFormat) {
  for (const auto& v : kBase64Vectors) {
    EXPECT_EQ(Base64Encode(v.plain), v.padded);
    EXPECT_EQ(Base64Encode(v.plain, kRawUrl), UrlSafe(v.unpadded));
    EXPECT_EQ(Base64Encode(v.plain, {.alphabet = Base64Alphabet::kUrlSafe}), UrlSafe(v.padded));
    EXPECT_EQ(Base64EncodedLen(v.plain.size(), true), v.padded.size());
    EXPECT_EQ(Base64EncodedLen(v.plain.size(), false), v.unpadded.size());
    std::string out, err;
    // Padded text must decode under kLenient too, although that format does not ask for padding.
    for (const Base64Format& f : {kStd, kStrict, kLenient}) {
      ASSERT_TRUE(Base64Decode(v.padded, &out, &err, f)) << v.padded << ": " << err;
      EXPECT_EQ(out, v.plain);
    }
    ASSERT_TRUE(Base64Decode(UrlSafe(v.unpadded), &out, &err, kRawUrl)) << err;
    EXPECT_EQ(out, v.plain);
  }
  std::string all, out, err;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // Lengths run 0, 37, 74 up to 222. As 37 leaves 1 when divided by 3, successive lengths go
  // through the tails 0, 1 and 2, covering whole and partial last groups.
  for (size_t len = 0; len <= all.size(); len += 37) {
    const std::string part = all.substr(0, len);
    ASSERT_TRUE(Base64Decode(Base64Encode(part, kRawUrl), &out, &err, kRawUrl));
    EXPECT_EQ(out, part);
  }
}

// What each reader takes and refuses; a refusal names Go's offset.
TEST(Base64Test, DecoderRows) {
  const struct {
    const char* name;
    Base64Format format;
    // A std::string rather than a char pointer, so that the row with an embedded NUL keeps its
    // full length of four.
    std::string text;
    const char* plain;  // nullptr: refused, `at` names the offset
    int at;
  } rows[] = {
      {"std", kStd, "Zm9v\r\nYmFy\n", "foobar", 0},
      {"std", kStd, "Zm 9v", nullptr, 2},
      {"std", kStd, "Zm8", nullptr, 0},
      {"std", kStd, "Zm9vY", nullptr, 4},
      {"std", kStd, "Zg=", nullptr, 3},
      {"std", kStd, "Zg=\n=", "f", 0},
      {"std", kStd, "Zg=x", nullptr, 2},
      {"std", kStd, "Zm8==", nullptr, 4},
      {"std", kStd, "Zg==Zg==", nullptr, 4},
      {"std", kStd, "Zm-v", nullptr, 2},
      {"std", kStd, "Zh==", "f", 0},
      {"std", kStd, std::string("Zm\0v", 4), nullptr, 2},
      {"strict", kStrict, "Zm9v\nYmFy", nullptr, 4},
      {"strict", kStrict, "Zm9vYmFy", "foobar", 0},
      {"lenient", kLenient, " Zm9v\tYm\nFy\r\n", "foobar", 0},
      {"lenient", kLenient, "Zg = =", "f", 0},
      {"lenient", kLenient, "Z g\x0b\x0c", "f", 0},
      {"lenient", kLenient, "Zm8", "fo", 0},
      {"lenient", kLenient, "Zg=", nullptr, 3},
      {"lenient", kLenient, "Z", nullptr, 0},
      {"lenient", kLenient, "====", nullptr, 0},
      {"raw url", kRawUrl, "Zm-v", "fo\xaf", 0},
      {"raw url", kRawUrl, "Zm+v", nullptr, 2},
  };
  for (const auto& r : rows) {
    // Starts non-empty to show that success replaces the old content and failure clears it, rather
    // than appending or leaving it behind.
    std::string out = "held", err;
    const bool ok = Base64Decode(r.text, &out, &err, r.format);
    EXPECT_EQ(ok, r.plain != nullptr) << r.name << " " << r.text << ": " << err;
    if (r.plain) {
      EXPECT_EQ(out, r.plain) << r.name << " " << r.text;
    } else {
      EXPECT_EQ(out, "") << r.name << " " << r.text;
      EXPECT_EQ(err, "illegal base64 data at input byte " + std::to_string(r.at)) << r.name << " " << r.text;
    }
  }
  std::string out;
  // The decoder must check err before writing its message; this call would crash if it did not.
  EXPECT_FALSE(Base64Decode("!", &out, nullptr));  // no error text asked for
}

}  // namespace
}  // namespace record
