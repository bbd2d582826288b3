/*
 * Turns the proxy server type and the scheme bit set into text and back. Type names come from the
 * schema's enum table with their first character cut off, while the schemes are two fixed bits.
 * The Read functions strip quotes, call a converter and store the number only if err is empty; the
 * Write functions go the other way. The converters called by the Read functions clear err first,
 * since an empty err is the sole sign of success there.
 */
#include "quelby/server/data/proxy_servers.h"

#include <cstdint>

namespace quelby::server::data {
namespace {

// Drops every quote at either end, not one matched pair, and decodes no escapes. The result points
// into raw's storage, so it must not outlive it.
std::string_view StripQuotes(std::string_view raw) {
  while (!raw.empty() && raw.front() == '"') raw.remove_prefix(1);
  while (!raw.empty() && raw.back() == '"') raw.remove_suffix(1);
  return raw;
}

// Independent of the locale; bytes outside A to Z pass unchanged, including those of multi-byte
// characters.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// strings.EqualFold against a type text: of the non-ASCII runes only the
// long s and the Kelvin sign fold to ASCII letters, and no type text holds
// an s or a k, so ASCII folding gives the same answer.
bool EqualFoldToAscii(std::string_view s, std::string_view ascii) {
  // Equal lengths also keep the index into ascii in range below.
  if (s.size() != ascii.size()) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (LowerAscii(s[i]) != LowerAscii(ascii[i])) return false;
  return true;
}

const record::EnumInfo& TypeInfo() { return EnumInfoFor(ProxyServerType{}); }

}  // namespace

std::vector<std::string> GetAllProxyServerTypeStrs() {
  std::vector<std::string> out;
  // The cut turns "kCloudTiering" into "CloudTiering"; ConvertStringToProxyServerType puts the "k"
  // back before its lookup.
  for (const auto& [name, num] : TypeInfo().values) out.push_back(name.substr(1));
  return out;
}

const std::vector<std::string>& KAllProxyServerTypeStrs() {
  static const std::vector<std::string> strs = GetAllProxyServerTypeStrs();
  return strs;
}

// Returns the table's spelling, not the caller's, because ConvertStringToProxyServerType needs the
// exact name for its lookup.
std::string SanitizeProxyTypeStr(std::string_view s, bool* found) {
  for (const std::string& t : KAllProxyServerTypeStrs()) {
    if (EqualFoldToAscii(s, t)) {
      *found = true;
      return t;
    }
  }
  *found = false;
  return "";
}

// Traced for "cloudtiering": the canonical text is "CloudTiering", the lookup uses "kCloudTiering"
// and the result is 5. On a miss only err tells the failure, not the 0.
ProxyServerType ConvertStringToProxyServerType(std::string_view s, std::string* err) {
  err->clear();
  bool found = false;
  std::string canonical = SanitizeProxyTypeStr(s, &found);
  if (found) {
    if (auto v = TypeInfo().ValueOf("k" + canonical)) return static_cast<ProxyServerType>(*v);
  }
  *err = "Invalid proxy server type: " + std::string(s);
  return static_cast<ProxyServerType>(0);
}

std::string ConvertProxyServerTypeToString(ProxyServerType v, std::string* err) {
  err->clear();
  if (const std::string* n = TypeInfo().NameOf(static_cast<int64_t>(v))) return n->substr(1);
  *err = "Invalid proxy server type code: " + std::to_string(static_cast<int32_t>(v));
  return "";
}

// Code 3 gives "http" and "https", and 0 gives an empty list with success. On failure out keeps
// its old content, as the texts are collected in a local list first.
bool ConvertProxyServerSchemesToStrings(ProxyServerSchemes v, std::vector<std::string>* out, std::string* err) {
  const int32_t bits = static_cast<int32_t>(v);
  std::vector<std::string> texts;
  if (bits & 1) texts.push_back("http");
  if (bits & 2) texts.push_back("https");
  // The mask covers every bit but the lowest two, the sign bit included, so 4, 5 and negative
  // codes fail.
  if (bits & ~3) {
    *err = "Invalid proxy server scheme code: " + std::to_string(bits);
    return false;
  }
  err->clear();
  *out = std::move(texts);
  return true;
}

// Bits are joined with OR, so order and repeats don't matter: "http", "HTTPS", "http" gives 3. An
// empty list gives 0 without an error.
ProxyServerSchemes ConvertStringsToProxyServerSchemes(const std::vector<std::string>& texts, std::string* err) {
  err->clear();
  int32_t bits = 0;
  for (const std::string& t : texts) {
    std::string lower;
    for (char c : t) lower += LowerAscii(c);
    if (lower == "http") {
      bits |= 1;
    } else if (lower == "https") {
      bits |= 2;
    } else {
      *err = "Invalid proxy server schemes: " + t;
      return static_cast<ProxyServerSchemes>(0);
    }
  }
  return static_cast<ProxyServerSchemes>(bits);
}

std::string String(ProxyServerSchemes v) {
  std::vector<std::string> texts;
  std::string err;
  if (!ConvertProxyServerSchemesToStrings(v, &texts, &err)) return "";
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) out += (i ? "," : "") + texts[i];
  return out;
}

bool ReadProxyServerType(std::string_view raw, int64_t* v, std::string* err) {
  ProxyServerType t = ConvertStringToProxyServerType(StripQuotes(raw), err);
  if (!err->empty()) return false;
  *v = static_cast<int64_t>(t);
  return true;
}

// On failure name is overwritten with an empty string.
bool WriteProxyServerType(int64_t v, std::string* name, std::string* err) {
  *name = ConvertProxyServerTypeToString(static_cast<ProxyServerType>(v), err);
  return err->empty();
}

// For "http,https" the comma at 4 ends the first piece and start becomes 5. Spaces are kept and
// empty pieces count, so "http, https" and "http," both fail in the converter.
bool ReadProxyServerSchemes(std::string_view raw, int64_t* v, std::string* err) {
  std::vector<std::string> pieces;
  std::string_view text = StripQuotes(raw);
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    pieces.emplace_back(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  ProxyServerSchemes s = ConvertStringsToProxyServerSchemes(pieces, err);
  if (!err->empty()) return false;
  *v = static_cast<int64_t>(s);
  return true;
}

bool WriteProxyServerSchemes(int64_t v, std::string* name, std::string* err) {
  std::vector<std::string> texts;
  // This first conversion is made for its error, which String drops; on failure name stays as it
  // was.
  if (!ConvertProxyServerSchemesToStrings(static_cast<ProxyServerSchemes>(v), &texts, err)) return false;
  *name = String(static_cast<ProxyServerSchemes>(v));
  return true;
}

}  // namespace quelby::server::data
