/*
 * These table-driven tests pin down the byte-string helpers, with the edge cases chosen where two
 * readings of a rule would differ. Most tables carry the input, the trim and skip switches or
 * other flags, and the wanted result, and the loop prints the input on a mismatch. The integer
 * parsing tests share one case template and prefill the output, so that a successful call must
 * really write it. Death tests cover inputs that end the process instead of returning an error.
 */
#include "open_util/base/string_util.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "open_util/base/random.h"

namespace tarvex {
namespace {

using Pieces = std::vector<std::string>;

TEST(StringPrintfTest, FormatsShortAndLongTexts) {
  EXPECT_EQ(StringPrintf("%d-%s", 42, "x"), "42-x");
  EXPECT_EQ(StringPrintf("%s", ""), "");
  const std::string long_text(300, 'a');
  EXPECT_EQ(StringPrintf("%s", long_text.c_str()), long_text);
}

// The formatted text holds no zero byte, so finding one would mean that the formatter's terminator
// was counted in the string's size. The existing ten bytes must survive each append.
TEST(StringPrintfTest, AppendGrowsByExactlyTheFormattedLength) {
  for (size_t len : {0, 1, 127, 128, 129, 300, 5000}) {
    std::string out(10, 'z');
    const std::string text(len, 'q');
    StringPrintf(&out, "%s", text.c_str());
    ASSERT_EQ(out.size(), 10 + len) << len;
    EXPECT_EQ(out, std::string(10, 'z') + text);
    EXPECT_EQ(out.find('\0'), std::string::npos);
  }
}

// The four-byte buffer takes "abc" and a terminator, while the result counts all six characters. A
// caller can therefore detect truncation by a result that is not below the buffer size.
TEST(StringPrintfTest, VSNPrintfInternalReportsFullLength) {
  char buf[4];
  EXPECT_EQ(VSNPrintfInternal(buf, sizeof(buf), "%s", "abcdef"), 6);
  EXPECT_STREQ(buf, "abc");
}

// Empty text still yields one empty piece unless empty pieces are skipped. Trimming comes before
// skipping: " a , ,b" becomes "a", "", "b" and then loses the middle piece, but without trimming
// the middle piece is a blank, which is not empty and stays.
TEST(SplitTest, Table) {
  struct Case {
    std::string text, delims;
    bool trim, skip;
    Pieces want;
  } cases[] = {
      {"a,,b", ",", false, false, {"a", "", "b"}},
      {"a;b,c", ",;", false, false, {"a", "b", "c"}},
      {"", ",", false, false, {""}},
      {"", ",", false, true, {}},
      {"a,b", "", false, false, {"a,b"}},
      {" a , ,b", ",", true, true, {"a", "b"}},
      {" a , ,b", ",", false, true, {" a ", " ", "b"}},
      {" a , ,b", ",", true, false, {"a", "", "b"}},
      {"a,", ",", false, false, {"a", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Split(c.text, c.delims, c.trim, c.skip), c.want)
        << "'" << c.text << "' '" << c.delims << "'";
  }
}

// Unlike Split, empty text yields no pieces here. Matches do not overlap: in "aaa" the delimiter
// "aa" matches at 0 and the search resumes at 2, leaving "" and "a".
TEST(SplitTest, StringDelimiterTable) {
  struct Case {
    std::string text, delim;
    bool trim, skip;
    Pieces want;
  } cases[] = {
      {"", ",", false, false, {}},
      {"a,", ",", false, false, {"a", ""}},
      {"a::b::::c", "::", false, false, {"a", "b", "", "c"}},
      {"a::b::::c", "::", false, true, {"a", "b", "c"}},
      {" a :: b ", "::", true, false, {"a", "b"}},
      {"aaa", "aa", false, false, {"", "a"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitWithStringDelimiter(c.text, c.delim, c.trim, c.skip), c.want)
        << c.text;
  }
}

// A failing piece may still contribute: "12abc" adds its leading 12, while "x" and the overflowing
// number add nothing. Empty text succeeds without adding a 0, although ToInteger reads an empty
// string as 0. Values already in the set are kept.
TEST(SplitTest, ToInt64SetKeepsGoingAfterBadPiece) {
  std::set<int64_t> out = {7};
  EXPECT_TRUE(SplitToInt64Set("", ",", &out));
  EXPECT_EQ(out, (std::set<int64_t>{7}));
  EXPECT_FALSE(SplitToInt64Set("1,x,12abc,99999999999999999999,-3", ",", &out));
  EXPECT_EQ(out, (std::set<int64_t>{-3, 1, 7, 12}));
  EXPECT_TRUE(SplitToInt64Set(" 4, 4 ,", ",", &out, true, true));
  EXPECT_EQ(out.count(4), 1u);
}

// Quotes may open and close inside a piece, so a"b,c"d is the single piece ab,cd, and an unclosed
// quote runs to the end. A backslash before any other character, or at the end, stays as text.
// Trimming sees the unescaped text: the escape n becomes a line feed and is then stripped as white
// space.
TEST(CsvTest, Table) {
  struct Case {
    std::string text;
    bool trim, skip;
    Pieces want;
  } cases[] = {
      {"", false, false, {}},
      {"a,", false, false, {"a", ""}},
      {"x,\"y,z\",", false, false, {"x", "y,z", ""}},
      {"a\"b,c\"d", false, false, {"ab,cd"}},
      {"a\\b", false, false, {"a\\b"}},
      {"a\\,b,c", false, false, {"a,b", "c"}},
      {"a\\\"b", false, false, {"a\"b"}},
      {"a\\nb", false, false, {"a\nb"}},
      {"ab\\", false, false, {"ab\\"}},
      {"\"open,to end", false, false, {"open,to end"}},
      {"\" a \", b ,,", true, true, {"a", "b"}},
      {"\\nx", true, false, {"x"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TokenizeCSVString(c.text, c.trim, c.skip), c.want) << c.text;
  }
}

// The flag looks at the output so far, not at the piece. For "", "a", "", "b" the first piece
// leaves the output empty, so no delimiter precedes "a", but both later pieces get one, giving
// "a,,b".
TEST(JoinTest, Table) {
  struct Case {
    Pieces pieces;
    bool flag;
    std::string want;
  } cases[] = {
      {{}, false, ""},
      {{"", "a"}, true, "a"},
      {{"", "a"}, false, ",a"},
      {{"", "a", "", "b"}, true, "a,,b"},
      {{"a", ""}, true, "a,"},
      {{"a", "b", "c"}, false, "a,b,c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Join(c.pieces, ",", c.flag), c.want);
  }
}

TEST(StringUtilTest, PrefixesAndTrimming) {
  EXPECT_EQ(LongestCommonPrefix({}), "");
  EXPECT_EQ(LongestCommonPrefix({"abc"}), "abc");
  EXPECT_EQ(LongestCommonPrefix({"abcd", "abx", "ab"}), "ab");
  EXPECT_EQ(LongestCommonPrefix({"abc", ""}), "");
  EXPECT_EQ(Strip(" \t\na b\r\v\f"), "a b");
  EXPECT_EQ(Strip("   "), "");
  std::string t = "abcxyxy";
  TrimTrailingPatternRecursively(&t, "xy");
  EXPECT_EQ(t, "abc");
  EXPECT_TRUE(HasPrefix("abc", ""));
  EXPECT_FALSE(HasPrefix("ab", "abc"));
  EXPECT_TRUE(HasSuffix("abc", "bc"));
  EXPECT_FALSE(HasSuffix("bc", "abc"));
  EXPECT_TRUE(HasSuffixIgnoreCase("File.TXT", ".txt"));
  // Keys that compare equal without regard to case must hash alike, or a hash container using this
  // pair would miss them.
  EXPECT_EQ(CaseInsensitiveStringHash()("Content-Type"),
            CaseInsensitiveStringHash()("content-TYPE"));
  EXPECT_TRUE(CaseInsensitiveStringEqual()("AbC", "aBc"));
  EXPECT_FALSE(CaseInsensitiveStringEqual()("abc", "abcd"));
}

// A lone "/" counts as a trailing separator, so it vanishes unless trailing separators are kept.
// With the leading pair kept, three leading slashes shrink to two rather than one.
TEST(StringUtilTest, RemoveExtraSlashesTable) {
  struct Case {
    std::string in;
    bool keep_leading, keep_trailing;
    std::string want;
  } cases[] = {
      {"", false, false, ""},
      {"///a//b", true, false, "//a/b"},
      {"//a", false, false, "/a"},
      {"/", false, false, ""},
      {"/", false, true, "/"},
      {"a//b///", false, false, "a/b"},
      {"a//b///", false, true, "a/b/"},
  };
  for (const auto& c : cases) {
    std::string p = c.in;
    RemoveExtraSlashes(&p, c.keep_leading, c.keep_trailing);
    EXPECT_EQ(p, c.want) << c.in;
  }
  std::wstring w = L"\\\\\\server\\\\share\\";
  RemoveExtraSlashes(&w, true, false);
  EXPECT_EQ(w, L"\\\\server\\share");
}

// Each escape has exactly three octal digits, so a digit that follows in the text cannot be taken
// as part of it. The line feed is 10, written 012, and the backslash is 92, written 134.
TEST(EscapeTest, CEscapeForms) {
  EXPECT_EQ(CEscape("a\n"), "a\\012");
  EXPECT_EQ(CEscape("\\"), "\\134");
  EXPECT_EQ(CEscape(std::string(1, '\xff')), "\\377");
  EXPECT_EQ(CEscape("plain ~"), "plain ~");
}

TEST(EscapeTest, CEscapeRoundTripsRandomBytes) {
  ACMRandom rnd(301);
  for (int i = 0; i < 200; ++i) {
    std::string s(rnd.Uniform(40), '\0');
    rnd.FillRandomBuf(s.data(), s.size());
    ASSERT_EQ(CUnescape(CEscape(s)), s);
  }
}

// The backslash is at index 2 of a five-byte string, so its third digit would be at index 5, and
// the check 2 + 3 < 5 fails. The pattern escapes the plus sign and parentheses because it is a
// regular expression.
TEST(EscapeDeathTest, IncompleteOctalEscape) {
  EXPECT_DEATH(CUnescape("ab\\01"), "ii \\+ 3 < to_unescape.size\\(\\)");
}

TEST(EscapeTest, OtherEscapes) {
  EXPECT_EQ(QuoteString("a\"b"), "\"a\"b\"");
  EXPECT_EQ(HexString(std::string("\x01\xab", 2)), "01ab");
  // An odd length is refused before the output is touched, whereas a bad digit is found during
  // conversion, after the old content is gone.
  std::string out = "keep";
  EXPECT_FALSE(HexToBinary("abc", &out));
  EXPECT_EQ(out, "keep");
  EXPECT_FALSE(HexToBinary("0g", &out));
  EXPECT_EQ(out, "");
  EXPECT_TRUE(HexToBinary("01aBfF", &out));
  EXPECT_EQ(out, std::string("\x01\xab\xff", 3));
  EXPECT_EQ(GetEscapedString("a\\,b\\x\\"), "a\\,b\\\\x\\\\");
  EXPECT_EQ(GetEscapedStringForMount("a b|c"), "a\\ b\\|c");
  EXPECT_EQ(GetEscapedStringForJs("'a\"\\"), "\\'a\\\"\\\\");
}

TEST(EscapeTest, MaskedString) {
  // Eight bytes are fully covered by the two kept ends. With nine, 1234 and 6789 stay and only the
  // 5 is masked.
  EXPECT_EQ(MaskedString("12345678"), "12345678");
  EXPECT_EQ(MaskedString("123456789"), "1234x6789");
  EXPECT_EQ(MaskedString("abcdefghij"), "abcdxxghij");
  EXPECT_EQ(MaskedString(std::string("abcdefghi\0", 10)),
            std::string("abcdxxfghi\0", 11));
}

TEST(CaseTest, AsciiOnly) {
  EXPECT_EQ(ToLower("AbC\xc4"), "abc\xc4");
  EXPECT_EQ(ToUpper("aBc1"), "ABC1");
}

template <typename T>
struct IntCase {
  const char* text;
  int base;
  bool ok;
  // A refused number may still have been written, so the value is compared only on success.
  T value;  // checked when ok
};

// Empty text counts as 0, but blanks alone are refused. A minus sign is accepted only where the
// result still fits, so "-0" passes and "-1" does not. Base 0 reads "0x1f" as hexadecimal 31 and
// "017" as octal 15.
TEST(ToIntegerTest, Unsigned64) {
  const IntCase<uint64_t> cases[] = {
      {"", 10, true, 0},
      {"  ", 10, false, 0},
      {"12", 10, true, 12},
      {"12 ", 10, false, 0},
      {" +7", 10, true, 7},
      {"0x1f", 0, true, 31},
      {"017", 0, true, 15},
      {"18446744073709551615", 10, true, UINT64_MAX},
      {"18446744073709551616", 10, false, 0},
      {"-1", 10, false, 0},
      {"-0", 10, true, 0},
  };
  for (const auto& c : cases) {
    uint64_t v = 99;
    EXPECT_EQ(ToInteger<uint64_t>(c.text, &v, c.base), c.ok) << c.text;
    if (c.ok) { EXPECT_EQ(v, c.value) << c.text; }
  }
}

TEST(ToIntegerTest, Signed64RefusesOutOfRange) {
  const IntCase<int64_t> cases[] = {
      {"-9223372036854775808", 10, true, INT64_MIN},
      {"9223372036854775807", 10, true, INT64_MAX},
      {"9223372036854775808", 10, false, 0},
      {"18446744073709551615", 10, false, 0},
      {"-12", 10, true, -12},
      {"ff", 16, true, 255},
  };
  for (const auto& c : cases) {
    int64_t v = 99;
    EXPECT_EQ(ToInteger<int64_t>(c.text, &v, c.base), c.ok) << c.text;
    if (c.ok) { EXPECT_EQ(v, c.value) << c.text; }
  }
}

TEST(ToIntegerTest, NarrowForms) {
  uint32_t u32 = 0;
  EXPECT_TRUE(ToInteger<uint32_t>("4294967295", &u32));
  EXPECT_EQ(u32, UINT32_MAX);
  EXPECT_FALSE(ToInteger<uint32_t>("4294967296", &u32));
  EXPECT_FALSE(ToInteger<uint32_t>("-1", &u32));
  uint16_t u16 = 0;
  EXPECT_TRUE(ToInteger<uint16_t>("65535", &u16));
  EXPECT_FALSE(ToInteger<uint16_t>("65536", &u16));
  int32_t i32 = 0;
  // 2147483648 is 2 to the power 31, whose low 32 bits read as a signed number are INT32_MIN.
  EXPECT_FALSE(ToInteger<int32_t>("2147483648", &i32));
  EXPECT_EQ(i32, INT32_MIN);  // low 32 bits are still written
  EXPECT_TRUE(ToInteger<int32_t>("-2147483648", &i32));
  EXPECT_EQ(i32, INT32_MIN);
  int16_t i16 = 0;
  EXPECT_TRUE(ToInteger<int16_t>("-32768", &i16));
  EXPECT_FALSE(ToInteger<int16_t>("32768", &i16));
}

TEST(ToIntegerDeathTest, NullOutput) {
  EXPECT_DEATH(ToInteger<int64_t>("1", nullptr), "Check failed: val ");
}

TEST(ToDoubleTest, Rules) {
  double d = 1;
  EXPECT_TRUE(ToDouble("", &d));
  EXPECT_EQ(d, 0);
  EXPECT_TRUE(ToDouble("2.5", &d));
  EXPECT_EQ(d, 2.5);
  EXPECT_FALSE(ToDouble("2.5x", &d));
  EXPECT_FALSE(ToDouble("1e999", &d));
}

TEST(TruthTest, Table) {
  struct Case {
    const char* text;
    bool ok, value;
  } cases[] = {{"1", true, true},     {"0", true, false}, {"T", true, true},
               {"false", true, false}, {"YES", true, true}, {"n", true, false},
               {" yes", false, false}, {"maybe", false, false}};
  for (const auto& c : cases) {
    // Starting from the opposite value exposes a parse that reports success without writing.
    bool v = !c.value;
    EXPECT_EQ(StringUtil::ParseTruthFromString(c.text, &v), c.ok) << c.text;
    if (c.ok) { EXPECT_EQ(v, c.value) << c.text; }
  }
  // A null output is reported as false here, whereas ToInteger ends the process.
  EXPECT_FALSE(StringUtil::ParseTruthFromString("1", nullptr));
  EXPECT_STREQ(ToStaticCString(true), "true");
}

// A short text lives inside the 32-byte string object and adds nothing; a longer one adds its heap
// capacity.
TEST(StringUtilTest, MemUsage) {
  EXPECT_EQ(GetStringMemUsage("short"), 32);
  std::string big(100, 'a');
  EXPECT_EQ(GetStringMemUsage(big), 32 + static_cast<int64_t>(big.capacity()));
}

}  // namespace
}  // namespace tarvex
