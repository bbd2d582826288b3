#include "util/utils/virsh_utils.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>

#include "glog/glog.h"
#include "util/goflag/flag_table.h"
#include "util/utils/exec_util.h"
#include "util/utils/string_util.h"

namespace util::utils {

using util::errors::Error;

namespace {

constexpr goflag::FlagDef kVirtFlags[] = {
    {"virsh_retries", goflag::FlagType::kInt64, "3", "No. of times virsh commands will be retried."},
    {"iscsi_session_timeout", goflag::FlagType::kInt64, "600", "Time(in secs) for iscsi session to time-out."},
    {"custom_libvert_default_network_ip", goflag::FlagType::kString, "", "custom ip to use in /28 subnet"},
    {"iptable_retries", goflag::FlagType::kInt64, "3", "No. of times iptable rule addition/deletion will be retried."},
    {"iptable_xlock_wait", goflag::FlagType::kInt64, "3", "No. of seconds iptable rule addition will wait for xlock."},
};

// Made on first use.
int64_t* VirshRetries() {
  static int64_t* f = [] {
    goflag::RegisterFlagTable(kVirtFlags);
    return &goflag::MustVar<int64_t>("virsh_retries");
  }();
  return f;
}

const bool kRegistered = (RegisterVirtFlags(), true);

std::vector<std::string> Fields(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isspace(static_cast<unsigned char>(s[i]))) ++i;
    size_t b = i;
    while (i < s.size() && !isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i > b) out.push_back(s.substr(b, i - b));
  }
  return out;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string ListText(const std::vector<VMState>& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += " ";
    out += "{" + std::to_string(list[i].Id) + " " + list[i].Name + " " + list[i].State + "}";
  }
  return out + "]";
}

}  // namespace

void RegisterVirtFlags() { goflag::RegisterFlagTable(kVirtFlags); }

util::errors::Result<std::vector<VMState>> GetLocalVMList(const std::string& query) {
  auto [out, err] = ExUtils().Execute("/usr/bin/virsh", {"-c", "qemu:///system", "list", "--all"});
  if (err) {
    glog::Error("Failed to execute virsh list --all. Error = " + err.Message() + ", Ouput = " + out);
    return {{}, err};
  }
  std::vector<VMState> list;
  auto lines = Split(out, "\n", false, false);
  for (size_t i = 1; i < lines.size(); ++i) {
    auto f = Fields(lines[i]);
    if (f.size() < 3) continue;
    if (Lower(query) != "all" && f[2].find(query) == std::string::npos) continue;
    VMState vm;
    int64_t id = 0;
    auto [p, ec] = std::from_chars(f[0].data(), f[0].data() + f[0].size(), id);
    vm.Id = ec == std::errc() && p == f[0].data() + f[0].size() ? id : 0;
    vm.Name = f[1];
    vm.State = f[2];
    list.push_back(vm);
  }
  glog::Info("VM state slice: " + ListText(list));
  return {list, Error()};
}

util::errors::Result<std::string> GetVMState(const std::string& name) {
  Error last;
  for (int64_t attempt = 0; attempt <= *VirshRetries(); ++attempt) {
    if (attempt) RetrySleep(std::chrono::seconds(2));
    auto [list, err] = GetLocalVMList("all");
    if (!err) {
      for (const auto& vm : list)
        if (vm.Name == name) return {vm.State, Error()};
      return {"", Error()};
    }
    last = err;
  }
  glog::Error("Error checking VM state. Error: " + last.Message());
  return {"", last};
}

bool IsVirtEnabled() {
  auto [out, err] = ExUtils().SudoExecute("virt-host-validate", {"qemu"});
  if (err && out.find("FAIL") != std::string::npos) {
    glog::Error("Virtualization is not enabled on the system. Out " + out + ", err " + err.Message());
    return false;
  }
  glog::V(2).Info("Virtualization is enabled on the system.");
  return true;
}

}  // namespace util::utils
