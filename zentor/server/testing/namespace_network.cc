/*
 * Builds and changes the test network by running ip and nft as child processes, with the exit code
 * of each deciding success. Create checks root, tools and node ids first, then clears leftovers,
 * picks a subnet and wires every namespace to the bridge in the hub. Each namespace it adds is
 * recorded in created_, which the destructor walks, so a Create that stops halfway is undone by
 * the same code as a finished network. CutOff and Heal then run nft inside one node's namespace
 * and leave the links themselves alone.
 */
#include "zentor/server/testing/namespace_network.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <regex>
#include <sstream>

#include "testing/net/peer_process.h"

namespace tarvex::zentor::server::testing {

namespace {

using ::tarvex::testing::FindProgram;
using ::tarvex::testing::PeerProcess;

// Interface names are per namespace, so every node and the test side can use this same one, and
// the rules in CutOff match it whatever the node.
constexpr char kLink[] = "eth0";
constexpr char kBridge[] = "br0";

bool Found(const std::string& tool) {
  return FindProgram(tool) || FindProgram("/usr/sbin/" + tool) || FindProgram("/sbin/" + tool);
}

// Runs a program to its end; its output in *out.
bool Run(const std::vector<std::string>& argv, std::string* out) {
  auto p = PeerProcess::Start(argv, {}, out);
  if (!p) return false;
  // A pattern the tools' output is not expected to contain, so that no line ends the wait early
  // and the output is gathered whole.
  static const std::regex never("\\x01\\x02never");
  p->WaitForLine(never, std::chrono::seconds(30));
  int status = -1;
  const bool ended = p->Wait(std::chrono::seconds(5), &status);
  *out = p->output();
  // A program killed by a signal or still running counts as failed, just like a nonzero exit.
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A /24 of 10.201.0.0/16 that no address or route of this machine's
// namespace is in, starting from one the pid picks; 0 when all are taken.
int FreeSubnet(std::string* why) {
  std::string addresses, routes;
  if (!Run({"ip", "-4", "-o", "addr", "show"}, &addresses) ||
      !Run({"ip", "-4", "-o", "route", "show", "table", "all"}, &routes)) {
    *why = "ip cannot list addresses and routes: " + addresses + routes;
    return 0;
  }
  const std::string used = addresses + routes;
  // Anything covering 10.201.0.0/16 as a whole leaves no /24 free.
  static const std::regex wide("(^|[^0-9.])10\\.(0\\.0\\.0/[0-8]|201\\.0\\.0/(9|1[0-6]))([^0-9]|$)");
  if (std::regex_search(used, wide)) {
    *why = "this machine routes 10.201.0.0/16";
    return 0;
  }
  const int first = static_cast<int>(getpid() % 250);
  for (int i = 0; i < 250; ++i) {
    // x stays within 1 to 250 and each value is tried once: with pid 1249, first is 249, so x is
    // 250, then 1, then 2. Zero never comes up, which leaves it free to mean failure.
    const int x = 1 + (first + i) % 250;
    const std::regex taken("(^|[^0-9.])10\\.201\\." + std::to_string(x) + "\\.");
    if (!std::regex_search(used, taken)) return x;
  }
  *why = "every 10.201.x.0/24 is in use on this machine";
  return 0;
}

// Deletes the namespaces a killed run of this class left ("zcn<pid>_..."
// of a pid that no longer runs); their links go with them.
void DeleteLeftovers() {
  std::string list;
  if (!Run({"ip", "netns", "list"}, &list)) return;
  // Group 1 is the name to delete and group 2 the pid. The name may be followed by a space because
  // ip can print an id after it.
  static const std::regex ours("^(zcn([0-9]+)_[0-9h]+)( |$)");
  std::istringstream in(list);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, ours)) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(m[2]));
    // Signal 0 only probes. ESRCH alone proves the pid is gone; EPERM, for one, means a process of
    // another user has it, so its namespace stays.
    if (pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;
    std::string out;
    // The result is ignored: a leftover that cannot be deleted does not stop Create.
    Run({"ip", "netns", "del", m[1]}, &out);
  }
}

}  // namespace

bool RunToEnd(const std::vector<std::string>& argv, std::string* why) {
  std::string out;
  if (Run(argv, &out)) return true;
  std::string command;
  for (const std::string& a : argv) command += (command.empty() ? "" : " ") + a;
  *why = command + " failed: " + out;
  return false;
}

std::unique_ptr<NamespaceNetwork> NamespaceNetwork::Create(const std::vector<int64_t>& nodes, std::string* why) {
  if (geteuid() != 0) {
    *why = "network namespaces and nftables need root";
    return nullptr;
  }
  // nft is first needed in CutOff, but a missing one is reported here, before anything is built.
  for (const char* tool : {"ip", "nft"}) {
    if (!Found(tool)) {
      *why = std::string(tool) + " not found (packages iproute2, nftables)";
      return nullptr;
    }
  }
  for (int64_t node : nodes) {
    // 0 and 255 are the network and broadcast addresses of the /24, and 254 belongs to the test's
    // side.
    if (node < 1 || node > 253) {
      *why = "node id " + std::to_string(node) + " is no last byte of an address";
      return nullptr;
    }
  }
  DeleteLeftovers();
  const int subnet = FreeSubnet(why);
  if (subnet == 0) return nullptr;
  const std::string prefix = "10.201." + std::to_string(subnet) + ".";
  const std::string base = "zcn" + std::to_string(getpid());

  // From here on every early return destroys n, and its destructor deletes the namespaces added so
  // far.
  std::unique_ptr<NamespaceNetwork> n(new NamespaceNetwork);
  n->hub_ = base + "_h";
  if (!n->AddNamespace(n->hub_, why) ||
      !RunToEnd({"ip", "-n", n->hub_, "link", "add", kBridge, "type", "bridge"}, why) ||
      !RunToEnd({"ip", "-n", n->hub_, "link", "set", kBridge, "up"}, why)) {
    return nullptr;
  }
  for (int64_t node : nodes) {
    const std::string name = base + "_" + std::to_string(node);
    const std::string port = "p" + std::to_string(node);
    const std::string address = prefix + std::to_string(node);
    if (!n->AddNamespace(name, why) ||
        !RunToEnd({"ip", "-n", n->hub_, "link", "add", port, "type", "veth", "peer", "name", kLink, "netns", name},
                  why) ||
        !RunToEnd({"ip", "-n", n->hub_, "link", "set", port, "master", kBridge, "up"}, why) ||
        !RunToEnd({"ip", "-n", name, "addr", "add", address + "/24", "dev", kLink}, why) ||
        !RunToEnd({"ip", "-n", name, "link", "set", kLink, "up"}, why) ||
        !RunToEnd({"ip", "-n", name, "link", "set", "lo", "up"}, why)) {
      return nullptr;
    }
    n->namespaces_[node] = name;
    n->addresses_[node] = address;
  }
  // The test's side is a namespace too: the machine's own namespace gets no
  // link (other tests there would see a new interface and address).
  n->host_ = base + "_c";
  n->host_address_ = prefix + "254";
  if (!n->AddNamespace(n->host_, why) ||
      !RunToEnd({"ip", "-n", n->hub_, "link", "add", "pc", "type", "veth", "peer", "name", kLink, "netns", n->host_},
                why) ||
      !RunToEnd({"ip", "-n", n->hub_, "link", "set", "pc", "master", kBridge, "up"}, why) ||
      !RunToEnd({"ip", "-n", n->host_, "addr", "add", n->host_address_ + "/24", "dev", kLink}, why) ||
      !RunToEnd({"ip", "-n", n->host_, "link", "set", kLink, "up"}, why) ||
      !RunToEnd({"ip", "-n", n->host_, "link", "set", "lo", "up"}, why)) {
    return nullptr;
  }
  return n;
}

bool NamespaceNetwork::AddNamespace(const std::string& name, std::string* why) {
  if (!RunToEnd({"ip", "netns", "add", name}, why)) return false;
  // Recorded only once the add succeeded, so the destructor does not delete a namespace of the
  // same name that this object did not make.
  created_.push_back(name);
  return true;
}

NamespaceNetwork::~NamespaceNetwork() {
  // The hub last: its links' peers in the nodes go with the nodes.
  for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
    // Errors are dropped, since a destructor has nobody to report to and the remaining namespaces
    // still have to go.
    std::string why;
    RunToEnd({"ip", "netns", "del", *it}, &why);
  }
}

std::vector<std::string> NamespaceNetwork::CommandPrefix(int64_t node) const {
  return {"ip", "netns", "exec", namespaces_.at(node)};
}

std::vector<std::string> NamespaceNetwork::HostCommandPrefix() const { return {"ip", "netns", "exec", host_}; }

bool NamespaceNetwork::CutOff(int64_t node, std::string* why) {
  const std::string rules = dir_.Path("cut.nft");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before nft reads it. Both chains accept by default and drop only what enters or leaves by the
  // link, which is why loopback traffic still passes.
  std::ofstream(rules) << "table inet " << kCutTable << " {\n"
                       << "  chain input {\n    type filter hook input priority filter; policy accept;\n"
                       << "    iifname \"" << kLink << "\" drop\n  }\n"
                       << "  chain output {\n    type filter hook output priority filter; policy accept;\n"
                       << "    oifname \"" << kLink << "\" drop\n  }\n}\n";
  return RunToEnd({"ip", "netns", "exec", namespaces_.at(node), "nft", "-f", rules}, why);
}

bool NamespaceNetwork::Heal(int64_t node, std::string* why) {
  // Deleting the table takes both chains and their rules with it. It fails when the node is not
  // cut off, as there is no table then.
  return RunToEnd({"ip", "netns", "exec", namespaces_.at(node), "nft", "delete", "table", "inet", kCutTable}, why);
}

}  // namespace tarvex::zentor::server::testing
