/*
 * Tests lease parsing on literal text, key generation by its properties since the values are
 * random, and host name changes against a scratch directory. The host name tests replace paths and
 * tools with files and scripts in that directory, then judge the result by what was left on disk.
 */
#include "util/utils/node_identity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "util/utils/testing/scratch_node_test.h"

namespace util::utils {
namespace {

// A file that cannot be opened reads as an empty string.
std::string Slurp(const std::string& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(DhcpTest, Leases) {
  // Covers the awkward input: an option outside any lease, an option line without a name, server
  // lists with and without a space after the comma, and a last lease that is never closed.
  std::string content =
      "option routers 9.9.9.9;\n"
      "lease {\n  interface \"eth0\";\n  fixed-address 10.0.0.5;\n  option subnet-mask 255.255.255.0;\n"
      "  option routers 10.0.0.1;\n  option domain-name-servers 10.0.0.2,10.0.0.3;\n"
      "  option domain-name \"example.local\";\n  option\n}\n"
      "lease {\n  option domain-name-servers 10.0.0.7, 10.0.0.8;\n  fixed-address 10.0.0.6;\n}\n"
      "lease {\n  fixed-address 10.0.0.99;\n";
  auto leases = ParseDhcpLeases(content);
  // The unclosed third lease is not counted.
  ASSERT_EQ(leases.size(), 2u);
  const DhcpLease& a = *leases[0];
  EXPECT_EQ(a.Routers, (std::vector<std::string>{"10.0.0.1"}));
  EXPECT_EQ(a.SubnetMask, (std::vector<std::string>{"255.255.255.0"}));
  EXPECT_EQ(a.DnsServers, (std::vector<std::string>{"10.0.0.2", "10.0.0.3"}));
  EXPECT_EQ(a.DomainNames, (std::vector<std::string>{"example.local"}));
  EXPECT_EQ(a.Address, "10.0.0.5");
  EXPECT_EQ(leases[1]->DnsServers, (std::vector<std::string>{"10.0.0.7", "10.0.0.8"}));
  EXPECT_EQ(GetDhcpLeases("/no/such/lease").second.Message(), "Lease file /no/such/lease does not exist");
  // A directory is not a regular file, so it gets the same error as a missing path.
  EXPECT_EQ(GetDhcpLeases("/tmp").second.Message(), "Lease file /tmp does not exist");
}

TEST(NtpTest, KeyIdsAndKeys) {
  struct Case {
    std::vector<int> ids;
    int want;
  } cases[] = {{{}, 65534}, {{65534, 10}, 65533}, {{65534, 65533}, 65532}, {{100}, 65534}, {{65535, 65534}, 65532}};
  for (auto& c : cases) EXPECT_EQ(GetFreeNTPKeyID(c.ids).first, c.want);
  // With 1 to 65534 all taken, the candidate falls to 0, which is not handed out.
  std::vector<int> full;
  for (int i = 1; i <= 65534; ++i) full.push_back(i);
  EXPECT_EQ(GetFreeNTPKeyID(full).second.Message(), "failed to find free key id");
  auto [k1, e1] = NewNTPKey("sha1");
  auto [k2, e2] = NewNTPKey("sha1");
  EXPECT_EQ(k1.size(), 40u);
  EXPECT_EQ(k1.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(k1, k2);
  auto [m1, me1] = NewNTPMasterKey();
  auto [m2, me2] = NewNTPMasterKey();
  EXPECT_FALSE(me1);
  EXPECT_FALSE(me2);
  for (const auto& m : {m1, m2}) {
    EXPECT_EQ(m.size(), 40u);
    EXPECT_EQ(m.find_first_not_of("0123456789abcdef"), std::string::npos) << m;
  }
  EXPECT_NE(m1, m2);
}

class HostnameTest : public testing::ScratchNodeTest {
 protected:
  HostnameTest() : ScratchNodeTest("hostname") {}
  void SetUp() override {
    ScratchNodeTest::SetUp();
    Paths().hostname_file = dir_ + "/hostname";
    Paths().customer_managed_baseos_marker = dir_ + "/customer_managed_baseos";
    Tools().hostnamectl = Script("hostnamectl", "echo \"$@\" > " + dir_ + "/hostnamectl.args");
  }
};

TEST_F(HostnameTest, WritesFileAndRunningName) {
  // The name holds shell syntax, so a shell anywhere on the path to the file or the tool would
  // replace it with the output of id.
  ASSERT_FALSE(SetHostname("node-$(id)"));
  EXPECT_EQ(Slurp(dir_ + "/hostname"), "node-$(id)\n") << "the name is never interpreted";
  EXPECT_EQ(Slurp(dir_ + "/hostnamectl.args"), "set-hostname node-$(id)\n");
  EXPECT_FALSE(std::ifstream(dir_ + "/hostname.tmp").good());

  std::ofstream(Paths().customer_managed_baseos_marker) << "";
  // Removes the record of the first call, so that its absence afterwards shows the tool was not
  // run again.
  unlink((dir_ + "/hostnamectl.args").c_str());
  EXPECT_FALSE(SetHostname("other"));
  EXPECT_EQ(Slurp(dir_ + "/hostname"), "node-$(id)\n");
  EXPECT_FALSE(std::ifstream(dir_ + "/hostnamectl.args").good());
}

// A failed write ends the process, and the temporary file is gone first.
TEST_F(HostnameTest, FailedWriteIsFatalAndLeavesNoTempFile) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must see this test's directory
  // This tee writes its file before failing, so there is a temporary file to clean up when the
  // process ends.
  Tools().tee = Script("tee", "cat > \"$1\"\nexit 3");
  // The call runs in a child process, and its standard error must contain this text. The checks
  // that follow run in the parent on the same directory.
  EXPECT_DEATH(SetHostname("n1"), "exit status 3");
  EXPECT_FALSE(std::ifstream(dir_ + "/hostname.tmp").good());
  EXPECT_FALSE(std::ifstream(dir_ + "/hostname").good());
  EXPECT_FALSE(std::ifstream(dir_ + "/hostnamectl.args").good());
}

}  // namespace
}  // namespace util::utils
