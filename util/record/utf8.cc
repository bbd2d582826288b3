/*
 * Decodes and encodes single UTF-8 runes and answers two Unicode class questions by binary search
 * over range tables. DecodeRune signals failure by length 0 and then leaves *rune untouched, so
 * callers test the length first. AppendRune accepts any 32-bit value, because it replaces what
 * UTF-8 cannot carry.
 */
#include "util/record/utf8.h"

#include <algorithm>
#include <iterator>

namespace record {

namespace {

struct Range {
  uint32_t lo, hi;
};

#include "util/record/go_unicode.inc"

// Needs ranges sorted by lo and disjoint: only the last range starting at or below r can hold it.
bool InRanges(const Range* begin, const Range* end, uint32_t r) {
  auto it = std::upper_bound(begin, end, r, [](uint32_t v, const Range& x) { return v < x.lo; });
  return it != begin && r <= (it - 1)->hi;
}

}  // namespace

size_t DecodeRune(std::string_view s, size_t i, uint32_t* rune) {
  unsigned char c = s[i];
  if (c < 0x80) {
    *rune = c;
    return 1;
  }
  size_t len;
  uint32_t min;
  // C0 and C1 could only begin overlong forms, so two-byte leads start at C2.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  // Keeps the lead's payload bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
  uint32_t r = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    unsigned char cc = s[i + k];
    if ((cc & 0xC0) != 0x80) return 0;
    r = (r << 6) | (cc & 0x3F);
  }
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return 0;
  *rune = r;
  return len;
}

void AppendRune(std::string* out, uint32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  if (r < 0x80) {
    out->push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (r >> 6)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (r >> 12)));
    out->push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (r >> 18)));
    out->push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

bool IsGoPrint(uint32_t r) { return InRanges(std::begin(kGoPrint), std::end(kGoPrint), r); }

bool IsGoLetterOrDigit(uint32_t r) {
  // Setting bit 0x20 folds upper case onto lower case.
  if (r < 0x80) return (r >= '0' && r <= '9') || ((r | 0x20) >= 'a' && (r | 0x20) <= 'z');
  return InRanges(std::begin(kGoLetterOrDigit), std::end(kGoLetterOrDigit), r);
}

}  // namespace record
