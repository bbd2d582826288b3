// Reading what a cloud service answered: one field of an XML or JSON body,
// and the offsets of Range and Content-Range headers. Stateless; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "util/net/curl/curl_http_rpc.h"

namespace tarvex::ostrel::vault::util {

// The text of the first child element of the root named 'field_name'. False
// (and '*field_value' unchanged) without a body, for a body that is no XML
// or without such a child.
bool ParseXmlFieldFromResponse(const ::tarvex::util::net::CurlHttpRpc::Response& response,
                               const std::string& field_name, std::string* field_value);

// The member 'field_name' of the body's "error" object as text (null as "").
bool ParseJsonFieldFromResponse(const ::tarvex::util::net::CurlHttpRpc::Response& response,
                                const std::string& field_name, std::string* field_value);

// The last byte offset of "bytes=0-1023" (1023). Headers come from peers: a
// header of another form is logged and gives -1.
int64_t GetEndingOffsetFromRangeHeader(const std::string& range_header);

// (1023, 4096) of "bytes 0-1023/4096"; (-1, -1), logged, for a header of
// another form, a negative offset or a total size below 1.
std::pair<int64_t, int64_t> GetEndingOffsetAndTotalSizeFromContentRangeHeader(
    const std::string& content_range_header);

}  // namespace tarvex::ostrel::vault::util
