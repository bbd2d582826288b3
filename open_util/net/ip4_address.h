// IPv4 addresses and their text form.
#pragma once

#include <cstdint>
#include <string>

namespace tarvex::net {

// An IPv4 address in network byte order with its text form.
class Ip4Address {
 public:
  explicit Ip4Address(uint32_t addr = 0) { Reset(addr); }
  // Reset's result is dropped here: text that does not parse leaves addr_ at 0 and str_ empty.
  explicit Ip4Address(const std::string& ip4_addr_str) { Reset(ip4_addr_str); }
  explicit Ip4Address(const char* ip4_addr_str) { Reset(std::string(ip4_addr_str)); }

  void Reset(uint32_t addr);
  bool Reset(std::string ip4_addr_str);
  void Reset(Ip4Address other) { *this = std::move(other); }

  static bool IsValidIp4Address(const std::string& text);

  bool IsLoopbackAddress() const;
  bool IsEqual(const Ip4Address& other, const Ip4Address& netmask) const;
  bool IsEqual(const std::string& other, const std::string& netmask) const;
  bool IsEqual(const Ip4Address& other, int prefix) const;
  bool IsEqual(const std::string& other, int prefix) const;

  // Orders by numeric value.
  struct EqualComparator {
    bool operator()(const Ip4Address& a, const Ip4Address& b) const;
  };

  static std::string GetSubnetIp(const std::string& addr, int prefix);
  static std::string GetCIDRIp(const std::string& addr, const std::string& netmask);

  // Network byte order; apply ntohl before doing arithmetic on it.
  uint32_t addr() const { return addr_; }
  const std::string& ToString() const { return str_; }

 private:
  uint32_t addr_ = 0;
  std::string str_;
};

}  // namespace tarvex::net
