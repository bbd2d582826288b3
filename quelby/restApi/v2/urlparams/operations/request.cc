#include "quelby/restApi/v2/urlparams/operations/request.h"

#include <strings.h>

namespace quelby::restApi::v2::urlparams::operations {

std::vector<std::string> Request::HeaderValues(const std::string& name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers)
    if (k.size() == name.size() && ::strncasecmp(k.data(), name.data(), k.size()) == 0) out.push_back(v);
  return out;
}

bool QueryUnescape(const std::string& in, std::string* out) {
  auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '+') {
      out->push_back(' ');
    } else if (c == '%') {
      if (i + 2 >= in.size()) return false;
      int h = hex(in[i + 1]), l = hex(in[i + 2]);
      if (h < 0 || l < 0) return false;
      out->push_back(static_cast<char>(h * 16 + l));
      i += 2;
    } else {
      out->push_back(c);
    }
  }
  return true;
}

std::map<std::string, std::vector<std::string>> ParseQuery(const std::string& query) {
  std::map<std::string, std::vector<std::string>> out;
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find_first_of("&;", start);
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(start, end - start);
    start = end + 1;
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string key, value;
    if (!QueryUnescape(pair.substr(0, eq), &key)) continue;
    if (eq != std::string::npos && !QueryUnescape(pair.substr(eq + 1), &value)) continue;
    out[key].push_back(value);
  }
  return out;
}

}  // namespace quelby::restApi::v2::urlparams::operations
