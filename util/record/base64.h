// The tree's Base64 coder (RFC 4648): the standard and the URL- and
// file-name-safe alphabets, with or without "=" padding. The default format
// is Go's base64.StdEncoding, which the JSON runtime uses for bytes; the
// other callers pick their variant with a Base64Format. Plain functions of
// their arguments; any thread may call them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace record {

enum class Base64Alphabet {
  kStandard,  // RFC 4648 section 4: "+" and "/"
  kUrlSafe,   // RFC 4648 section 5: "-" and "_"
};

// The bytes a reader skips wherever they stand.
enum class Base64Blanks {
  kNone,
  kLineBreaks,  // "\r" and "\n", as Go's decoder
  kAsciiSpace,  // "\t", "\n", "\v", "\f", "\r" and " "
};

struct Base64Format {
  Base64Alphabet alphabet = Base64Alphabet::kStandard;
  // Writing: "=" fills the last group to four characters. Reading: true
  // requires that padding; false also takes text without it (padding that is
  // there must still be complete).
  bool padding = true;
  Base64Blanks blanks = Base64Blanks::kLineBreaks;  // reading only
};

// Length of the text of `n` bytes.
size_t Base64EncodedLen(size_t n, bool padding);

std::string Base64Encode(std::string_view data, const Base64Format& format = {});

// Decodes `text` into *out. Bad text gives false with *out empty and, when
// err is given, Go's "illegal base64 data at input byte N", N being the offset
// Go's decoder names (the first byte that does not fit its group). Bits past
// the last byte are not looked at.
bool Base64Decode(std::string_view text, std::string* out, std::string* err,
                  const Base64Format& format = {});

}  // namespace record
