// The node's network files as the network library reads them: an interface
// file (ifcfg-*), the firewall's direct rules (XML) and a bond's state under
// /proc and /sys. The first byte picks the reader; the rest is the file.
// Nothing may end the process.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/tool_runner.h"
#include "util/netutils/bonds.h"
#include "util/netutils/firewall.h"
#include "util/netutils/ifcfg.h"
#include "util/utils/node_paths.h"

namespace net = util::netutils;
namespace uu = util::utils;

namespace {

std::string root;

void Write(const std::string& path, const std::string& text) {
  std::ofstream(root + path, std::ios::binary | std::ios::trunc) << text;
}

void Run(uint8_t which, const std::string& text) {
  switch (which % 3) {
    case 0:
      Write("/scripts/ifcfg-eth0", text);
      net::ParseIfCfgFile("eth0");
      net::GetIfCfgFileEntry("eth0", "BOOTPROTO");
      net::GetBridgeNameFromInterfaceCfgFile("eth0");
      net::IsDhcpConfigured("eth0");
      break;
    case 1: {
      auto [rules, err] = net::ParseDirectRules(text);
      if (!err) net::ParseDirectRules(net::MarshalDirectRules(rules));
      break;
    }
    case 2: {
      Write("/proc/net/bonding/bond0", text);
      for (const char* attr : {"mode", "xmit_hash_policy", "lacp_rate"})
        Write(std::string("/sys/class/net/bond0/bonding/") + attr, text);
      Write("/sys/class/net/bond0/mtu", text);
      net::GetLocalNodeBondingActiveSlave("bond0");
      net::GetLocalNodeBondingMode("bond0");
      net::GetLocalNodeBondingXmitHashPolicy("bond0");
      net::GetLocalNodeLacpRate("bond0");
      net::GetLocalNodeMtu("bond0");
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  root = fuzz::ScratchDir("net_files_fuzz");
  for (const char* d : {"/scripts", "/proc/net/bonding", "/sys/class/net/bond0/bonding"})
    std::filesystem::create_directories(root + d);
  uu::Paths().root_dir = root;
  uu::Paths().network_scripts_dir = root + "/scripts";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  fuzz::QuietStderr quiet;
  // No real command runs; a check for a bond finds this one.
  fuzz::ToolRunner runner("bond0");
  Run(data[0], text);
  return 0;
}
