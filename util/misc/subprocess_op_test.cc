#include "util/misc/subprocess_op.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/base/bounded_wait.h"
#include "testing/base/scoped_temp_dir.h"
#include "testing/base/log_capture.h"

namespace tarvex::util::misc {
namespace {

class SubprocessOpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    ed_ = std::make_shared<thread::EventDriver>(1, "subprocess_op_test");
    auto ctx = std::make_shared<tarvex::misc::BaseOp::Context>();
    ctx->closure_runner = ed_;
    ctx->mem_tracer_component = "subprocess_op_test";
    ctx_ = ctx;
  }
  // An operation may still be released by a worker after its done callback;
  // stop the workers so the driver's last reference is dropped here.
  void TearDown() override { ed_->Shutdown(); }

  struct Output {
    std::mutex mu;
    std::string out, err;
    std::vector<int64_t> out_chunks, err_chunks;
  };

  SubprocessOp::Ptr Make(std::vector<std::string> argv, bool shell, Output* output,
                         std::string display = std::string(),
                         ZeroCopyBuffer::Ptr input = nullptr) {
    auto collect = [output](bool is_out) {
      return [output, is_out](std::shared_ptr<const ZeroCopyBuffer> buf) {
        std::lock_guard<std::mutex> l(output->mu);
        (is_out ? output->out : output->err) += buf->ToString();
        (is_out ? output->out_chunks : output->err_chunks).push_back(buf->size());
      };
    };
    return std::make_shared<SubprocessOp>(ctx_, ed_, std::move(argv), collect(true),
                                          collect(false), shell, std::move(display), false,
                                          nullptr, false, std::move(input), false);
  }

  // Starts the operation and waits for its done callback.
  std::shared_ptr<ProcessReturnCode> Run(const SubprocessOp::Ptr& op) {
    std::promise<void> done;
    op->Start([&done] { done.set_value(); });
    ::tarvex::testing::AwaitOrAbort(done.get_future(), std::chrono::seconds(30));
    return op->GetReturnCode();
  }

  std::shared_ptr<thread::EventDriver> ed_;
  tarvex::misc::BaseOp::Context::PtrConst ctx_;
};

TEST_F(SubprocessOpTest, ExitStatusAndSignal) {
  struct Case {
    std::string line;
    bool killed;
    int status;
  } cases[] = {{"exit 0", false, 0}, {"exit 3", false, 3}, {"kill -9 $$", true, 137},
               {"no-such-program-anywhere", false, 127}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Output output;
    auto op = Make({"/bin/bash", "-c", c.line}, false, &output);
    EXPECT_EQ(op->GetReturnCode(), nullptr);
    EXPECT_EQ(op->Pid(), -1);
    auto rc = Run(op);
    ASSERT_TRUE(rc);
    EXPECT_EQ(rc->killed(), c.killed);
    EXPECT_EQ(rc->exitStatus(), c.status);
    EXPECT_EQ(op->Pid(), -1);
    EXPECT_EQ(op->error(), 0);
  }
}

TEST_F(SubprocessOpTest, BothStreamsDeliveredInBoundedChunks) {
  // Standard error is filled first: a reader that waited for standard output
  // to end would hang.
  Output output;
  const std::string line =
      "head -c 300000 /dev/zero | tr '\\0' e >&2; head -c 2500000 /dev/zero | tr '\\0' o; "
      "echo tail >&2";
  auto op = Make({"/bin/bash", "-c", line}, false, &output);
  auto rc = Run(op);
  EXPECT_EQ(rc->exitStatus(), 0);
  EXPECT_EQ(output.out, std::string(2500000, 'o'));
  EXPECT_EQ(output.err, std::string(300000, 'e') + "tail\n");
  EXPECT_GT(output.err_chunks.size(), 1u);
  for (int64_t n : output.out_chunks) EXPECT_LE(n, 1048576);
  for (int64_t n : output.err_chunks) EXPECT_LE(n, 4096);
}

TEST_F(SubprocessOpTest, InputIsWrittenWhileOutputIsRead) {
  // More input than a pipe holds, echoed back: the single driver thread must
  // keep draining the output while the input is still being written.
  Output output;
  const std::string input(1 << 20, 'x');
  auto op = Make({"/bin/cat"}, false, &output, "", ZeroCopyBuffer::FromString(input));
  auto rc = Run(op);
  EXPECT_EQ(rc->exitStatus(), 0);
  EXPECT_EQ(output.out.size(), input.size());
  EXPECT_EQ(output.out, input);
}

TEST_F(SubprocessOpTest, ChildThatIgnoresInputStillFinishes) {
  Output output;
  auto op = Make({"/bin/bash", "-c", "exec 0<&-; echo hi"}, false, &output, "",
                 ZeroCopyBuffer::FromString(std::string(1 << 20, 'x')));
  auto rc = Run(op);
  EXPECT_EQ(rc->exitStatus(), 0);
  EXPECT_EQ(output.out, "hi\n");
}

TEST_F(SubprocessOpTest, ShellModeKeepsEveryArgument) {
  const std::vector<std::string> words = {"a b", "it's", "\"q\"", "$HOME", "$(id)", "x;y", ""};
  std::vector<std::string> argv = {"printf", "[%s]"};
  argv.insert(argv.end(), words.begin(), words.end());
  std::string expected;
  for (const auto& w : words) expected += "[" + w + "]";
  Output output;
  auto op = Make(argv, true, &output);
  EXPECT_EQ(Run(op)->exitStatus(), 0);
  EXPECT_EQ(output.out, expected);
}

TEST_F(SubprocessOpTest, StartLineShowsMaskedCommand) {
  testing::LogCapture logs;
  Output output;
  auto op = Make({"/bin/true", "--password", "s3cr3t-value"}, false, &output,
                 "/bin/true --password <password hidden>");
  EXPECT_EQ(Run(op)->exitStatus(), 0);
  const std::string trace = op->mem_tracer()->ToString(false);
  const std::string line = "StartSubprocess: /bin/true --password <password hidden>";
  EXPECT_NE(logs.text().find(line), std::string::npos) << logs.text();
  EXPECT_NE(trace.find(line), std::string::npos) << trace;
  EXPECT_EQ(logs.text().find("s3cr3t"), std::string::npos);
  EXPECT_EQ(trace.find("s3cr3t"), std::string::npos);
}

TEST_F(SubprocessOpTest, CancelTerminatesOnce) {
  Output output;
  auto op = Make({"/bin/sleep", "30"}, false, &output);
  std::promise<void> done;
  op->Start([&done] { done.set_value(); });
  while (!op->GetReturnCode()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GT(op->Pid(), 0);
  EXPECT_TRUE(op->GetReturnCode()->running());
  EXPECT_TRUE(op->Cancel(false));
  EXPECT_FALSE(op->Cancel(true));
  ::tarvex::testing::AwaitOrAbort(done.get_future(), std::chrono::seconds(30));
  auto rc = op->GetReturnCode();
  EXPECT_TRUE(rc->killed());
  EXPECT_EQ(rc->killSignal(), 15);
  EXPECT_FALSE(op->Cancel(true));
}

TEST_F(SubprocessOpTest, DestroyingRunningOperationKillsChild) {
  Output output;
  bool done = false;
  auto op = Make({"/bin/sleep", "30"}, false, &output);
  op->Start([&done] { done = true; });
  while (op->Pid() <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const int pid = op->Pid();
  // The worker that started the child may still hold the operation for a
  // moment; the last holder's release kills and reaps the child.
  std::weak_ptr<SubprocessOp> weak = op;
  op.reset();
  for (int i = 0; i < 30000 && !weak.expired(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(weak.expired());
  EXPECT_FALSE(done);
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(SubprocessOpTest, WrappedOperationRuns) {
  std::string out;
  auto op = WrappedSubprocessOp::CreatePtr(
      ctx_, ed_, {"echo", "one two"}, [&out](std::shared_ptr<const ZeroCopyBuffer> b) {
        out += b->ToString();
      },
      nullptr, true, "", false, nullptr);
  EXPECT_EQ(Run(op)->exitStatus(), 0);
  EXPECT_EQ(out, "one two\n");
}

TEST_F(SubprocessOpTest, BareProgramNamesAreLookedUpOnThePath) {
  // Another user's program in the working directory; an empty PATH entry
  // must not reach it.
  ::tarvex::testing::ScopedTempDir tmp("subproc_path");
  const std::string marker = tmp.Path("ran");
  const std::string tool = tmp.Path("planted_tool");
  { std::ofstream(tool) << "#!/bin/sh\ntouch " << marker << "\n"; }
  ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
  ASSERT_EQ(::chown(tool.c_str(), 65534, 65534), 0);
  const std::string old_path = ::getenv("PATH") ? ::getenv("PATH") : "";
  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(tmp.path());
  ::setenv("PATH", ":/usr/bin:/bin", 1);
  const std::string missing = tmp.Path("no_such_tool");
  const std::string plain = tmp.Path("not_executable");
  { std::ofstream(plain) << "#!/bin/sh\ntouch " << marker << "\n"; }
  struct Case {
    std::vector<std::string> argv;
    int status;
    std::string out, detail;
  } cases[] = {
      {{"planted_tool"}, 127, "", "exec: \"planted_tool\": executable file not found in $PATH"},
      {{"printf", "%s", "found"}, 0, "found", ""},  // argv[0] stays as given
      // A path that cannot be run fails the operation, not the process.
      {{missing}, 127, "", "exec: \"" + missing + "\": No such file or directory"},
      {{plain}, 127, "", "exec: \"" + plain + "\": Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv[0]);
    Output output;
    auto op = Make(c.argv, false, &output, "shown");
    auto rc = Run(op);
    ASSERT_TRUE(rc);
    EXPECT_TRUE(rc->exited());
    EXPECT_EQ(rc->exitStatus(), c.status);
    EXPECT_EQ(output.out, c.out);
    EXPECT_EQ(op->error_detail(), c.detail);
    EXPECT_EQ(op->CommandText(), "shown");
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
  std::filesystem::current_path(old_cwd);
  ::setenv("PATH", old_path.c_str(), 1);
}

TEST(SubprocessOpDeathTest, BadArgumentsAreFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto ctx = std::make_shared<tarvex::misc::BaseOp::Context>();
  auto ed = std::make_shared<thread::EventDriver>(1, "death");
  EXPECT_DEATH(SubprocessOp(ctx, ed, {}, nullptr, nullptr, false, "", false, nullptr, false,
                            nullptr, false),
               "Argument list cannot be empty");
  EXPECT_DEATH(SubprocessOp(ctx, nullptr, {"/bin/true"}, nullptr, nullptr, false, "", false,
                            nullptr, false, nullptr, false),
               "EventDriver must be provided");
}

// A child's driver may lose its last reference on its own thread: a runner
// that has shut down destroys, on the adding thread, what is added to it.
// The driver still ends, from another thread.
TEST(NewSubprocessEventDriverTest, LastReferenceDroppedOnItsOwnThread) {
  auto owner = std::make_shared<thread::EventDriver>(1, "owner");
  owner->Shutdown();
  auto threads = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                         std::filesystem::directory_iterator());
  };
  const auto before = threads();
  auto ed = NewSubprocessEventDriver();
  std::promise<void> released, dropped;
  std::shared_future<void> released_f = released.get_future().share();
  ed->Add([&dropped, released_f, owner, ed]() mutable {
    released_f.wait();  // the test's own reference is gone
    owner->Add([ed = std::move(ed)] {});
    dropped.set_value();
  });
  ed.reset();
  released.set_value();
  ::tarvex::testing::AwaitOrAbort(dropped.get_future());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (threads() > before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(before, threads());
}

}  // namespace
}  // namespace tarvex::util::misc
