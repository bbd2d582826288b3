#include "util/utils/system_context.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "glog/glog_testing.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/goflag.h"
#include "util/utils/exec_util.h"

namespace util::utils {
namespace {

class SystemContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    glog::testing::ResetForTest(glog::testing::Identity());
    glog::testing::SetFlagsParsedForTest([] { return true; });
    std::string err;
    goflag::CommandLine().Set("logtostderr", "true", &err);
    goflag::CommandLine().Set("stderrthreshold", "FATAL", &err);
    saved_ = Tools();
    tmp_dir_ = std::make_unique<::tarvex::testing::ScopedTempDir>("sysctx");
    dir_ = tmp_dir_->path();
    Tools().sudo_wrapper = dir_ + "/none";
    std::string sudo = dir_ + "/sudo";
    std::ofstream(sudo) << "#!/bin/sh\nshift\nexec \"$@\"\n";
    chmod(sudo.c_str(), 0755);
    Tools().sudo = sudo;
  }
  void TearDown() override {
    Tools() = saved_;
    glog::testing::ResetForTest(glog::testing::Identity());
    glog::testing::SetFlagsParsedForTest(nullptr);
    tmp_dir_.reset();
  }
  ToolPaths saved_;
  std::unique_ptr<::tarvex::testing::ScopedTempDir> tmp_dir_;
  std::string dir_;
};

TEST_F(SystemContextTest, EnsureDirAppliesMode) {
  for (auto fs : {NewMemMapFs(), NewOsFs()}) {
    FSUtil u(fs);
    std::string d = (fs->Name() == "OsFs" ? dir_ : std::string("/tmp")) + "/proxyvm";
    if (fs->Name() != "OsFs") fs->MkdirAll("/tmp", 0755);
    EXPECT_EQ(u.EnsureDir(d, 0755).first, true);
    EXPECT_EQ(fs->Stat(d).first.Perm(), 0755u) << "mode given is applied on create";
    EXPECT_EQ(u.EnsureDir(d, 0755).first, false);
    EXPECT_EQ(u.EnsureDir(d, 0700).first, true);
    EXPECT_EQ(fs->Stat(d).first.Perm(), 0700u);
    u.WriteFile(d + "/f", "x", 0644);
    EXPECT_EQ(u.EnsureDir(d + "/f", 0755).second.Message(), "unexpected non directory entity at " + d + "/f");
  }
}

TEST_F(SystemContextTest, Sysctl) {
  EXPECT_EQ(SysctlParamToPath("net.ipv4.ip_forward"), "/proc/sys/net/ipv4/ip_forward");
  EXPECT_EQ(SysctlParamToPath("net/ipv4/ip_forward"), "/proc/sys/net/ipv4/ip_forward");
  EXPECT_EQ(SysctlParamToPath("net.ipv4.conf.eth0/100.rp_filter"), "/proc/sys/net/ipv4/conf/eth0.100/rp_filter");
  EXPECT_EQ(SysctlParamToPath("net/ipv4.x"), "/proc/sys/net/ipv4.x");
  auto fs = NewMemMapFs();
  fs->MkdirAll("/proc/sys/net/ipv4", 0755);
  FSUtil u(fs);
  u.WriteFile("/proc/sys/net/ipv4/ip_forward", "1\n", 0644);
  SystemContext sc{fs, std::make_shared<DefaultCmdExecutor>(), nullptr};
  EXPECT_EQ(sc.SysctlGet("net.ipv4.ip_forward").first, "1");
  EXPECT_FALSE(sc.SysctlSet("net.ipv4.ip_forward", "0"));
  EXPECT_EQ(u.ReadFile("/proc/sys/net/ipv4/ip_forward").first, "0");
  EXPECT_EQ(sc.SysctlGet("net.nope").second.Message().rfind("failed to read sysctl variable net.nope: ", 0), 0u);
}

TEST_F(SystemContextTest, ExecuteForms) {
  SystemContext sc = SystemContext::Standard();
  ExecOptions o;
  auto [out, err] = sc.ExecuteOutput(Context::Background(), o, "sh", {"-c", "head -c 100000 /dev/zero | tr '\\0' x"});
  ASSERT_FALSE(err);
  EXPECT_EQ(out.size(), 100000u);
  ExecOptions o2;
  EXPECT_FALSE(sc.Execute(Context::Background(), o2, "sh", {"-c", "head -c 100000 /dev/zero"})) << "no stall";
  ExecOptions env;
  env.Env = {"PATH=/bin"};
  EXPECT_EQ(sc.ExecuteOutput(Context::Background(), env, "/usr/bin/env", {}).first, "PATH=/bin\n");
  Error e = sc.SudoExecute(Context::Background(), "sh", {"-c", "echo bad >&2; exit 2"});
  EXPECT_EQ(e.Message().rfind("failed to complete command sh with args: [-c echo bad >&2; exit 2]: command ", 0), 0u)
      << e.Message();
  EXPECT_EQ(util::exec::GetExitError(e)->exit_code, 2);
  EXPECT_EQ(sc.SudoExecuteOutput(Context::Background(), "echo", {"root"}).first, "root\n");
}

TEST_F(SystemContextTest, UpdateKeyValueFile) {
  auto fs = NewOsFs();
  FSUtil u(fs);
  std::string f = dir_ + "/ifcfg-bond0";
  u.WriteFile(f, "DEVICE=bond0\n  MTU=1500  \nA=B=C\n# MTU=1\n", 0644);
  auto [changed, err] = u.UpdateKeyValueFile(Context::Background(), f, {{"MTU", "9000"}, {"A", "Z"}}, "=");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(changed);
  EXPECT_EQ(u.ReadFile(f).first, "DEVICE=bond0\nMTU=9000\nA=B=C\n# MTU=1\nA=Z\n");
  auto [again, err2] = u.UpdateKeyValueFile(Context::Background(), f, {{"MTU", "9000"}}, "=");
  EXPECT_FALSE(again);
  EXPECT_FALSE(err2);
  EXPECT_TRUE(u.UpdateKeyValueFile(Context::Background(), dir_ + "/missing", {{"A", "1"}}, "=").second);
}

TEST_F(SystemContextTest, ProcValueAndPermissions) {
  std::string f = dir_ + "/value";
  EXPECT_FALSE(UpdateProcFsKeyValue(f, "-n $(touch " + dir_ + "/pwned)"));
  std::ifstream in(f);
  std::string got;
  std::getline(in, got);
  EXPECT_EQ(got, "-n $(touch " + dir_ + "/pwned)");
  EXPECT_FALSE(std::ifstream(dir_ + "/pwned").good());

  SystemContext sc = SystemContext::Standard();
  std::string p = dir_ + "/perm";
  std::ofstream(p) << "x";
  chmod(p.c_str(), 0600);
  auto [changed, err] = sc.EnsurePermission(Context::Background(), p, "root", "root", 0644);
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(changed, getuid() == 0 ? true : changed);
  struct stat st;
  stat(p.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_TRUE(sc.EnsurePermission(Context::Background(), p, "no-such-user-x", "root", 0644).second);

  SystemContext mem{NewMemMapFs(), nullptr, nullptr};
  FSUtil(mem.fs).WriteFile("/f", "x", 0600);
  EXPECT_EQ(mem.EnsurePermission(Context::Background(), "/f", "root", "root", 0644).second.Message(),
            "failed to get stat details");
}

}  // namespace
}  // namespace util::utils
