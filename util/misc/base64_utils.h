// The Google client library's Base64 names (standard and web-safe alphabets,
// with or without "=" padding) over the tree's one coder, util/record/base64.h.
// Plain functions; any thread may call them.
#pragma once

#include <string>

namespace googleapis::strings {

// Length of the Base64 text of `input_len` bytes.
int CalculateBase64EscapedLen(int input_len, bool do_padding);

// Buffer forms: the number of characters written, 0 when `szsrc` is 0 or less
// or `szdest` is too small. The output is not NUL-terminated. The standard
// form always pads.
int Base64Escape(const unsigned char* src, int szsrc, char* dest, int szdest);
int WebSafeBase64Escape(const unsigned char* src, int szsrc, char* dest, int szdest,
                        bool do_padding);

// String forms: `*dest` is replaced by the text.
void Base64Escape(const unsigned char* src, int szsrc, std::string* dest, bool do_padding);
void Base64Escape(const std::string& src, std::string* dest);
void WebSafeBase64Escape(const unsigned char* src, int szsrc, std::string* dest, bool do_padding);

// White space is skipped anywhere; padding is optional but, when present,
// complete. On bad input (a NUL byte included) returns false with `*dest`
// empty.
bool Base64Unescape(const char* src, int szsrc, std::string* dest);
bool WebSafeBase64Unescape(const char* src, int szsrc, std::string* dest);

}  // namespace googleapis::strings
