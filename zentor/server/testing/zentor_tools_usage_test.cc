// zentor_load and zentor_history_check on the mistakes of a first run: each
// ends at once with its status and a line that says what is wrong.
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/base/scoped_temp_dir.h"
#include "util/misc/process_util.h"
#include "zentor/server/testing/server_process.h"

namespace tarvex::zentor::server::testing {
namespace {

// Each row starts the real program as a child process and checks three things: the exit status,
// the time it took, and a text on standard error.
TEST(ToolsUsageTest, MistakesEndAtOnceWithTheirStatus) {
  ::tarvex::testing::ScopedTempDir dir("zentor_tools_usage");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before a child reads it.
  std::ofstream(dir.Path("bad_config.txt")) << "no_such_field: 1\n";
  const std::string missing = dir.Path("missing.txt");
  // No server listens here: a run that tries to reach one waits for its
  // whole session set-up (60 s) before it fails.
  const std::vector<std::string> no_server = {"--zentor_endpt=127.0.0.1:1", "--load_session_timeout_secs=60"};
  struct Row {
    // Names the row in a failure message, through SCOPED_TRACE.
    const char* what;
    // Goes to ProgramPath to find the binary, and also decides whether the no_server flags are
    // added.
    std::string program;
    std::vector<std::string> args;
    int status;
    std::string says;  // on stderr
  };
  const Row rows[] = {
      {"a cluster configuration file that is not there", "zentor_load",
       {"--load_cluster_config=" + missing}, 2,
       "zentor_load: cannot read a cluster configuration from " + missing + ": No such file or directory\n"},
      {"a cluster configuration that does not parse", "zentor_load",
       {"--load_cluster_config=" + dir.Path("bad_config.txt")}, 2,
       "zentor_load: cannot read a cluster configuration from " + dir.Path("bad_config.txt") +
           ": not a ClusterConfigProto in protobuf text form\n"},
      {"a history that cannot be written", "zentor_load",
       {"--load_history=" + dir.Path("no/such/dir/c1.hist")}, 2,
       "zentor_load: cannot write " + dir.Path("no/such/dir/c1.hist") + ": No such file or directory\n"},
      {"an argument that is not a flag", "zentor_load",
       {"--load_history=" + dir.Path("c1.hist"), "c2.hist"}, 2,
       "zentor_load: unexpected argument c2.hist (it takes only flags)\n"},
      {"a duration the mix would not keep to", "zentor_load",
       {"--load_history=" + dir.Path("c1.hist"), "--load_duration_ms=5000"}, 2,
       "zentor_load: --load_duration_ms needs --load_ops=0 (else the mix runs --load_ops operations)\n"},
      {"a cluster configuration for ZooKeeper", "zentor_load",
       {"--load_target=zookeeper", "--load_cluster_config=" + missing}, 2,
       "zentor_load: --load_cluster_config stores into the coordination service, not ZooKeeper\n"},
      {"a negative count", "zentor_load", {"--load_history=" + dir.Path("c1.hist"), "--load_ops=-5"}, 2,
       "zentor_load: --load_ops and --load_duration_ms must not be negative\n"},
      {"a directory as history", "zentor_history_check", {dir.path()}, 2, ""},
      {"a flag it does not take", "zentor_history_check", {"--verbose", missing}, 2, "unknown flag --verbose\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // timeout sends SIGTERM after 30 s and SIGKILL 5 s later, so a stuck program cannot hang the
    // test. It reports an expired limit as 124 (137 after the kill), which cannot pass for the
    // expected status 2.
    std::vector<std::string> argv = {"/usr/bin/timeout", "-k", "5", "30", ProgramPath(row.program)};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    // Only zentor_load gets these flags. zentor_history_check refuses flags it does not know, as
    // its last row shows, so adding them there would hide the mistake under test.
    if (row.program == "zentor_load") argv.insert(argv.end(), no_server.begin(), no_server.end());
    std::string out, err;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(util::misc::UncheckedSystemCall(argv, true, "", &out, &err), row.status) << err;
    // The limit lies well below the 60 s session set-up and the 30 s of timeout, so a program that
    // tries the server before it looks at its arguments fails here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // The text may stand anywhere in the output, so further lines on standard error do no harm.
    EXPECT_NE(err.find(row.says), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace tarvex::zentor::server::testing
