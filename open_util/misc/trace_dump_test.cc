/*
 * Checks that the crash step runs after a good page, an error status and a dead port, and that
 * only the good page leaves a file. The server echoes the query into the body, so the saved file
 * also proves which page was asked for. The crash step merely fulfils a promise, so the test
 * process lives on. Serve must come before DumpAndWait, which uses the port it stores.
 */
#include "open_util/misc/trace_dump.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>

#include "open_util/net/http_server.h"
#include "open_util/thread/event_driver.h"
#include "open_util/w3/http_uri.h"
#include "testing/base/scoped_temp_dir.h"

namespace tarvex::misc {
namespace {

// A status server on loopback whose "/tracez" answers `status` with a body
// naming the query it was asked with.
class TraceDumpTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The server goes first, while the driver it was built on still runs.
    server_.reset();
    ed_->Shutdown();
  }
  void Serve(int32_t status) {
    net::HttpServer::Params params;
    params.listen_on_any_port = true;
    params.bind_address = "127.0.0.1";
    server_ = std::make_shared<net::HttpServer>(ed_, 0, 1, params);
    server_->RegisterHandler(
        "/tracez",
        [status](net::HttpRpc::Ptr rpc) {
          w3::HttpUri uri;
          uri.Reset(rpc->request()->uri);
          rpc->response()->Send(status, "traces of " + uri.GetParam("component") + " " + uri.GetParam("bucket"));
        },
        "Traces");
    server_->StartListening();
    port_ = server_->port();
  }
  // Runs the dump; true when the crash step ran within a minute.
  bool DumpAndWait() {
    // Shared because the crash step may still run after a timed-out wait has returned; a local
    // promise would be gone by then.
    auto crashed = std::make_shared<std::promise<void>>();
    // The 2 second fetch limit is far below the 60 second wait, so a false result points to a lost
    // crash step, not a slow fetch.
    SaveTracesThenCrash(
        ed_, port_, dir_.path(), [crashed] { crashed->set_value(); }, 2000);
    return crashed->get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  }
  std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
  }

  testing::ScopedTempDir dir_;
  std::shared_ptr<thread::EventDriver> ed_ = std::make_shared<thread::EventDriver>(2, "trace_dump_test");
  std::shared_ptr<net::HttpServer> server_;
  uint16_t port_ = 0;
};

TEST_F(TraceDumpTest, SavesThePageThenCrashes) {
  Serve(net::HttpRpc::Response::kOK);
  const std::string path = TraceDumpPath(dir_.path());
  {
    // Longer than the 16 characters of the new page, so without truncation its tail would show up
    // in the comparison. The inner scope closes the file before the dump starts.
    std::ofstream old(path);
    old << "an older, longer dump that must not survive";
  }
  ASSERT_TRUE(DumpAndWait());
  EXPECT_EQ(Read(path), "traces of +all 0");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask can only be read by setting it, so it is put back at once. A mask of 022 leaves 0644
  // as it is, and 077 turns it into 0600.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
}

TEST_F(TraceDumpTest, CrashesWithoutAFileWhenThePageFails) {
  Serve(net::HttpRpc::Response::kInternalServerError);
  ASSERT_TRUE(DumpAndWait());
  struct stat st;
  // No file may exist, as the completion returns on a status other than 200 before it opens one.
  EXPECT_NE(stat(TraceDumpPath(dir_.path()).c_str(), &st), 0);
}

TEST_F(TraceDumpTest, CrashesWhenNothingListens) {
  // A port that was just free on loopback.
  Serve(net::HttpRpc::Response::kOK);
  const uint16_t port = port_;
  server_.reset();
  port_ = port;
  ASSERT_TRUE(DumpAndWait());
  struct stat st;
  EXPECT_NE(stat(TraceDumpPath(dir_.path()).c_str(), &st), 0);
}

}  // namespace
}  // namespace tarvex::misc
