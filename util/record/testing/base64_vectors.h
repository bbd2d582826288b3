// Base64 test vectors shared by the coder's tests and its googleapis-named
// layer's tests: RFC 4648 section 10, and bytes whose text differs between
// the standard and URL-safe alphabets.
#ifndef UTIL_RECORD_TESTING_BASE64_VECTORS_H_
#define UTIL_RECORD_TESTING_BASE64_VECTORS_H_

#include <string>

namespace record::testing {

struct Base64Vector {
  std::string plain, padded, unpadded;
};

inline const Base64Vector kBase64Vectors[] = {
    {"", "", ""},
    {"f", "Zg==", "Zg"},
    {"fo", "Zm8=", "Zm8"},
    {"foo", "Zm9v", "Zm9v"},
    {"foob", "Zm9vYg==", "Zm9vYg"},
    {"fooba", "Zm9vYmE=", "Zm9vYmE"},
    {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    {std::string("\xfb\xff\xbf", 3), "+/+/", "+/+/"},
    {std::string("\xfb\xf0", 2), "+/A=", "+/A"},
};

// The same text in the URL-safe alphabet.
inline std::string UrlSafeBase64(std::string s) {
  for (char& c : s) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return s;
}

}  // namespace record::testing

#endif  // UTIL_RECORD_TESTING_BASE64_VECTORS_H_
