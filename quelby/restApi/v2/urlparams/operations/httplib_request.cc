#include "quelby/restApi/v2/urlparams/operations/httplib_request.h"

#include <cstdlib>

namespace quelby::restApi::v2::urlparams::operations {

Request FromHttplib(const httplib::Request& r) {
  Request q;
  for (const auto& [k, v] : r.headers) q.headers.emplace_back(k, v);
  size_t mark = r.target.find('?');
  if (mark != std::string::npos) q.raw_query = r.target.substr(mark + 1);
  for (const std::string& v : q.HeaderValues("Content-Length")) q.content_length = std::atoll(v.c_str());
  for (const std::string& v : q.HeaderValues("Transfer-Encoding")) {
    size_t start = 0;
    for (;;) {
      size_t end = v.find(',', start);
      std::string e = v.substr(start, end == std::string::npos ? std::string::npos : end - start);
      size_t b = e.find_first_not_of(' ');
      if (b != std::string::npos) q.transfer_encodings.push_back(e.substr(b, e.find_last_not_of(' ') - b + 1));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  q.body = r.body;
  return q;
}

}  // namespace quelby::restApi::v2::urlparams::operations
