/*
 * Turns endpoint text into an address and a port and prints it back. Parse does the strict work
 * for both IpTransportEndpoint's text constructor and TcpEndpoint::Create, which differ in how
 * they report failure: port 0 against a null pointer. ParseEndpoint stands apart: it only cuts the
 * text, so the port may be absent and neither half is checked.
 */
#include "open_util/net/transport_endpoint.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"

namespace tarvex::net {

bool IpTransportEndpoint::Parse(const std::string& text, Ip6Address* ip, uint16_t* port) {
  auto invalid = [&text] {
    LOG(ERROR) << "Invalid input " << text;
    return false;
  };
  if (text.empty()) return invalid();
  std::string addr, port_str;
  if (text[0] == '[') {
    size_t close = text.rfind(']');
    if (close == std::string::npos) return invalid();
    addr = text.substr(1, close - 1);
    if (close + 1 >= text.size() || text[close + 1] != ':') return invalid();
    port_str = text.substr(close + 2);
  } else {
    // The last colon splits, so an unbracketed IPv6 address keeps its own colons: "::1:80" gives
    // "::1" and "80".
    size_t colon = text.rfind(':');
    if (colon == std::string::npos) return invalid();
    addr = text.substr(0, colon);
    port_str = text.substr(colon + 1);
  }
  int32_t value = 0;
  if (!ToInteger(port_str.c_str(), &value)) return invalid();
  uint16_t p = static_cast<uint16_t>(value);
  // Printing the narrowed value back rejects what the cast would hide: 65537 wraps to 1, and "1"
  // differs from "65537". Leading zeros such as "080" fail the same way.
  if (std::to_string(p) != port_str) return invalid();
  *ip = Ip6Address();
  ip->Reset(addr);
  *port = p;
  return true;
}

IpTransportEndpoint::IpTransportEndpoint(const std::string& ip_port_str) : TransportEndpoint(0) {
  uint16_t port = 0;
  if (Parse(ip_port_str, &ip_, &port)) port_ = port;
}

std::string IpTransportEndpoint::ToString() const {
  return ip_.IpAddrStr(true) + ":" + std::to_string(port_);
}

TcpEndpoint::PtrConst TcpEndpoint::Create(const std::string& ip_port_str) {
  Ip6Address ip;
  uint16_t port = 0;
  if (!Parse(ip_port_str, &ip, &port)) return nullptr;
  return std::make_shared<const TcpEndpoint>(ip, port);
}

std::pair<std::string, std::string> ParseEndpoint(const std::string& text) {
  size_t colons = 0;
  for (char c : text) colons += c == ':';
  size_t last_colon = text.rfind(':');
  if (!text.empty() && text[0] == '[') {
    size_t close = text.rfind(']');
    if (close == std::string::npos) {
      LOG(ERROR) << "Invalid input " << text;
      return {};
    }
    std::string host = text.substr(1, close - 1);
    // Only a colon behind the bracket starts a port: in "[::1]" the last colon is at 2, before the
    // bracket at 4, so the port text is empty.
    if (last_colon != std::string::npos && close < last_colon) {
      return {host, text.substr(last_colon + 1)};
    }
    return {host, ""};
  }
  // Two or more colons without brackets are taken as a bare IPv6 address, unlike in Parse:
  // "::1:80" comes back whole, with no port.
  if (colons == 1) return {text.substr(0, last_colon), text.substr(last_colon + 1)};
  return {text, ""};
}

}  // namespace tarvex::net
