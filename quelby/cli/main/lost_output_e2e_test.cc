// A one-shot command whose output cannot be written (standard output closed,
// or a full device) ends with exit code 1, in every format, and its output
// lands in no file the run opens.
#include <filesystem>

#include <gtest/gtest.h>

#include "testing/cli_runner/cli_test.h"

namespace {

using cli_runner::CliRun;

constexpr char kNodes[] = "/quelbyservices/api/v1/nodes";
constexpr char kHost[] = "host-of-the-lost-output";

class LostOutputTest : public cli_runner::CliTest {};

TEST_F(LostOutputTest, OneShotCommandFails) {
  server().On("GET", kNodes, [](const fake_mgmt::RecordedRequest&) {
    return fake_mgmt::Reply::Json(200, std::string(R"([{"id":5,"hostName":")") + kHost + R"("}])");
  });
  struct Case {
    std::string redirect, format;
    int code;
  } cases[] = {
      {">&-", "json", 1},
      {">&-", "default", 1},
      {">/dev/full", "prettyjson", 1},
      {">/dev/full", "default", 1},
      {">/dev/null", "json", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.redirect + " " + c.format);
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" " + c.redirect, cli_runner::CliPath()};
    for (const std::string& a : LoginArgs()) argv.push_back(a);
    argv.insert(argv.end(), {"-output=" + c.format, "node", "list"});
    cli_runner::RunOptions o;
    o.env = env();
    CliRun r = cli_runner::RunProgram(argv, o);
    EXPECT_EQ(r.code, c.code) << r.err;
  }
  EXPECT_EQ(Count("GET", kNodes), 5);
  for (const auto& f : std::filesystem::recursive_directory_iterator(dir())) {
    if (!f.is_regular_file()) continue;
    EXPECT_EQ(cli_runner::ReadFile(f.path()).find(kHost), std::string::npos) << f.path();
  }
}

}  // namespace
