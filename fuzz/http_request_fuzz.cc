// Bytes from a client of the embedded HTTP server, fed to the request reader
// in two pieces.
#include <cstdint>
#include <string>

#include "open_util/net/http_connection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  tarvex::net::HttpConnection conn(-1, nullptr, /*is_server=*/true);
  tarvex::net::HttpConnection::ReadState rs(&conn);
  size_t half = bytes.size() / 2;
  rs.Feed(bytes.substr(0, half));
  rs.Feed(bytes.substr(half), /*peer_closed=*/true);
  return 0;
}
