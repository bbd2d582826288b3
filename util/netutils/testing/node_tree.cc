#include "util/netutils/testing/node_tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "glog/glog_testing.h"
#include "util/goflag/goflag.h"

namespace util::netutils::testing {

namespace fs = std::filesystem;
using util::utils::Paths;
using util::utils::Tools;

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

NodeTree::NodeTree() {
  saved_paths_ = Paths();
  saved_tools_ = Tools();
  glog::testing::ResetForTest(glog::testing::Identity());
  glog::testing::SetFlagsParsedForTest([] { return true; });
  std::string err;
  goflag::CommandLine().Set("logtostderr", "true", &err);
  goflag::CommandLine().Set("stderrthreshold", "FATAL", &err);
  static int serial = 0;
  scripts_ = "/tmp/netnode_scripts_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
  fs::remove_all(scripts_);
  fs::create_directories(scripts_);
  fs::create_directories(dir_.Path("bin"));
  fs::create_directories(dir_.Path("etc/sysconfig"));
  Paths().network_scripts_dir = scripts_;
  Paths().root_dir = dir_.path();
  Paths().sysconfig_network_file = dir_.Path("etc/sysconfig/network");
  Paths().sysctl_conf = dir_.Path("etc/sysctl.conf");
  Paths().ovs_disabled_marker = dir_.Path("OvsDisabled");
  Tools().sudo_wrapper = dir_.Path("none");
  Tools().sudo = dir_.Path("bin/sudo");
  std::ofstream(Tools().sudo) << "#!/bin/sh\nshift\nexec \"$@\"\n";
  chmod(Tools().sudo.c_str(), 0755);
  for (const std::string& p : {Tools().mktemp, Tools().cp, Tools().mv, Tools().chmod, Tools().rm}) r_.Allow(p);
  // Network tools must never reach the machine: stop at once when the
  // recording runner is not the one in use.
  if (&util::utils::ExUtils() != &r_) {
    std::fprintf(stderr, "the recording runner is not installed\n");
    std::abort();
  }
}

NodeTree::~NodeTree() {
  fs::remove_all(scripts_);
  Paths() = saved_paths_;
  Tools() = saved_tools_;
  glog::testing::ResetForTest(glog::testing::Identity());
  glog::testing::SetFlagsParsedForTest(nullptr);
}

std::string NodeTree::PutIfCfg(const std::string& name, const std::string& body) const {
  std::string p = scripts_ + "/ifcfg-" + name;
  std::ofstream(p) << body;
  return p;
}

std::string NodeTree::IfCfg(const std::string& name) const { return Slurp(scripts_ + "/ifcfg-" + name); }

void NodeTree::PutRoot(const std::string& path, const std::string& body) const {
  fs::path p = dir_.Path(path);
  fs::create_directories(p.parent_path());
  std::ofstream(p) << body;
}

std::vector<std::string> NodeTree::ScriptFiles() const {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(scripts_)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace util::netutils::testing
