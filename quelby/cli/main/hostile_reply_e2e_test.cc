// quelby_cli against a management service that answers with hostile
// replies (certificate checking is off by default, so anyone in the middle
// can): a gzip bomb, a body that never comes. The run ends within its bounds
// with a clear error and little memory. And a logged-in run writes no core.
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "testing/base/run_as.h"
#include "testing/cli_runner/cli_test.h"

namespace {

using cli_runner::CliRun;
using fake_mgmt::Reply;
using namespace std::chrono_literals;

constexpr char kStatusPath[] = "/quelbyservices/api/v1/pellix/cluster/status";

class HostileReplyTest : public cli_runner::CliTest {
 protected:
  // Runs quelby_cli from a helper child, so that the peak memory of the run
  // (the largest of the helper's reaped children) is its own.
  CliRun CliWithPeak(const std::vector<std::string>& words, const std::vector<std::string>& flags, long* peak_kib) {
    const std::string msg = ::tarvex::testing::RunInChild([&] {
      CliRun r = Cli(words, flags);
      rusage ru{};
      getrusage(RUSAGE_CHILDREN, &ru);
      return std::to_string(r.code) + "\n" + std::to_string(ru.ru_maxrss) + "\n" + r.out;
    }, std::chrono::seconds(120));
    CliRun r;
    size_t a = msg.find('\n'), b = msg.find('\n', a == std::string::npos ? 0 : a + 1);
    if (a == std::string::npos || b == std::string::npos) {
      r.out = msg;
      return r;
    }
    r.code = std::stoi(msg.substr(0, a));
    *peak_kib = std::stol(msg.substr(a + 1, b - a - 1));
    r.out = msg.substr(b + 1);
    return r;
  }
};

// Half a megabyte of gzip that unpacks to 512 MiB (a 1 MB one took the
// program to 2.1 GB). The peak is also held against a run that reads a
// small reply: under AddressSanitizer the program alone takes about 1 GB.
TEST_F(HostileReplyTest, GzipBombEndsAtTheSizeLimitWithLittleMemory) {
  server().Script("GET", kStatusPath, {Reply::Json(200, R"({"clusterId":1})"), Reply::GzipBomb(200, 512)});
  long small_kib = 0;
  CliRun small = CliWithPeak({"cluster", "status"}, {"-cli_max_response_bytes=4194304"}, &small_kib);
  ASSERT_EQ(small.code, 0) << small.out;
  long peak_kib = 0;
  const auto start = std::chrono::steady_clock::now();
  CliRun r = CliWithPeak({"cluster", "status"}, {"-cli_max_response_bytes=4194304"}, &peak_kib);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("Unable to read response. Error=response body exceeds the limit of 4194304 bytes occurred."),
            std::string::npos)
      << r.out;
  RecordProperty("peak_kib", std::to_string(peak_kib));
  EXPECT_GT(peak_kib, 0);
  EXPECT_LT(peak_kib - small_kib, 128 * 1024) << "peak memory of the run in KiB over a small reply's";
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(peak_kib, 160 * 1024) << "peak memory of the run in KiB";
#endif
}

// The headers come at once, the body never: the read time-out bounds the
// whole reply, not only the wait for its headers.
TEST_F(HostileReplyTest, BodyThatNeverComesEndsAtTheReadTimeout) {
  Reply slow = Reply::Json(200, R"({"clusterId":1})");
  slow.body_delay = 6s;
  server().Script("GET", kStatusPath, {slow});
  const auto start = std::chrono::steady_clock::now();
  CliRun r = Cli({"cluster", "status"}, {"-cli_read_timeout=2"});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("context deadline exceeded (Client.Timeout or context cancellation while reading body)"),
            std::string::npos)
      << r.out;
  EXPECT_GE(took, 2s);
  EXPECT_LT(took, 10s);
}

TEST_F(HostileReplyTest, LoggedInRunWritesNoCore) {
  cli_runner::CliProcess cli(LoginArgs(), /*pty=*/false, env());
  ASSERT_TRUE(cli.Expect(kPrompt));
  std::ifstream limits("/proc/" + std::to_string(cli.pid()) + "/limits");
  std::string line, soft, hard;
  while (std::getline(limits, line))
    if (line.rfind("Max core file size", 0) == 0) std::istringstream(line.substr(18)) >> soft >> hard;
  EXPECT_EQ(soft + " " + hard, "0 0");
  cli.Send("exit\n");
  EXPECT_EQ(cli.Wait(), 0);
}

}  // namespace
