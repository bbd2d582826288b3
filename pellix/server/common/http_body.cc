#include "pellix/server/common/http_body.h"

#include <string>

#include "util/record/json.h"

namespace pellix::server::common {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The end of the JSON value that starts at i: nested brackets are counted
// and strings skipped; a scalar runs to the first byte that cannot belong to
// it. False when the input ends first (a scalar that reaches the end counts
// as ended, as a stream decoder sees it at end of input).
bool ValueEnd(std::string_view s, size_t i, size_t* end) {
  auto skip_string = [&](size_t j, size_t* after) {
    for (++j; j < s.size(); ++j) {
      if (s[j] == '\\') {
        ++j;
      } else if (s[j] == '"') {
        *after = j + 1;
        return true;
      }
    }
    return false;
  };
  char c = s[i];
  if (c == '"') return skip_string(i, end);
  if (c != '{' && c != '[') {
    size_t j = i;
    while (j < s.size() && !IsBlank(s[j]) && s[j] != ',' && s[j] != '{' && s[j] != '}' && s[j] != '[' &&
           s[j] != ']' && s[j] != '"' && s[j] != ':')
      ++j;
    *end = j == i ? i + 1 : j;
    return true;
  }
  size_t depth = 0;
  for (size_t j = i; j < s.size(); ++j) {
    char d = s[j];
    if (d == '"') {
      size_t after = 0;
      if (!skip_string(j, &after)) return false;
      j = after - 1;
    } else if (d == '{' || d == '[') {
      ++depth;
    } else if (d == '}' || d == ']') {
      if (--depth == 0) {
        *end = j + 1;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

util::errors::Error UnmarshalHttpBody(std::string_view body, const record::TypeInfo& type, void* rec) {
  size_t i = 0;
  while (i < body.size() && IsBlank(body[i])) ++i;
  if (i == body.size()) return util::errors::Error::New("EOF");
  size_t end = body.size();
  if (!ValueEnd(body, i, &end)) end = body.size();
  std::string err;
  std::string_view value = body.substr(i, end - i);
  if (record::DecodeJson(value, type, rec, &err)) return {};
  // A value the body ends inside: the stream decoder's own error.
  record::JsonDoc doc;
  if (!doc.Parse(value, nullptr) && doc.cut_short()) err = "unexpected EOF";
  return util::errors::Error::New(err);
}

}  // namespace pellix::server::common
