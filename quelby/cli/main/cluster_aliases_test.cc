// The cluster operations reached by the program through its alias tables:
// a name and a short name send the same requests, an operation's key that is
// neither is refused, and the hidden nfs aliases act as their twins.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/cli_runner/cli_test.h"

namespace {

using cli_runner::CliRun;

// Method, target and body of each request a run sent.
std::vector<std::string> Sent(const std::vector<fake_mgmt::RecordedRequest>& all, size_t from) {
  std::vector<std::string> out;
  for (size_t i = from; i < all.size(); ++i) out.push_back(all[i].method + " " + all[i].target + " " + all[i].body);
  return out;
}

class ClusterAliasesTest : public cli_runner::CliTest {
 protected:
  // The run and the requests it sent.
  std::pair<CliRun, std::vector<std::string>> RunAndSent(const std::vector<std::string>& words) {
    size_t before = ApiRequests().size();
    CliRun r = Cli(words);
    return {r, Sent(ApiRequests(), before)};
  }
};

TEST_F(ClusterAliasesTest, RepoEnableByItsWordsNotByItsKey) {
  auto [byName, nameSent] = RunAndSent({"cluster", "repo-enable", "repo-id=r1", "repo-enable=true"});
  auto [byShort, shortSent] = RunAndSent({"cluster", "pkg-repos-enable", "repo-id=r1", "repo-enable=true"});
  ASSERT_FALSE(nameSent.empty()) << byName.out;
  EXPECT_NE(nameSent[0].find("r1"), std::string::npos) << nameSent[0];
  EXPECT_EQ(shortSent, nameSent);
  EXPECT_EQ(byShort.out, byName.out);
  EXPECT_EQ(byShort.code, byName.code);

  auto [byKey, keySent] = RunAndSent({"cluster", "package-repository-enable", "repo-id=r1", "repo-enable=true"});
  EXPECT_EQ(byKey.code, 1);
  EXPECT_EQ(byKey.out.rfind("Error: Invalid operation: \"package-repository-enable\" specified.\n", 0), 0u)
      << byKey.out;
  EXPECT_TRUE(keySent.empty());
}

TEST_F(ClusterAliasesTest, NfsAliasesActAsTheirTwins) {
  struct Case {
    std::vector<std::string> alias, twin;
  };
  const Case cases[] = {
      {{"cluster", "get-nfs-whitelist"}, {"cluster", "get-subnet-whitelist"}},
      {{"cluster", "ls-nfs-wl"}, {"cluster", "ls-sn-wl"}},
      {{"cluster", "add-to-nfs-whitelist", "subnet-ip=10.1.0.0", "subnet-mask-bits=16"},
       {"cluster", "add-subnet-to-whitelist", "subnet-ip=10.1.0.0", "subnet-mask-bits=16"}},
      {{"cluster", "add-to-nfs-whitelist", "subnet-ip=10.1.0.0"},
       {"cluster", "add-subnet-to-whitelist", "subnet-ip=10.1.0.0"}},
      {{"cluster", "remove-from-nfs-whitelist", "subnet-ip=10.1.0.0"},
       {"cluster", "remove-subnet-from-whitelist", "subnet-ip=10.1.0.0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alias[1]);
    auto [a, aSent] = RunAndSent(c.alias);
    auto [t, tSent] = RunAndSent(c.twin);
    EXPECT_EQ(aSent, tSent);
    EXPECT_EQ(a.code, t.code);
    // The same answer; a refusal is followed by the operation's help, which
    // a hidden operation leaves out.
    EXPECT_EQ(a.out.substr(0, a.out.find('\n')), t.out.substr(0, t.out.find('\n')));
  }
}

}  // namespace
