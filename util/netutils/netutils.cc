#include "util/netutils/netutils.h"

#include <charconv>
#include <vector>

#include "glog/glog.h"

namespace util::netutils {
namespace {

std::vector<std::string_view> SplitPoints(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// Go's strconv.Atoi on a 64-bit platform.
bool Atoi(std::string_view s, int64_t* out) {
  if (s.empty()) return false;
  size_t i = 0;
  if (s[0] == '+' || s[0] == '-') i = 1;
  if (i == s.size()) return false;
  int64_t v = 0;
  auto r = std::from_chars(s.data() + i, s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  *out = s[0] == '-' ? -v : v;
  return true;
}

}  // namespace

std::pair<std::string, int32_t> GetIfaceNameAndVlanId(std::string_view name) {
  auto parts = SplitPoints(name);
  int64_t n = 0;
  if (parts.size() == 2) {
    if (!Atoi(parts[1], &n)) n = 0;
    return {std::string(parts[0]), static_cast<int32_t>(n)};
  }
  if (Atoi(parts[0], &n)) return {"", static_cast<int32_t>(n)};
  return {std::string(parts[0]), 0};
}

std::optional<tarvex::configs::ClusterConfigProto_InterfaceRole> ConvertInterfaceRoleToProto(
    std::string_view role) {
  if (role == "primary") return tarvex::configs::ClusterConfigProto::kInterfaceRolePrimary;
  if (role == "secondary") return tarvex::configs::ClusterConfigProto::kInterfaceRoleSecondary;
  glog::Errorf("Invalid interface role: %+v", std::string(role));
  return std::nullopt;
}

util::errors::Result<int32_t> CalculateRouteTableId(std::string_view name, int64_t id) {
  using util::errors::Error;
  if (name.find('.') != std::string_view::npos) {
    return {0, Error::New("Invalid interface name " + std::string(name) +
                          " Interface can not be VLAN interface.\n")};
  }
  auto bad = [&] {
    return Error::New("Invalid name " + std::string(name) + " Cannot convert to route table id.\n");
  };
  int64_t n = 0;
  if (name.find("bond") != std::string_view::npos) {
    std::string_view num = name.rfind("bond", 0) == 0 ? name.substr(4) : name;
    if (!Atoi(num, &n)) return {0, bad()};
    return {static_cast<int32_t>((static_cast<uint64_t>(n) + 1) * 8192 + static_cast<uint64_t>(id)), Error()};
  }
  if (name.find("lo") != std::string_view::npos) return {static_cast<int32_t>(262144 + static_cast<uint64_t>(id)), Error()};
  if (!Atoi(name, &n)) return {0, bad()};
  return {static_cast<int32_t>(static_cast<uint64_t>(n) * 8192 + static_cast<uint64_t>(id)), Error()};
}

}  // namespace util::netutils
