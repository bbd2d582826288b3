#include "util/utils/firewall_profiles.h"

#include "util/goflag/goflag.h"
#include "util/utils/node_switches.h"
#include "util/utils/string_util.h"

namespace util::utils {
namespace {

bool* HttpsToReplication() {
  static bool* f = goflag::Bool("add_https_port_to_replication_profile", false, "Add https port to Replication profile");
  return f;
}

std::vector<std::string> Tcp(std::initializer_list<const char*> ports) {
  std::vector<std::string> out;
  for (const char* p : ports) {
    std::string s = p;
    out.push_back(s.find('/') == std::string::npos ? s + "/tcp/INPUT" : s);
  }
  return out;
}

std::vector<std::string> InternalData() {
  std::vector<std::string> r = Tcp({"3260", "4789/udp/INPUT", "6081/udp/INPUT", "6641", "6642", "6643", "6644",
                                    "8285/udp/INPUT", "8472,8473/udp/INPUT"});
  for (int p = 10001; p <= 10155; ++p) {
    if (p == 10045 || p == 10049 || p == 10098 || p == 10114) {
      r.push_back(std::to_string(p) + "," + std::to_string(p + 1) + "/tcp/INPUT");
      ++p;
      continue;
    }
    r.push_back(std::to_string(p) + "/tcp/INPUT");
  }
  r.push_back("10201:10363/tcp/INPUT");
  auto own = Tcp({"11111", "11112", "11114", "11115", "11116", "12222:12299", "12321", "15000:16999", "20000",
                  "20011", "21000", "22000", "20001", "20002,20003", "20006,20007", "20008", "64003", "21111",
                  "22222", "22223", "23456", "23457", "23464", "23460", "24444", "24567", "24680", "24681", "25555",
                  "25566", "25567", "25680", "25681", "25682", "25683", "25687", "25688", "25689", "25690", "25691",
                  "25692/tcp,udp/INPUT,FORWARD", "25693", "25694", "25696", "25698", "25700,25800",
                  "25801/tcp,udp/INPUT", "26663,26700", "25998", "25999", "26000", "26001", "26002", "26999",
                  "28999", "29990", "29992", "29998", "20005", "29999", "30000", "26200", "64001", "64002", "64005",
                  "9100", "27999", "25679", "28888"});
  r.insert(r.end(), own.begin(), own.end());
  return r;
}

const std::map<std::string, std::vector<std::string>>& Rules() {
  static const auto* m = new std::map<std::string, std::vector<std::string>>{
      {"Management", Tcp({"80,443"})},
      {"SSH", Tcp({"22"})},
      {"SNMP", Tcp({"162/udp/INPUT", "161/udp/INPUT"})},
      {"DHCP", Tcp({"68/udp/INPUT"})},
      {"Internal Data", InternalData()},
      {"Avahi", Tcp({"5353/udp/INPUT"})},
      {"NFS", Tcp({"111/tcp,udp/INPUT", "2049/tcp,udp/INPUT", "4049"})},
      {"SMB", Tcp({"135,445"})},
      {"S3", Tcp({"3000"})},
      {"Data Protection", Tcp({"11113", "11117", "20004"})},
      {"Replication", Tcp({"11111", "20000", "24444"})},
      {"Archival", {}},
      {"Other External Data", Tcp({"53/tcp,udp/INPUT", "3001"})},
      {"Rindle Internal", Tcp({"3260", "25696"})},
      {"Internal Communication", Tcp({"22", "123,323/udp/INPUT", "443", "9111"})},
      {"OSPF Routing Protocol", Tcp({"89"})},
      {"BGP Routing Protocol", Tcp({"179"})},
      {"RIP Routing Protocol", Tcp({"520"})},
      {"Teleport Support-Channel", Tcp({"3022", "3023", "3024", "3025", "3080"})},
      {"ProxyVM", Tcp({"22", "2222", "111/tcp,udp/INPUT", "2049/tcp,udp/INPUT", "4049"})},
      {"SPIRE traffic.", Tcp({"8081", "8443"})},
      {"Reporting database", Tcp({"27999"})},
      {"Internal Data Insecured ports",
       Tcp({"11111", "11112", "11115", "11116", "12222:12299", "12321", "20000:20003", "20004", "20005",
            "20006:20008", "20011", "21000", "21111", "22000", "22222", "23457", "24567", "24680", "24681", "25555",
            "25566", "25567", "25570:25575", "25680", "25684", "25685:25686", "25690", "25693", "25694", "25698",
            "25999:26002", "26200", "26999", "28999", "29990", "29992", "29999", "64001", "64003", "64005"})},
      {"Tenant Data", Tcp({"22", "53/tcp,udp/INPUT", "80,443", "111/tcp,udp/INPUT", "2049/tcp,udp/INPUT", "4049",
                           "135,445", "3000", "3001", "11113", "11117", "20004"})},
  };
  return *m;
}

}  // namespace

void RegisterFirewallFlags() { HttpsToReplication(); }

const std::map<std::string, int>& KBuiltInProfileMap() {
  static const auto* m = new std::map<std::string, int>{
      {"Management", 1},          {"SSH", 2},
      {"SNMP", 3},                {"DHCP", 4},
      {"Internal Data", 5},       {"Avahi", 6},
      {"NFS", 7},                 {"SMB", 8},
      {"S3", 9},                  {"Data Protection", 10},
      {"Replication", 11},        {"Archival", 12},
      {"Other External Data", 13}, {"Rindle Internal", 14},
      {"Internal Communication", 15}, {"OSPF Routing Protocol", 16},
      {"BGP Routing Protocol", 17}, {"RIP Routing Protocol", 18},
      {"Teleport Support-Channel", 19}, {"ProxyVM", 20},
      {"SPIRE traffic.", 21},     {"Reporting database", 22},
      {"Internal Data Insecured ports", 23},
  };
  return *m;
}

std::vector<std::string> GetProfileFromName(const std::string& name) {
  auto it = Rules().find(name);
  return it == Rules().end() ? std::vector<std::string>() : it->second;
}

std::pair<std::vector<std::string>, std::vector<std::string>> GetBuiltInProfilePorts(const std::string& name) {
  std::vector<std::string> ports, chains;
  auto rules = GetProfileFromName(name);
  if (rules.empty()) return {ports, chains};
  bool* flag = HttpsToReplication();
  if (!*flag) *flag = IsDodinModeEnabled();
  for (const auto& rule : rules) {
    auto parts = Split(rule, "/", false, false);
    if (parts.size() != 3) break;
    for (const auto& p : Split(parts[0], ",", false, false))
      for (const auto& proto : Split(parts[1], ",", false, false))
        for (const auto& chain : Split(parts[2], ",", false, false)) {
          ports.push_back(p + "/" + proto);
          chains.push_back(chain);
        }
  }
  if (*flag && name == "Replication") {
    ports.push_back("443/tcp");
    chains.push_back("INPUT");
  }
  return {ports, chains};
}

const std::set<std::string>& KInternalInsecuredDataProfileMap() {
  static const auto* s = [] {
    auto* set = new std::set<std::string>();
    for (const auto& entry : GetBuiltInProfilePorts("Internal Data Insecured ports").first) {
      std::string p = entry.substr(0, entry.find('/'));
      auto colon = p.find(':');
      if (colon == std::string::npos) {
        set->insert(p);
        continue;
      }
      int a = std::stoi(p.substr(0, colon)), b = std::stoi(p.substr(colon + 1));
      for (int i = a; i <= b; ++i) set->insert(std::to_string(i));
    }
    return set;
  }();
  return *s;
}

}  // namespace util::utils
