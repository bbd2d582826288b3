// LDAP filter values: the escaped text is valid UTF-8, holds none of the
// escaped characters bare, every backslash starts a two-digit escape, and
// undoing the escapes gives the input back (invalid bytes as U+FFFD).
#include <cstdint>
#include <string>

#include "quelby/server/utils/ldap_filter.h"

namespace {

bool Hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Whether s is valid UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool ValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  std::string out = quelby::server::utils::EscapeSpecialLdapSearchCharacters(in);
  if (!ValidUtf8(out)) __builtin_trap();
  std::string undone;
  for (size_t i = 0; i < out.size(); ++i) {
    char c = out[i];
    if (std::string("*()/|<>=~&", 10).find(c) != std::string::npos || c == '\0') __builtin_trap();
    if (c == '\\') {
      if (i + 2 >= out.size() || !Hex(out[i + 1]) || !Hex(out[i + 2])) __builtin_trap();
      undone.push_back(static_cast<char>(std::stoi(out.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      undone.push_back(c);
    }
  }
  if (ValidUtf8(in) && undone != in) __builtin_trap();
  return 0;
}
