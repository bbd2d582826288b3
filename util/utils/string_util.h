// Helpers on texts, numbers and lists used across the node library.
#ifndef UTIL_UTILS_STRING_UTIL_H_
#define UTIL_UTILS_STRING_UTIL_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/errors/error.h"

namespace util::utils {

using util::errors::Error;
using util::errors::Result;

// The one error of every parse function.
inline constexpr std::string_view kParseError = "Failed to parse to the required type.";

// Decimal, 0x/0X hexadecimal or leading-0 octal, with an optional sign.
Result<int64_t> ParseToInt64(std::string_view s);
Result<int32_t> ParseToInt32(std::string_view s);
// The same forms without a sign.
Result<uint64_t> ParseToUint64(std::string_view s);
Result<uint32_t> ParseToUint32(std::string_view s);
// Decimal floating point, inf/infinity (signed) and nan, any letter case.
Result<double> ParseToFloat64(std::string_view s);
// 1 t T TRUE true True / 0 f F FALSE false False.
Result<bool> ParseToBool(std::string_view s);

// Parse every element; the first failure returns an empty list and the error.
Result<std::vector<bool>> ParseStringSliceToBoolSlice(const std::vector<std::string>& in);
Result<std::vector<int64_t>> ParseStringSliceToInt64Slice(const std::vector<std::string>& in);
Result<std::vector<int32_t>> ParseStringSliceToInt32Slice(const std::vector<std::string>& in);
Result<std::vector<uint32_t>> ParseStringSliceToUint32Slice(const std::vector<std::string>& in);
Result<std::vector<double>> ParseStringSliceToFloat64Slice(const std::vector<std::string>& in);

// Unicode white space test and trimming (UTF-8).
bool IsSpaceRune(uint32_t r);
std::string TrimSpace(std::string_view s);

std::vector<std::string> Split(std::string_view s, std::string_view sep, bool trimSpace, bool excludeEmptyString);
// Lines without their "\n" or "\r\n"; a line of 65,536 bytes or more ends the list.
std::vector<std::string> SplitLines(std::string_view s);
// SplitLines of a file's content; an unreadable file is an unrecoverable failure.
std::vector<std::string> ReadLines(const std::string& path);
// Shell-like tokens; quotes stay in the tokens.
std::vector<std::string> Tokenize(std::string_view line);
// Where the tokens of Tokenize stand in the line: byte offset and length of
// each (a token is one unbroken piece of the line).
std::vector<std::pair<size_t, size_t>> TokenizeSpans(std::string_view line);
// Unquotes a quoted literal ('x', "x" or `x`); other texts come back unchanged.
Result<std::string> RemoveQuoteFromString(std::string_view s);
// Case-insensitive equality of two present texts.
bool IsSameString(const std::string* a, const std::string* b);
std::string FileNameWithoutExt(std::string_view path);
Result<std::string> GetPropertyKey(std::string_view line, std::string_view sep);
std::string GetPropertyValueOrPanic(std::string_view line, std::string_view property, std::string_view sep);
// GetPropertyValueOrPanic for text a program or device printed: a line it
// would end the process on is logged as an error with the same message and
// gives nothing, so the caller skips it.
std::optional<std::string> GetPropertyValue(std::string_view line, std::string_view property, std::string_view sep);
// The value of a line that begins with 'key' (GetPropertyValue with the key
// as the property); nothing for any other line, and for a line that begins
// with the key but does not parse (logged).
std::optional<std::string> GetKeyLineValue(std::string_view line, std::string_view key, std::string_view sep);

bool IsStringInSlice(const std::vector<std::string>& list, std::string_view s);
bool IsIntInSlice(const std::vector<int>& list, int v);
bool IsInt64InSlice(const std::vector<int64_t>& list, int64_t v);
std::vector<std::string> RemoveDuplicateStrings(const std::vector<std::string>& in);
std::vector<int64_t> RemoveDuplicatesFromInt64Slice(const std::vector<int64_t>& in);
bool ContainsDuplicates(const std::vector<std::string>& in);
bool ContainsDuplicatesInt64(const std::vector<int64_t>& in);
std::vector<std::string> GetStringSliceDifference(const std::vector<std::string>& a, const std::vector<std::string>& b);
std::vector<int64_t> GetInt64SliceDifference(const std::vector<int64_t>& a, const std::vector<int64_t>& b);
std::map<std::string, bool> CreateMapForString(const std::vector<std::string>& in);

// The first run of ASCII digits in s (empty when none).
std::string FindFirstNumber(std::string_view s);

// Sortable lists: Len, Swap and Less, ordered by Sort (not stable).
struct Int64Arr {
  std::vector<int64_t> v;
  size_t Len() const { return v.size(); }
  void Swap(size_t i, size_t j) { std::swap(v[i], v[j]); }
  bool Less(size_t i, size_t j) const { return v[i] < v[j]; }
};
// Texts "<speed>@<name>": fastest first.
struct ByNicSpeed {
  std::vector<std::string> v;
  size_t Len() const { return v.size(); }
  void Swap(size_t i, size_t j) { std::swap(v[i], v[j]); }
  bool Less(size_t i, size_t j) const;
};
// Bond names, by the number in the name.
struct ByBondName {
  std::vector<std::string> v;
  size_t Len() const { return v.size(); }
  void Swap(size_t i, size_t j) { std::swap(v[i], v[j]); }
  bool Less(size_t i, size_t j) const;
};

template <class T>
void Sort(T& data) {
  // Heap sort over Len/Less/Swap.
  size_t n = data.Len();
  auto sift = [&](size_t root, size_t end) {
    for (;;) {
      size_t child = 2 * root + 1;
      if (child >= end) return;
      if (child + 1 < end && data.Less(child, child + 1)) ++child;
      if (!data.Less(root, child)) return;
      data.Swap(root, child);
      root = child;
    }
  };
  for (size_t i = n / 2; i-- > 0;) sift(i, n);
  for (size_t end = n; end-- > 1;) {
    data.Swap(0, end);
    sift(0, end);
  }
}

}  // namespace util::utils

#endif  // UTIL_UTILS_STRING_UTIL_H_
