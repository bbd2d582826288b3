#include "util/net/curl/curl_http_rpc_headers.h"

#include <glog/logging.h>

#include <cctype>
#include <cstdlib>
#include <vector>

namespace tarvex::util::net::curl {

const char kHttp[] = "HTTP/";

namespace {
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}
}  // namespace

bool IsHttpStatusHeader(const std::string& line) { return line.rfind(kHttp, 0) == 0; }

bool ExtractHttpStatus(const std::string& line, int* status) {
  std::vector<std::string> pieces;
  std::string cur;
  for (char c : line) {
    if (c == ' ' || c == '\t') {
      if (!Trim(cur).empty()) pieces.push_back(Trim(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!Trim(cur).empty()) pieces.push_back(Trim(cur));
  if (pieces.size() < 2 || pieces[1].size() != 3) {
    LOG(WARNING) << "Malformed status line: " << line;
    return false;
  }
  char* end = nullptr;
  const long v = std::strtol(pieces[1].c_str(), &end, 10);
  if (end == pieces[1].c_str() || *end != '\0') {
    LOG(WARNING) << "Malformed status line: " << line;
    return false;
  }
  *status = static_cast<int>(v);
  return true;
}

}  // namespace tarvex::util::net::curl
