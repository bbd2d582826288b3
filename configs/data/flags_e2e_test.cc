// Both command-line programs carry the configuration packages' flags.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Outcome {
  int code;
  std::string out;
};

Outcome RunProgram(const std::string& cmd) {
  Outcome r{-1, ""};
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int st = ::pclose(p);
  r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string Bin(const std::string& name) {
  const char* dir = std::getenv("TARVEX_BUILD_DIR");
  return std::string(dir ? dir : "../../build") + "/bin/" + name;
}

class ProgramFlagsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ProgramFlagsTest, MisspeltFlagIsAcceptedAndTheCorrectSpellingRefused) {
  Outcome bad = RunProgram(Bin(GetParam()) + " -viewbox_max_dedup_chunk_size=1");
  EXPECT_EQ(bad.code, 2) << bad.out;
  EXPECT_NE(bad.out.find("flag provided but not defined: -viewbox_max_dedup_chunk_size"), std::string::npos)
      << bad.out;
  Outcome help = RunProgram(Bin(GetParam()) + " -viewbox_max_deup_chunk_size=1 -support_server_v2_tunnel_key=S3CR3TKEY -help");
  EXPECT_EQ(help.out.find("flag provided but not defined"), std::string::npos) << help.out;
  for (const char* text : {"-viewbox_max_deup_chunk_size", "Max-dedup chunk size used for a new view-box.",
                           "-cloud_tier_admission_control_threshold", "-config_enable_node_apps_resource_reservations",
                           "-support_server_v2_tunnel_key", "Version 2 Support server key.",
                           "-cconfig_watch_retry_interval_msecs", "-testing_read_node_config_from_path"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << GetParam() << " lacks " << text;
  }
  EXPECT_EQ(help.out.find("S3CR3TKEY"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramFlagsTest,
                         ::testing::Values("quelby_cli", "tarvex_cloud_cluster_creator"));

}  // namespace
