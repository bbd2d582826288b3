#include "util/utils/hosts.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "glog/glog_testing.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/goflag.h"

namespace util::utils {
namespace {

// Private to this process, so concurrent runs never share files.
const std::string& ScratchDir() {
  static const ::tarvex::testing::ScopedTempDir dir("hosts_test");
  return dir.path();
}

class HostsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    glog::testing::ResetForTest(glog::testing::Identity());
    glog::testing::SetFlagsParsedForTest([] { return true; });
    Set("logtostderr", "true");
  }
  void TearDown() override {
    Set("pellix_hosts_disallowed_suffices", "");
    glog::testing::ResetForTest(glog::testing::Identity());
    glog::testing::SetFlagsParsedForTest(nullptr);
  }
  static void Set(const std::string& n, const std::string& v) {
    std::string err;
    goflag::CommandLine().Set(n, v, &err);
  }
};

TEST_F(HostsTest, ParsesFileWithoutChangingIt) {
  std::string path = ScratchDir() + "/hosts_test_file";
  std::ofstream(path) << "10.0.0.2 b\n# comment\n\n10.0.0.1\ta a2 # trailing\n10.0.0.2 c\n";
  chmod(path.c_str(), 0600);
  auto [hosts, err] = ParseHostsFile(path, false);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(hosts, (HostsList{{"10.0.0.1", {"a", "a2"}, ""}, {"10.0.0.2", {"c"}, ""}}));
  struct stat st;
  stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "mode left alone";

  std::ofstream(path) << "10.0.0.1 a\nsecret-content-here\n";
  auto [none, perr] = ParseHostsFile(path, false);
  EXPECT_EQ(perr.Message(), "Invalid entry in hosts file " + path + " at line 2");
  EXPECT_TRUE(ParseHostsFile(ScratchDir(), false).second) << "a directory is refused";
  EXPECT_TRUE(ParseHostsFile(path + ".missing", false).second);
}

TEST_F(HostsTest, EntryValidation) {
  struct Case {
    std::string line;
    bool skip;
    EtcHostEntry want;
    std::string err;
  } cases[] = {
      {"10.0.0.5", false, {}, "No domain name specified for IP 10.0.0.5\n"},
      {"10.0.0.5 -bad", false, {}, "Invalid domian name -bad for IP 10.0.0.5\n"},
      {"10.0.0.x a", false, {}, "Invalid IP 10.0.0.x\n"},
      {"127.0.0.1 localhost myhost", true, {}, ""},
      {"127.0.0.1 localhost myhost", false, {"127.0.0.1", {"localhost", "myhost"}, ""}, ""},
      {"10.0.0.5 localhost", true, {"10.0.0.5", {}, ""}, ""},
      {"10.0.0.5 localhost", false, {"10.0.0.5", {"localhost"}, ""}, ""},
      {"   ", false, {}, ""},
  };
  for (const auto& c : cases) {
    auto [e, err] = ValidateHostEntry(c.line, c.skip);
    EXPECT_EQ(err.Message(), c.err) << c.line;
    EXPECT_EQ(e, c.want) << c.line;
  }
  EXPECT_EQ(ValidateIPs({"127.0.0.1", "10.0.0.1"}).first, (std::vector<std::string>{"10.0.0.1"}));
  auto [kept, ierr] = ValidateIPs({"10.0.0.1", "nope"});
  EXPECT_EQ(ierr.Message(), "Invalid IP nope\n");
  EXPECT_EQ(kept.size(), 2u) << "input returned on error";
  EXPECT_TRUE(ValidateDomainNames({"localhost"}).first.empty());
  Set("pellix_hosts_disallowed_suffices", ".internal");
  EXPECT_EQ(ValidateDomainNames({"db.internal"}).second.Message(),
            "Internal services used name or user defined name:  db.internal is not allow to change.\n");
  EXPECT_EQ(ValidateDomainNames({"a..b"}).second.Message(), "Invalid domian name a..b\n");
}

TEST_F(HostsTest, AddAndDelete) {
  HostsList base = {{"10.0.0.1", {"a", "b"}, "desc"}, {"10.0.0.9", {"n"}, ""}};
  EXPECT_EQ(AddHostEntry({"10.0.0.3", {"a"}, ""}, base).second.Message(),
            "Domain name a is already a hostname for IP 10.0.0.1\n");
  auto [merged, merr] = AddHostEntry({"10.0.0.1", {"z"}, "new"}, base);
  EXPECT_EQ(merged[0], (EtcHostEntry{"10.0.0.1", {"a", "b", "z"}, ""}));
  auto [added, aerr] = AddHostEntry({"10.0.0.10", {"t"}, "kept"}, base);
  ASSERT_EQ(added.size(), 3u);
  EXPECT_EQ(added[1], (EtcHostEntry{"10.0.0.10", {"t"}, "kept"})) << "10.0.0.10 sorts before 10.0.0.9";
  auto [v6, verr] = AddHostEntry({"2001:db8::1", {"six"}, ""}, base);
  EXPECT_EQ(v6.back().IP, "2001:db8::1");

  auto [del, derr] = DeleteHostsByIP({"10.0.0.1", "10.0.0.7"}, base);
  EXPECT_EQ(derr.Message(),
            "Cannot delete host with IP 10.0.0.7. Because it is not an IP stored in hosts info of cluster.\n");
  EXPECT_TRUE(del.empty());
  EXPECT_EQ(DeleteHostsByIP({"10.0.0.1"}, base).first, (HostsList{{"10.0.0.9", {"n"}, ""}}));

  EXPECT_EQ(DeleteHostsByDomainName({"a"}, base).first,
            (HostsList{{"10.0.0.1", {"b"}, ""}, {"10.0.0.9", {"n"}, ""}}));
  EXPECT_EQ(DeleteHostsByDomainName({"a", "b"}, base).first, (HostsList{{"10.0.0.9", {"n"}, ""}}));
  EXPECT_EQ(DeleteHostsByDomainName({"q"}, base).second.Message(),
            "Cannot delete host with name q. Because it is not a hostname stored in hosts info of the cluster.\n");
}

}  // namespace
}  // namespace util::utils
