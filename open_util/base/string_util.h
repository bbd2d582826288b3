// Byte-string helpers: formatting, splitting, joining, escaping and number
// parsing. Text is handled as bytes in the "C" locale.

#pragma once

#include <cstdarg>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace tarvex {

// printf-style formatting into a new string.
std::string StringPrintf(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// printf-style formatting appended to '*output'.
void StringPrintf(std::string* output, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Formats into 'buf' of 'size' bytes; returns the length of the complete text.
int32_t VSNPrintfInternal(char* buf, int32_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Splits at every one of the characters in 'delimiters'; adjacent delimiters
// give empty pieces. 'trim' strips white space from each piece, then
// 'skip_empty' drops empty pieces.
std::vector<std::string> Split(const std::string& text,
                               const std::string& delimiters,
                               bool trim = false, bool skip_empty = false);

// Splits at every non-overlapping occurrence of 'delimiter'.
std::vector<std::string> SplitWithStringDelimiter(const std::string& text,
                                                  const std::string& delimiter,
                                                  bool trim = false,
                                                  bool skip_empty = false);

// Splits and converts every piece to a signed 64-bit integer added to '*out'.
// Returns false if any piece did not convert.
bool SplitToInt64Set(const std::string& text, const std::string& delimiters,
                     std::set<int64_t>* out, bool trim = false,
                     bool skip_empty = false);

// Splits one CSV line: '"' quotes, '\' escapes ',', '"' and 'n'.
std::vector<std::string> TokenizeCSVString(const std::string& text,
                                           bool trim = false,
                                           bool skip_empty = false);

// Joins 'pieces' with 'delimiter'. With 'delimit_after_non_empty' the
// delimiter is only written once the output is non-empty.
std::string Join(const std::vector<std::string>& pieces,
                 const std::string& delimiter,
                 bool delimit_after_non_empty = false);

std::string LongestCommonPrefix(const std::vector<std::string>& strings);

// Copy without leading and trailing white space.
std::string Strip(const std::string& text);

// Removes 'pattern' from the end of 'text' for as long as it ends with it.
void TrimTrailingPatternRecursively(std::string* text, std::string pattern);

// Collapses runs of '/' (or '\' for the wide form).
void RemoveExtraSlashes(std::string* path, bool keep_leading_pair = false,
                        bool keep_trailing_separator = false);
void RemoveExtraSlashes(std::wstring* path, bool keep_leading_pair = false,
                        bool keep_trailing_separator = false);

bool HasPrefix(const std::string& text, const std::string& prefix);
bool HasSuffix(const std::string& text, const std::string& suffix);
bool HasSuffixIgnoreCase(const std::string& text, const std::string& suffix);

struct CaseInsensitiveStringHash {
  uint64_t operator()(const std::string& text) const;
};

struct CaseInsensitiveStringEqual {
  bool operator()(const std::string& a, const std::string& b) const;
};

// Backslash and non-printable bytes become a backslash and three octal digits.
std::string CEscape(const std::string& text);
// Inverse of CEscape.
std::string CUnescape(const std::string& to_unescape);

std::string QuoteString(const std::string& text);
std::string HexString(const std::string& bytes);
bool HexToBinary(const std::string& hex, std::string* output);

// Doubles every backslash that does not escape ',', '"' or 'n'.
std::string GetEscapedString(const std::string& text);
std::string GetEscapedStringForMount(const std::string& text);
std::string GetEscapedStringForJs(const std::string& text);

// Keeps the first and last four bytes, the rest become 'x'.
std::string MaskedString(const std::string& text);

std::string ToLower(const std::string& text);
std::string ToUpper(const std::string& text);

// Parses the whole of 'str' as an integer in 'base' (0: by prefix). Returns
// false on trailing characters or a value outside T's range. '*val' is
// written whenever a number was converted.
template <typename T>
bool ToInteger(const char* str, T* val, int32_t base = 10);

bool ToDouble(const char* str, double* val);

class StringUtil {
 public:
  // Reads 1/0, t/f, true/false, y/n, yes/no in any case.
  static bool ParseTruthFromString(const std::string& text, bool* output);
};

const char* ToStaticCString(bool value);

// Memory held by 'text', its object included.
int64_t GetStringMemUsage(const std::string& text);

}  // namespace tarvex
