// UTF-8 helpers with Go's rules: what utf8.DecodeRune accepts, what
// strconv.IsPrint calls printable and what unicode calls a letter or digit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace record {

// Length of the valid UTF-8 sequence at s[i] (no overlongs, no surrogates, at
// most U+10FFFF) with its rune in *rune; 0 when the byte starts none.
size_t DecodeRune(std::string_view s, size_t i, uint32_t* rune);

// Appends the UTF-8 form of r (U+FFFD for surrogates and values past U+10FFFF).
void AppendRune(std::string* out, uint32_t r);

// The Unicode classes are Go 1.19's (Unicode 13), from tables generated out of
// Go's own (tools/gounicode), whatever the C library's version.

// strconv.IsPrint: letters, marks, numbers, punctuation, symbols and the ASCII
// space.
bool IsGoPrint(uint32_t r);

// unicode.IsLetter(r) || unicode.IsDigit(r).
bool IsGoLetterOrDigit(uint32_t r);

}  // namespace record
