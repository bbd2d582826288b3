#include "util/utils/virsh_utils.h"

#include <gtest/gtest.h>

#include <chrono>

#include "util/utils/exec_util.h"
#include "util/utils/testing/recording_runner.h"

namespace util::utils {
namespace {

const std::vector<std::string> kList = {"/usr/bin/virsh", "-c", "qemu:///system", "list", "--all"};
const char kVirshOut[] =
    " Id   Name        State\n"
    "----------------------------\n"
    " 3    gateway     running\n"
    " -    backup-vm   shut off\n"
    " 7    worker      paused\n";

std::vector<std::string> Names(const std::vector<VMState>& l) {
  std::vector<std::string> n;
  for (const auto& v : l) n.push_back(v.GetName() + "/" + std::to_string(v.Id) + "/" + v.GetState());
  return n;
}

TEST(Virsh, ListQueries) {
  testing::RecordingRunner runner;
  runner.Answer(kList, kVirshOut);
  struct Case {
    std::string query;
    std::vector<std::string> want;
  } cases[] = {
      {"all", {"gateway/3/running", "backup-vm/0/shut", "worker/7/paused"}},
      {"ALL", {"gateway/3/running", "backup-vm/0/shut", "worker/7/paused"}},
      {"running", {"gateway/3/running"}},
      {"shut", {"backup-vm/0/shut"}},
      {"Running", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Names(GetLocalVMList(c.query).first), c.want) << c.query;
  EXPECT_EQ(GetVMState("worker"), std::make_pair(std::string("paused"), util::errors::Error()));
  EXPECT_EQ(GetVMState("Worker").first, "");
  EXPECT_FALSE(GetVMState("none").second);
}

TEST(Virsh, StateRetriesThenFails) {
  testing::RecordingRunner runner;
  runner.Answer(kList, "error: failed to connect", 1);
  std::vector<std::chrono::milliseconds> waits;
  SetRetrySleeperForTest([&](std::chrono::milliseconds d) { waits.push_back(d); });
  auto [state, err] = GetVMState("gateway");
  SetRetrySleeperForTest(nullptr);
  EXPECT_EQ(state, "");
  EXPECT_TRUE(err);
  EXPECT_EQ(runner.calls().size(), 4u);
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(3, std::chrono::seconds(2)));
}

TEST(Virsh, VirtEnabled) {
  testing::RecordingRunner runner;
  std::vector<std::string> argv = {"virt-host-validate", "qemu"};
  runner.Answer(argv, "QEMU: Checking for hardware virtualization : PASS");
  EXPECT_TRUE(IsVirtEnabled());
  runner.Answer(argv, "sh: virt-host-validate: not found", 127);
  EXPECT_TRUE(IsVirtEnabled());
  runner.Answer(argv, "QEMU: Checking for hardware virtualization : FAIL", 1);
  EXPECT_FALSE(IsVirtEnabled());
  EXPECT_EQ(runner.CallLines()[0], "sudo virt-host-validate qemu");
}

}  // namespace
}  // namespace util::utils
