// Request records filled from the bodies a loopback cpp-httplib server
// receives from curl: whole, followed by more, truncated and malformed.
#include "pellix/server/common/http_body.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "pellix/server/common/cluster.rec.h"
#include "util/record/text.h"

// POSIX leaves this declaration to the program; posix_spawnp below hands it to curl, so the child
// keeps the test's environment.
extern char** environ;

namespace pellix::server::common {
namespace {

// SetUp starts a server on a free loopback port with thread_ running its accept loop, and TearDown
// stops it again, so tests share no state. The test body reaches the handler through HTTP alone.
class UnmarshalHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Post("/cluster/destroy", [](const httplib::Request& req, httplib::Response& res) {
      ClusterDestroyReq r;
      // A preset value shows in the answer whether a body without totp left the field as it was.
      r.Totp = "kept";
      util::errors::Error err = UnmarshalHttp(req, &r);
      res.set_content(err ? "error: " + err.Message()
                          : record::GoSprintf("%d %t %t %s", {r.ClusterId, r.Force, r.EnableDataReuse, r.Totp}),
                      "text/plain");
    });
    // Binding before the thread starts makes port_ known to Post, and a curl that arrives ahead of
    // the accept loop waits in the socket's queue.
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] {
      server_.listen_after_bind();
      // Set once listening is over, also when it failed at once; TearDown would otherwise wait
      // forever for a loop that never runs.
      ended_ = true;
    });
  }
  void TearDown() override {
    // A stop before the accept loop has started is lost: wait for the loop.
    while (thread_.joinable() && !server_.is_running() && !ended_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    server_.stop();
    // When SetUp failed before starting the thread, it is not joinable and both the wait and the
    // join are skipped.
    if (thread_.joinable()) thread_.join();
  }

  // curl posts the body (no shell) and the answer is returned.
  std::string Post(const std::string& body) {
    // The body is one argument, so quotes and line breaks arrive untouched. It must not begin with
    // '@', which curl reads as a file name.
    std::vector<std::string> args = {"curl", "-sS", "--max-time", "10", "-H", "Content-Type: application/json",
                                     "--data-binary", body,
                                     "http://127.0.0.1:" + std::to_string(port_) + "/cluster/destroy"};
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must stay unchanged until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawnp(&pid, "curl", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent's write end has to go first: while it is open, the read loop below never sees the
    // end of the output.
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, n);
    close(fds[0]);
    // Reaped after the pipe is drained, so curl can't block on a full pipe. After a failed spawn
    // pid holds nothing usable.
    if (rc == 0) waitpid(pid, nullptr, 0);
    EXPECT_EQ(rc, 0) << "curl not started";
    return out;
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> ended_{false};
};

// The first row hides a brace inside a string of an unknown key, which must not end the object. In
// the second, the later object would set force, so "false" proves that it was not read.
TEST_F(UnmarshalHttpTest, BodiesFromCurl) {
  struct Case {
    std::string body;
    const char* want;
  } cases[] = {
      {R"({"clusterId":7,"FORCE":true,"other":[1,{"x":"}"}]})", "7 true false kept"},
      {R"({"clusterId":7} {"clusterId":8,"force":true})", "7 false false kept"},
      {R"({"clusterId":9}trailing garbage)", "9 false false kept"},
      {"  \n{\"totp\":\"123456\",\"enableDataReuse\":true}", "0 false true 123456"},
      {"null", "0 false false kept"},
      {"", "error: EOF"},
      {" \n ", "error: EOF"},
      {R"({"clusterId":7,"force":)", "error: unexpected EOF"},
      {R"({"totp":"12)", "error: unexpected EOF"},
      {"nul", "error: unexpected EOF"},
      {R"({"clusterId":7.)", "error: unexpected EOF"},
      {R"({"clusterId":7 "force":true})", "error: invalid character '\"' after object key:value pair"},
      {R"({"clusterId":7]})", "error: invalid character ']' after object key:value pair"},
      {"x{}", "error: invalid character 'x' looking for beginning of value"},
      {R"({"clusterId":"7","force":true})",
       "error: json: cannot unmarshal string into Go struct field ClusterDestroyReq.clusterId of type int64"},
      {R"([{"clusterId":7}])",
       "error: json: cannot unmarshal array into Go value of type common.ClusterDestroyReq"},
  };
  for (const auto& c : cases) EXPECT_EQ(Post(c.body), c.want) << c.body;
}

// A mismatch is reported but does not stop the decoding: clusterId keeps its 0 while force, which
// comes after it, is set. Callers that get an error may therefore hold a partly filled record.
TEST(UnmarshalHttpBodyTest, TypeMismatchStillFillsTheRest) {
  ClusterDestroyReq r;
  util::errors::Error err = UnmarshalHttp(std::string_view(R"({"clusterId":"7","force":true})"), &r);
  ASSERT_TRUE(err);
  EXPECT_TRUE(r.Force);
  EXPECT_EQ(r.ClusterId, 0);
}

}  // namespace
}  // namespace pellix::server::common
