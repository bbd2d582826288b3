/*
 * Helpers for raw header text: they recognize and parse HTTP status lines, and mask the values of
 * credential headers before text is logged.
 */
#include "util/net/curl/curl_http_rpc_headers.h"

#include <glog/logging.h>

#include <algorithm>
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

// Searching backwards from position 0 can match only at the start, which makes this a prefix test.
bool IsHttpStatusHeader(const std::string& line) { return line.rfind(kHttp, 0) == 0; }

// Splits at spaces and tabs and takes the second piece, so "HTTP/1.1 200 OK" and "HTTP/2 200" both
// give 200. Trimming removes the line ending from the last piece. On failure *status is left
// untouched.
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
  // Rejects pieces that are not a number to the end, such as "20x".
  if (end == pieces[1].c_str() || *end != '\0') {
    LOG(WARNING) << "Malformed status line: " << line;
    return false;
  }
  *status = static_cast<int>(v);
  return true;
}

// Matches parts of names in any case, so "Set-Cookie" and "X-Auth-Token" both count.
bool IsCredentialHeader(std::string_view name) {
  std::string lower(name.size(), '\0');
  std::transform(name.begin(), name.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* word : {"authorization", "token", "secret", "password", "credential", "cookie"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

std::string RedactCredentialHeaderLines(std::string_view lines) {
  std::string out;
  out.reserve(lines.size());
  while (!lines.empty()) {
    size_t end = lines.find('\n');
    end = end == std::string_view::npos ? lines.size() : end + 1;
    std::string_view line = lines.substr(0, end);
    lines.remove_prefix(end);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || !IsCredentialHeader(Trim(std::string(line.substr(0, colon))))) {
      out.append(line);
      continue;
    }
    // Keeps the line ending out of the masked part: "Cookie: a=1\r\n" becomes "Cookie:
    // <redacted>\r\n", so callers can still split the result into lines.
    size_t value_end = line.size();
    while (value_end > colon + 1 && (line[value_end - 1] == '\n' || line[value_end - 1] == '\r')) {
      --value_end;
    }
    out.append(line.substr(0, colon + 1));
    out.append(" <redacted>");
    out.append(line.substr(value_end));
  }
  return out;
}

}  // namespace tarvex::util::net::curl
