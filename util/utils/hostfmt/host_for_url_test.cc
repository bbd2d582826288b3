/*
 * Runs a table of hosts through PrepareIpForUrlFormatting and compares the exact text.
 */
#include "util/utils/hostfmt/host_for_url.h"

#include <gtest/gtest.h>

namespace util::utils {
namespace {

TEST(HostForUrlTest, AddressesAndNames) {
  // "FE80::0001" keeps its capitals and zeros because the function brackets the given text instead
  // of printing the parsed address.
  const std::pair<std::string, std::string> cases[] = {
      {"10.0.0.4", "10.0.0.4"},
      {"fe80::1", "[fe80::1]"},
      {"[::1]", "[::1]"},
      {"::ffff:10.0.0.4", "[::ffff:10.0.0.4]"},
      {"FE80::0001", "[FE80::0001]"},
      {"fe80::1%eth0", "fe80::1%eth0"},
      {"[node-a]", "[node-a]"},
      {"node-a", "node-a"},
      {"010.0.0.4", "010.0.0.4"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(PrepareIpForUrlFormatting(in), out) << in;
}

}  // namespace
}  // namespace util::utils
