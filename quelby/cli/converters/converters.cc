#include "quelby/cli/converters/converters.h"

#include <cstdint>

#include "util/record/text.h"

namespace quelby::cli::converters {

using util::errors::Error;

namespace {

// One UTF-8 sequence of s at *i (invalid bytes as U+FFFD, one byte each).
uint32_t NextRune(const std::string& s, size_t* i) {
  unsigned char c = static_cast<unsigned char>(s[*i]);
  int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || *i + n > s.size()) {
    ++*i;
    return 0xFFFD;
  }
  uint32_t r = n == 1 ? c : c & (0x7F >> n);
  for (int k = 1; k < n; ++k) {
    unsigned char d = static_cast<unsigned char>(s[*i + k]);
    if ((d >> 6) != 2) {
      ++*i;
      return 0xFFFD;
    }
    r = (r << 6) | (d & 0x3F);
  }
  *i += n;
  return r;
}

void AppendRune(uint32_t r, std::string* out) {
  if (r < 0x80) {
    *out += static_cast<char>(r);
  } else if (r < 0x800) {
    *out += static_cast<char>(0xC0 | (r >> 6));
    *out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    *out += static_cast<char>(0xE0 | (r >> 12));
    *out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (r >> 18));
    *out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

// Go's case mappings, as far as a rune can become one of the ASCII letters
// the schema names are made of: the Kelvin sign and the dotted capital I
// lower to k and i; the long s and the dotless i title-case to S and I.
uint32_t Lower(uint32_t r) {
  if (r >= 'A' && r <= 'Z') return r + 32;
  if (r == 0x212A) return 'k';
  if (r == 0x130) return 'i';
  return r;
}
uint32_t Title(uint32_t r) {
  if (r >= 'a' && r <= 'z') return r - 32;
  if (r == 0x17F) return 'S';
  if (r == 0x131) return 'I';
  return r;
}

// A word starts at the beginning and after a blank or an ASCII character
// that is neither a letter, a digit nor an underscore.
bool Separates(uint32_t r) {
  if (r < 0x80) return !((r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9') || r == '_');
  return r == 0x85 || r == 0xA0 || r == 0x1680 || (r >= 0x2000 && r <= 0x200A) || r == 0x2028 || r == 0x2029 ||
         r == 0x202F || r == 0x205F || r == 0x3000;
}

// "k" and the text with the first letter of every word upper-cased (and,
// with lower, every other letter lower-cased first).
std::string SchemaName(const std::string& s, bool lower) {
  std::string out = "k";
  bool start = true;
  for (size_t i = 0; i < s.size();) {
    uint32_t r = NextRune(s, &i);
    if (lower) r = Lower(r);
    AppendRune(start ? Title(r) : r, &out);
    start = Separates(r);
  }
  return out;
}

template <class E>
std::optional<E> FromDisplay(const std::string& s, bool lower) {
  if (s.empty()) return std::nullopt;
  auto v = EnumInfoFor(E{}).ValueOf(SchemaName(s, lower));
  if (!v) return std::nullopt;
  return static_cast<E>(*v);
}

// The schema name without a leading "k"; null for a value without a name.
template <class E>
const std::string* DisplayName(E v, std::string* out) {
  const std::string* n = EnumInfoFor(E{}).NameOf(static_cast<int64_t>(v));
  if (!n) return nullptr;
  *out = !n->empty() && (*n)[0] == 'k' ? n->substr(1) : *n;
  return out;
}

}  // namespace

std::optional<AuthType> DisplayStringToAuthType(const std::string& s) { return FromDisplay<AuthType>(s, true); }

std::optional<ProtocolAccessLevel> DisplayStringToProtocolAccessLevel(const std::string& s) {
  return FromDisplay<ProtocolAccessLevel>(s, false);
}

std::pair<std::string, Error> AuthTypeToDisplayString(std::optional<AuthType> t) {
  if (!t) return {"", Error::New("Auth type nil")};
  std::string name;
  if (!DisplayName(*t, &name))
    return {"", Error::New(record::GoSprintf("Unknown auth type %d", {static_cast<int64_t>(*t)}))};
  return {name, Error()};
}

std::pair<std::string, Error> SecurityModeToDisplayString(std::optional<SecurityMode> m) {
  if (!m) return {"", Error::New("Security mode nil")};
  std::string name;
  if (!DisplayName(*m, &name))
    return {"", Error::New(record::GoSprintf("Unknown security mode %d", {static_cast<int64_t>(*m)}))};
  return {name, Error()};
}

std::pair<std::string, Error> ProtocolAccessLevelToDisplayString(std::optional<ProtocolAccessLevel> l) {
  if (!l) return {"", Error::New("Protocol access level nil")};
  std::string name;
  if (!DisplayName(*l, &name))
    return {"", Error::New(record::GoSprintf("Unknown protocol access level %d", {static_cast<int64_t>(*l)}))};
  return {name, Error()};
}

}  // namespace quelby::cli::converters
