#include "util/utils/net_util.h"

#include <arpa/inet.h>

#include <cstring>

#include "glog/glog.h"
#include "util/goflag/flag_table.h"
#include "util/utils/exec_util.h"
#include "util/utils/string_util.h"

namespace util::utils {
namespace {

struct NetFlags {
  int64_t* ping_timeout_secs;
  int64_t* max_host_label_len;
};

constexpr goflag::FlagDef kNetFlags[] = {
    {"ping_timeout_secs", goflag::FlagType::kInt, "5", "Time to wait for ping response"},
    {"max_host_label_len", goflag::FlagType::kInt, "63", "Maximum length of host label"},
    {"max_user_name_len", goflag::FlagType::kInt, "32", "Maximum length of user name"},
    {"memory_usage_checker_rss_limit_mb", goflag::FlagType::kUint64, "2048",
     "The resident memory size limit to enforce, in MB."},
    {"skip_memory_usage_check", goflag::FlagType::kBool, "false", "Whether to skip memory check or not"},
    {"default_nfs_command_timeout_secs", goflag::FlagType::kInt, "180", "Default timeout for NFS related commands."},
    {"nfs_mount_protocol_ver_option_value", goflag::FlagType::kString, "3",
     "protocol version option value for NFS mount."},
    {"nfs_mount_rsize_option_value", goflag::FlagType::kInt, "1048576", "rsize option value for NFS mount."},
    {"nfs_mount_wsize_option_value", goflag::FlagType::kInt, "1048576", "wsize option value for NFS mount."},
    {"nfs_mount_proto_option_value", goflag::FlagType::kString, "tcp", "proto option value for NFS mount."},
    {"nfs_mount_timeo_option_value", goflag::FlagType::kInt, "300", "timeo option value for NFS mount."},
    {"nfs_mount_retrans_option_value", goflag::FlagType::kInt, "2", "retrans option value for NFS mount."},
    {"nfs_mount_mountproto_option_value", goflag::FlagType::kString, "tcp", "mountproto option value for NFS mount."},
    {"default_nfs_export_rules", goflag::FlagType::kString, "-rw,no_root_squash", "Default NFS export rules."},
};

// The flags this file reads, made on first use.
NetFlags& Flags() {
  static NetFlags* f = [] {
    goflag::RegisterFlagTable(kNetFlags);
    auto* x = new NetFlags;
    x->ping_timeout_secs = &goflag::MustVar<int64_t>("ping_timeout_secs");
    x->max_host_label_len = &goflag::MustVar<int64_t>("max_host_label_len");
    return x;
  }();
  return *f;
}

const bool kRegistered = (RegisterNetFlags(), true);

constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

std::string Dotted(const uint8_t* b) {
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

std::string Nl(std::string s) { return s + "\n"; }

std::string ParseIntError(std::string_view s) {
  return "strconv.ParseInt: parsing \"" + std::string(s) + "\": invalid syntax";
}

bool ParseDecimal32(std::string_view s, int32_t* out) {
  if (s.empty()) return false;
  size_t i = 0;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    if (v > (int64_t{1} << 31)) return false;
  }
  v = neg ? -v : v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

std::vector<uint8_t> MaskBytes(int bits, int len) {
  std::vector<uint8_t> m(len, 0);
  for (int i = 0; i < bits; ++i) m[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  return m;
}

}  // namespace

void RegisterNetFlags() { goflag::RegisterFlagTable(kNetFlags); }

std::optional<IP> ParseIP(std::string_view s) {
  std::string t(s);
  IP ip;
  in_addr a4;
  if (t.find(':') == std::string::npos) {
    if (::inet_pton(AF_INET, t.c_str(), &a4) != 1) return std::nullopt;
    std::memcpy(ip.b.data(), kMapped, 12);
    std::memcpy(ip.b.data() + 12, &a4, 4);
    ip.v4 = true;
    return ip;
  }
  in6_addr a6;
  if (::inet_pton(AF_INET6, t.c_str(), &a6) != 1) return std::nullopt;
  std::memcpy(ip.b.data(), &a6, 16);
  ip.v4 = std::memcmp(ip.b.data(), kMapped, 12) == 0;
  return ip;
}

std::string IP::String() const {
  if (v4) return Dotted(b.data() + 12);
  uint16_t g[8];
  for (int i = 0; i < 8; ++i) g[i] = static_cast<uint16_t>(b[2 * i] << 8 | b[2 * i + 1]);
  int best = -1, best_len = 0;
  for (int i = 0; i < 8;) {
    if (g[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && g[j] == 0) ++j;
    if (j - i >= 2 && j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out;
  char buf[8];
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      out += "::";
      i += best_len - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    std::snprintf(buf, sizeof buf, "%x", g[i]);
    out += buf;
  }
  return out;
}

bool IP::IsGlobalUnicast() const {
  if (v4) {
    const uint8_t* a = b.data() + 12;
    if (a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0) return false;
    if (a[0] == 127) return false;
    if ((a[0] & 0xf0) == 224) return false;
    if (a[0] == 169 && a[1] == 254) return false;
    if (a[0] == 255 && a[1] == 255 && a[2] == 255 && a[3] == 255) return false;
    return true;
  }
  static const uint8_t zero[16] = {};
  if (std::memcmp(b.data(), zero, 16) == 0) return false;
  uint8_t one[16] = {};
  one[15] = 1;
  if (std::memcmp(b.data(), one, 16) == 0) return false;
  if (b[0] == 0xff) return false;
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return false;
  return true;
}

bool Subnet::Contains(const IP& a) const {
  if (a.v4 != ip.v4) return false;
  int off = ip.v4 ? 12 : 0;
  std::vector<uint8_t> m = MaskBytes(prefix, ip.v4 ? 4 : 16);
  for (size_t i = 0; i < m.size(); ++i)
    if ((a.b[off + i] & m[i]) != ip.b[off + i]) return false;
  return true;
}

std::string Subnet::String() const { return ip.String() + "/" + std::to_string(prefix); }

Result<Subnet> ParseCIDR(std::string_view s) {
  Error bad = Error::New("invalid CIDR address: " + std::string(s));
  auto slash = s.find('/');
  if (slash == std::string_view::npos) return {Subnet(), bad};
  auto ip = ParseIP(s.substr(0, slash));
  std::string_view ps = s.substr(slash + 1);
  int width = ip && ip->v4 && s.substr(0, slash).find(':') == std::string_view::npos ? 32 : 128;
  if (!ip || ps.empty() || ps.size() > 3) return {Subnet(), bad};
  int p = 0;
  for (char c : ps) {
    if (c < '0' || c > '9') return {Subnet(), bad};
    p = p * 10 + (c - '0');
  }
  if (p > width) return {Subnet(), bad};
  if (width == 128 && ip->v4) {
    // An IPv6-written mapped address counts its prefix over 128 bits.
    if (p < 96) return {Subnet(), bad};
    p -= 96;
  }
  Subnet n;
  n.ip = *ip;
  n.prefix = p;
  int off = ip->v4 ? 12 : 0;
  std::vector<uint8_t> m = MaskBytes(p, ip->v4 ? 4 : 16);
  for (size_t i = 0; i < m.size(); ++i) n.ip.b[off + i] &= m[i];
  return {n, Error()};
}

bool IsIPv4(std::string_view s) {
  auto ip = ParseIP(s);
  return ip && ip->v4;
}

bool IsIPv6(std::string_view s) {
  if (s.find('/') != std::string_view::npos) {
    auto [n, err] = ParseCIDR(s);
    if (err) return false;
    return !n.ip.v4;
  }
  auto ip = ParseIP(s);
  return ip && !ip->v4;
}

Result<IP> ValidateIP(std::string_view ip, std::string_view desc) {
  glog::V(2).Info("Validating IP address ", std::string(desc), " ", std::string(ip));
  auto p = ParseIP(ip);
  if (p && p->IsGlobalUnicast()) return {*p, Error()};
  std::string msg = Nl(std::string(desc) + " IP address is invalid: " + std::string(ip));
  glog::V(2).Info(msg);
  return {IP(), Error::New(msg)};
}

Result<int32_t> ValidateIpv4MaskAndComputeCidr(std::string_view mask, std::string_view desc) {
  glog::V(2).Info("Validating IP V4 network mask ", std::string(desc), " ", std::string(mask));
  if (mask != "255.255.255.255") {
    if (auto [ip, err] = ValidateIP(mask, std::string(desc) + " mask"); err) return {0, err};
  }
  Error bad = Error::New(Nl(std::string(desc) + " mask is invalid:  " + std::string(mask)));
  auto parts = Split(mask, ".", false, false);
  if (parts.size() != 4) {
    glog::Info(bad.Message());
    return {0, bad};
  }
  uint32_t v = 0;
  for (const auto& p : parts) {
    int n = 0;
    for (char c : p) n = n * 10 + (c - '0');
    v = (v << 8) | static_cast<uint8_t>(n);
  }
  int ones = 0;
  while (ones < 32 && (v & (0x80000000u >> ones))) ++ones;
  uint32_t contiguous = ones == 0 ? 0 : ~uint32_t{0} << (32 - ones);
  if (ones < 1 || v != contiguous) {
    glog::Info(bad.Message());
    return {0, bad};
  }
  return {ones, Error()};
}

Result<SubnetInfo> ValidateSubnet(std::string_view ip, std::string_view mask, std::string_view desc) {
  glog::V(2).Info("Validating subnet address ", std::string(desc), " ", std::string(ip), " ", std::string(mask));
  auto [addr, err] = ValidateIP(ip, desc);
  if (err) return {SubnetInfo(), err};
  int32_t prefix;
  if (!ParseDecimal32(mask, &prefix)) {
    if (!addr.v4) {
      return {SubnetInfo(), Error::New(Nl(std::string(desc) + " mask " + std::string(mask) + " is invalid: " +
                                          ParseIntError(mask)))};
    }
    auto [p, merr] = ValidateIpv4MaskAndComputeCidr(mask, desc);
    if (merr) return {SubnetInfo(), merr};
    prefix = p;
  }
  std::string text = std::string(ip) + "/" + std::to_string(prefix);
  auto [net, perr] = ParseCIDR(text);
  if (perr) return {SubnetInfo(), Error::New(Nl(std::string(desc) + " is invalid: " + perr.Message()))};
  SubnetInfo info;
  info.subnet = net;
  info.prefix = prefix;
  if (net.ip.v4) {
    auto m = MaskBytes(net.prefix, 4);
    info.mask = Dotted(m.data());
  }
  return {info, Error()};
}

Result<std::pair<std::string, std::string>> SplitSubnetCIDR(std::string_view subnet) {
  auto parts = Split(subnet, "/", false, false);
  if (parts.size() != 2) {
    std::string msg = "Invalid subnet " + std::string(subnet) + ".\n";
    glog::Info(msg);
    return {{}, Error::New(msg)};
  }
  return {{parts[0], parts[1]}, Error()};
}

Result<IP> IsIpInSubnet(std::string_view ip, std::string_view subnetIp, int32_t prefix, std::string_view desc) {
  glog::Infof("Checking whether IP %s in subnet %s, cidr %d, descripion %s", std::string(ip), std::string(subnetIp),
              prefix, std::string(desc));
  auto [addr, err] = ValidateIP(ip, desc);
  if (err) return {IP(), err};
  auto [net, perr] = ParseCIDR(std::string(subnetIp) + "/" + std::to_string(prefix));
  if (!perr && net.Contains(addr)) return {addr, Error()};
  std::string msg = Nl(std::string(desc) + " IP address " + addr.String() + " is not in " + std::string(desc) +
                       " subnet " + (perr ? std::string(subnetIp) + "/" + std::to_string(prefix) : net.String()));
  glog::Info(msg);
  return {IP(), Error::New(msg)};
}

Result<bool> ContainsDuplicateIPs(const std::vector<std::string>& ips) {
  std::vector<IP> seen;
  for (const auto& s : ips) {
    auto ip = ParseIP(s);
    if (!ip) return {false, Error::New("Invalid IP specified.")};
    for (const auto& e : seen)
      if (e == *ip) return {true, Error()};
    seen.push_back(*ip);
  }
  return {false, Error()};
}

Result<std::vector<uint8_t>> ValidateAndGetNetmask(int32_t bits, std::string_view maskIp4, bool isIp6) {
  if (isIp6) {
    if (bits >= 0 && bits <= 128) return {MaskBytes(bits, 16), Error()};
    return {{}, Error::New("Subnet mask bits should be between 0 and 128 for an IPv6 address")};
  }
  if (bits == 0 && maskIp4.empty())
    return {{}, Error::New("Either subnet mask bits or subnet mask IP4 must be specified")};
  if (bits >= 1 && !maskIp4.empty())
    return {{}, Error::New(Nl("Subnet mask bits " + std::to_string(bits) + " and subnet mask IP4 " +
                              std::string(maskIp4) + " cannot be specified at the same time"))};
  if (!maskIp4.empty()) {
    auto [p, err] = ValidateIpv4MaskAndComputeCidr(maskIp4, "validating maskIp4");
    if (err) {
      auto ip = ParseIP(maskIp4);
      if (ip && ip->v4) return {std::vector<uint8_t>(ip->b.begin() + 12, ip->b.end()), Error()};
      return {{}, Error::New(Nl("Subnet mask IP4  " + std::string(maskIp4) + " is invalid"))};
    }
    bits = p;
  }
  if (bits >= 1 && bits <= 32) return {MaskBytes(bits, 4), Error()};
  return {{}, Error::New("Subnet mask bits should be between 0 and 32 for an IPv4 address")};
}

std::string GetNetmaskIp4String(int32_t bits) {
  auto [m, err] = ValidateAndGetNetmask(bits, "", false);
  if (err) return "";
  return Dotted(m.data());
}

Result<std::string> GetNetMaskFromMaskBits(uint32_t bits, bool ipv6) {
  if (ipv6) {
    if (bits > 128) return {"", Error::New("IPv6 net mask bits should be between 0 and 128.")};
    return {std::to_string(bits), Error()};
  }
  if (bits > 32) return {"", Error::New("IPv4 net mask bits should be between 0 and 32.")};
  auto m = MaskBytes(static_cast<int>(bits), 4);
  return {Dotted(m.data()), Error()};
}

Result<std::string> GetNetMaskFromIPAndMaskBits(std::string_view ip, uint32_t bits) {
  return GetNetMaskFromMaskBits(bits, IsIPv6(ip));
}

Error IsHostLabelValid(std::string_view metaName, std::string_view label) {
  const int64_t limit = *Flags().max_host_label_len;
  if (label.empty() || static_cast<int64_t>(label.size()) > limit) {
    std::string msg = glog::Sprintf("Invalid %s, %s execeeds max length %d.", std::string(metaName),
                                    std::string(label), limit);
    glog::Warning(msg);
    return Error::New(msg);
  }
  auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  bool ok = alnum(label.front()) && alnum(label.back());
  for (char c : label) ok = ok && (alnum(c) || c == '_' || c == '-');
  if (!ok) {
    std::string msg = glog::Sprintf(
        "Invalid %s. Use alphanumeric and hyphen only. Cannot start or end with a hyphen. Given %s",
        std::string(metaName), std::string(label));
    glog::Warning(msg);
    return Error::New(msg);
  }
  return Error();
}

bool IsHostNameValid(std::string_view name) {
  for (const auto& label : Split(name, ".", false, false))
    if (IsHostLabelValid("host name", label)) return false;
  return true;
}

std::string CanonicalizeIp(std::string_view ip) {
  auto p = ParseIP(ip);
  return p ? p->String() : "<nil>";
}

void CanonicalizeIpAddress(std::string* ref) {
  if (!ref || ref->empty()) return;
  auto parts = Split(*ref, "/", false, false);
  auto ip = ParseIP(parts[0]);
  if (!ip) return;
  parts[0] = ip->String();
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  *ref = out;
}

void CanonicalizeIpAddresses(std::vector<std::string>* list) {
  for (auto& s : *list) CanonicalizeIpAddress(&s);
}

std::string UrlHost(std::string_view host) {
  auto ip = ParseIP(host);
  if (!ip) return std::string(host);
  if (ip->v4) return ip->String();
  return "[" + std::string(host) + "]";
}

Error Ping(std::string_view ip) {
  std::string c = CanonicalizeIp(ip);
  const std::string& tool = IsIPv6(c) ? Tools().ping6 : Tools().ping;
  auto [out, err] = TimedExecute(*Flags().ping_timeout_secs, tool, {"-q", "-c 2", c});
  if (!err) return Error();
  std::string msg = "IP address " + c + " is not reachable via ping";
  glog::Errorln(msg, "Error: ", err.Message());
  return Error::New(msg);
}

}  // namespace util::utils
