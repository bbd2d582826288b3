#include "util/utils/net/ssh_util/ssh_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "glog/glog_testing.h"
#include "open_util/qa/test_port_allocator.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/goflag.h"

namespace util::utils::net::ssh_util {
namespace {

std::string Slurp(const std::string& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool CanConnect(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// An OpenSSH server of the test's own on loopback: its own host key,
// configuration and port; the client key is authorised for this user.
class SshServer {
 public:
  bool Start() {
    tmp_dir_ = std::make_unique<::tarvex::testing::ScopedTempDir>("sshtest");
    dir_ = tmp_dir_->path();
    if (system(("ssh-keygen -q -t ed25519 -N '' -f " + dir_ + "/host_key").c_str()) != 0) return false;
    if (system(("ssh-keygen -q -t ed25519 -N '' -f " + dir_ + "/id_ed25519").c_str()) != 0) return false;
    system(("ssh-keygen -q -t ed25519 -N '' -f " + dir_ + "/other_key").c_str());
    system(("cp " + dir_ + "/id_ed25519.pub " + dir_ + "/authorized_keys").c_str());
    if (getuid() == 0) mkdir("/run/sshd", 0755);  // privilege separation directory
    std::ofstream(dir_ + "/sshd_config") << "ListenAddress 127.0.0.1\n"
                                         << "HostKey " << dir_ << "/host_key\n"
                                         << "AuthorizedKeysFile " << dir_ << "/authorized_keys\n"
                                         << "PubkeyAuthentication yes\nPasswordAuthentication no\n"
                                         << "KbdInteractiveAuthentication no\nPermitRootLogin yes\n"
                                         << "StrictModes no\nUsePAM no\nPidFile " << dir_ << "/sshd.pid\n";
    // A port of this process's own range; another one if sshd could not bind it.
    bool up = false;
    for (int attempt = 0; attempt < 5 && !up; ++attempt) up = Launch(::tarvex::qa::TestPortAllocator::NextPort());
    if (!up) return false;
    // Known hosts: the server's real key.
    std::string pub = Slurp(dir_ + "/host_key.pub");
    std::ofstream(dir_ + "/known_hosts") << "[127.0.0.1]:" << port_ << " " << pub;
    std::ofstream(dir_ + "/wrong_known_hosts") << "[127.0.0.1]:" << port_ << " " << Slurp(dir_ + "/other_key.pub");
    std::ofstream(dir_ + "/empty_known_hosts") << "";
    return true;
  }
  // Starts sshd on `port` and waits until it listens; false (and no child
  // left) when it exits first or does not listen within 20 s.
  bool Launch(int port) {
    port_ = port;
    pid_ = fork();
    if (pid_ == 0) {
      execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", (dir_ + "/sshd_config").c_str(), "-p",
            std::to_string(port_).c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid_ < 0) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      if (CanConnect(port_)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Stop();
    return false;
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  ~SshServer() {
    Stop();
    if (!dir_.empty()) tmp_dir_.reset();
  }
  std::unique_ptr<::tarvex::testing::ScopedTempDir> tmp_dir_;
  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

class SshTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new SshServer();
    ok_ = server_->Start();
  }
  static void TearDownTestSuite() { delete server_; }
  void SetUp() override {
    if (!ok_) GTEST_SKIP() << "sshd could not start on loopback";
    glog::testing::ResetForTest(glog::testing::Identity());
    glog::testing::SetFlagsParsedForTest([] { return true; });
    std::string err;
    goflag::CommandLine().Set("logtostderr", "true", &err);
    goflag::CommandLine().Set("stderrthreshold", "FATAL", &err);
    SetTimeScaleForTest(1.0);
  }
  void TearDown() override {
    SetTimeScaleForTest(1.0);
    glog::testing::ResetForTest(glog::testing::Identity());
    glog::testing::SetFlagsParsedForTest(nullptr);
  }
  ClientConfig Cfg(const std::string& known = "known_hosts") {
    std::string err;
    goflag::CommandLine().Set("ssh_known_hosts_file", server_->dir_ + "/" + known, &err);
    return Config(getenv("USER") ? getenv("USER") : "root", "", server_->dir_ + "/id_ed25519");
  }
  static SshServer* server_;
  static bool ok_;
};
SshServer* SshTest::server_ = nullptr;
bool SshTest::ok_ = false;

TEST_F(SshTest, RunsCommandsInInputOrder) {
  ClientConfig c = Cfg();
  ASSERT_TRUE(c.key);
  std::vector<std::string> cmds = {"sleep 0.3; echo first", "echo out; echo err >&2; exit 3", "echo third"};
  std::vector<std::string> ips(3, "127.0.0.1");
  auto results = ExecuteMixedDualIpStack(cmds, ips, c, 10, false, server_->port_);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_TRUE(results[0].Success()) << results[0].Err.Message();
  EXPECT_EQ(results[0].Stdout, "first\n");
  EXPECT_TRUE(results[1].CommandCompleted);
  EXPECT_EQ(results[1].Rv, 3);
  EXPECT_EQ(results[1].Stdout, "out\n");
  EXPECT_EQ(results[1].Stderr, "err\n");
  EXPECT_EQ(results[1].Err.Message(), "Process exited with status 3");
  EXPECT_FALSE(results[1].Success());
  EXPECT_EQ(results[2].Stdout, "third\n");

  auto same = ExecuteDualIpStack("echo same", {"127.0.0.1", "127.0.0.1"}, c, 10, false, server_->port_);
  for (const auto& r : same) EXPECT_EQ(r.Stdout, "same\n");
  auto mismatch = ExecuteMixedDualIpStack({"a"}, {"127.0.0.1", "127.0.0.1"}, c, 10, false, server_->port_);
  ASSERT_EQ(mismatch.size(), 2u);
  EXPECT_FALSE(mismatch[0].CommandCompleted);
  EXPECT_FALSE(mismatch[0].Err);
}

TEST_F(SshTest, RefusesUnknownOrChangedHostKey) {
  for (const char* known : {"empty_known_hosts", "wrong_known_hosts"}) {
    Result r = ExecCommandDualIpStack("touch " + server_->dir_ + "/ran", "127.0.0.1", Cfg(known), 10, false,
                                      server_->port_);
    EXPECT_FALSE(r.CommandCompleted);
    EXPECT_EQ(r.Err.Message().rfind("ssh: handshake failed: knownhosts: key ", 0), 0u) << r.Err.Message();
    EXPECT_FALSE(std::ifstream(server_->dir_ + "/ran").good());
  }
  ClientConfig nokey = Cfg();
  nokey.key = Signer();
  nokey.password = "wrong";
  Result r = ExecCommandDualIpStack("true", "127.0.0.1", nokey, 10, false, server_->port_);
  EXPECT_NE(r.Err.Message().find("unable to authenticate"), std::string::npos) << r.Err.Message();
}

TEST_F(SshTest, CommandTimeLimit) {
  SetTimeScaleForTest(0.2);
  // Only the command is to run out of time: a busy machine may take longer
  // than the scaled second of login time for the handshake.
  std::string flag_err;
  goflag::CommandLine().Set("default_ssh_connection_timeout_secs", "50", &flag_err);
  auto start = std::chrono::steady_clock::now();
  Result r = ExecCommandDualIpStack("echo partial; sleep 30", "127.0.0.1", Cfg(), 1, false, server_->port_);
  // The scaled limit is 0.2 s; the bound leaves room for a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(r.CommandCompleted);
  EXPECT_EQ(r.Rv, 0);
  EXPECT_EQ(r.Err.Message(),
            "Timeout 1 secs executing echo partial; sleep 30 on 127.0.0.1:" + std::to_string(server_->port_));
  goflag::CommandLine().Set("default_ssh_connection_timeout_secs", "5", &flag_err);
}

TEST_F(SshTest, LoginTimeLimit) {
  // A listener that accepts and never speaks.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(s, 4);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  SetTimeScaleForTest(0.02);  // 5 s of login time become 100 ms
  Result r = ExecCommandDualIpStack("true", "127.0.0.1", Cfg(), 10, false, ntohs(a.sin_port));
  close(s);
  EXPECT_FALSE(r.CommandCompleted);
  EXPECT_EQ(r.Err.Message(), "Login Timed Out.");
}

TEST(SshDestinationTest, AddressForms) {
  struct Case {
    std::string addr;
    bool skip;
    std::string want;
  } cases[] = {
      {"2001:DB8::1", false, "[2001:db8::1]:22"},
      {"[fe80::1%eth0]", false, "[fe80::1%eth0]:22"},
      {"fe80::1%eth0", false, "<nil>:22"},
      {"node1.local", false, "<nil>:22"},
      {"node1.local", true, "node1.local:22"},
      {"10.0.0.1", false, "10.0.0.1:22"},
  };
  for (const auto& c : cases) EXPECT_EQ(Destination(c.addr, c.skip, std::nullopt), c.want) << c.addr;
  EXPECT_EQ(Destination("10.0.0.1", false, 2222), "10.0.0.1:2222");
}

}  // namespace
}  // namespace util::utils::net::ssh_util
