/*
 * Builds two kinds of text for LDAP searches: a base DN from a dotted domain, and a value with its
 * special characters escaped. Escaping walks the input one decoded character at a time, and what
 * is not special is encoded again as UTF-8. Bytes that are not valid UTF-8 therefore come out as
 * U+FFFD instead of passing through.
 */
#include "quelby/server/utils/ldap_filter.h"

namespace quelby::server::utils {
namespace {

// Decodes one UTF-8 character at s[i]; an invalid sequence is U+FFFD of
// length 1.
char32_t DecodeRune(const std::string& s, size_t i, size_t* width) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  *width = 1;
  if (c < 0x80) return c;
  size_t n = 0;
  char32_t cp = 0, min = 0;
  // The lead byte's top bits give the length n, and min is the smallest code point that needs that
  // length. C3 A9 gives 3 << 6 | 0x29 = 0xE9.
  if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0xFFFD;
  }
  // A sequence cut off by the end of the text stops here, before the loop could index past it.
  if (i + n > s.size()) return 0xFFFD;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Refuses overlong forms, surrogates and values beyond Unicode. The width is still 1, so
  // decoding resumes at the next byte: C0 AF, an overlong slash, becomes two U+FFFD.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  *width = n;
  return cp;
}

void AppendUtf8(std::string* out, char32_t cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::string getAdBaseDN(const std::string& domain) {
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t dot = domain.find('.', pos);
    out += "dc=" + domain.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos) + ",";
    if (dot == std::string::npos) break;
    pos = dot + 1;
  }
  // The loop runs at least once, even for an empty domain, so there is always a trailing comma to
  // remove: "a.b" has become "dc=a,dc=b,".
  out.pop_back();
  return out;
}

// Goes over the input once and never rescans the output, so the backslashes it adds are not
// escaped again: "a*b" becomes "a\2ab".
std::string EscapeSpecialLdapSearchCharacters(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t w = 1;
    char32_t cp = DecodeRune(text, i, &w);
    i += w;
    switch (cp) {
      case U'*': out += "\\2a"; break;
      case U'(': out += "\\28"; break;
      case U')': out += "\\29"; break;
      case U'\\': out += "\\5c"; break;
      case U'/': out += "\\2f"; break;
      case U'|': out += "\\7c"; break;
      case U'<': out += "\\3c"; break;
      case U'>': out += "\\3e"; break;
      case U'=': out += "\\3d"; break;
      case U'~': out += "\\7e"; break;
      case U'&': out += "\\26"; break;
      case U'\0': out += "\\00"; break;  // RFC 4515 asks for NUL too
      default: AppendUtf8(&out, cp);
    }
  }
  return out;
}

}  // namespace quelby::server::utils
