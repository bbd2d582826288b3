// A private network of named network namespaces for the process tests that
// run as root: one namespace per node (loopback up, one link "eth0" with
// the address 10.201.<x>.<node id>/24), all on a bridge in a hub namespace
// of their own, with one more namespace for the test's side: its clients
// and page reads run there (10.201.<x>.254), so the machine's own namespace
// gets no link or address (tests running beside this one look at its
// interfaces). <x> is picked so that the machine uses no address or route
// of that /24. Names carry the test's pid ("zcn<pid>_<node>", "zcn<pid>_h",
// "zcn<pid>_c"), so several runs can coexist.
//
// CutOff loads an nftables table of its own into a node's namespace that
// drops everything on its link (peers, clients and the test host alike; its
// loopback keeps working); Heal deletes that table.
//
// The destructor deletes the namespaces, and with them their links and the
// tables; it also runs after a failed Create.
// What a killed test left (names of a pid that no longer runs) the next
// Create deletes.
//
// Threads: one test thread. Needs root and the ip and nft programs (Debian
// iproute2, nftables): Create says why not. No callbacks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testing/base/scoped_temp_dir.h"

namespace tarvex::zentor::server::testing {

class NamespaceNetwork {
 public:
  // Node ids from 1 to 253 (the last byte of their address).
  static std::unique_ptr<NamespaceNetwork> Create(const std::vector<int64_t>& nodes, std::string* why);
  ~NamespaceNetwork();
  NamespaceNetwork(const NamespaceNetwork&) = delete;
  NamespaceNetwork& operator=(const NamespaceNetwork&) = delete;

  // Node id to its address.
  const std::map<int64_t, std::string>& addresses() const { return addresses_; }
  // The test side's address on the bridge, and the words that run a
  // program there.
  const std::string& host_address() const { return host_address_; }
  std::vector<std::string> HostCommandPrefix() const;
  const std::string& namespace_name(int64_t node) const { return namespaces_.at(node); }
  // Words that run a program in the node's namespace.
  std::vector<std::string> CommandPrefix(int64_t node) const;

  bool CutOff(int64_t node, std::string* why);
  bool Heal(int64_t node, std::string* why);

  // The nftables table CutOff loads.
  static constexpr char kCutTable[] = "zentor_test_cut";

 private:
  NamespaceNetwork() = default;
  bool AddNamespace(const std::string& name, std::string* why);

  ::tarvex::testing::ScopedTempDir dir_{"namespace_network"};
  std::string hub_;
  std::map<int64_t, std::string> namespaces_;
  std::vector<std::string> created_;
  std::map<int64_t, std::string> addresses_;
  std::string host_;
  std::string host_address_;
};

// Runs a program to its end (30 s at most); false with *why (its output)
// unless it exits 0.
bool RunToEnd(const std::vector<std::string>& argv, std::string* why);

}  // namespace tarvex::zentor::server::testing
