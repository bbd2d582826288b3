// The patch entity of quelby_cli against the stand-in's patch store: the
// listings, apply and revert with their levels, history and status, and the
// import of a patch file streamed as a chunked multipart body with its
// progress line; the local refusals that send nothing; a large sparse file
// that must not grow the program's memory.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "quelby/cli/main/exchange_table.h"
#include "testing/fake_mgmt/platform_stores.h"

namespace {

using cli_runner::CliRun;
using cli_runner::SameText;

const std::string kAvailable = std::string(fake_mgmt::kPatchesPath) + "/available-patches";

// Two services with patches: one with two fixed issues, one depending on it.
constexpr char kTwoPatches[] = R"([
  {"service":"quelby","component":"quelby","version":"7.1-p2","count":2,"dependencies":[],
   "fixedIssues":[{"id":101,"releaseNote":"Stops the listing from timing out."},
                  {"id":102,"releaseNote":"Keeps the session alive while a long import runs."}]},
  {"service":"wendle","component":"wendle","version":"7.1-p1","count":1,"dependencies":["quelby","gorsk"],
   "fixedIssues":[{"id":201,"releaseNote":"Fixes the counter."}]}])";

class PatchTest : public cluster_test::ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    store_ = std::make_unique<fake_mgmt::PatchStore>(&server(), kTwoPatches);
  }
  CliRun Patch(std::vector<std::string> words, std::vector<std::string> flags = {}) {
    words.insert(words.begin(), "patch");
    return Cli(words, flags);
  }
  std::string Md5sum(const std::string& path) {
    CliRun r = cli_runner::RunProgram({"/usr/bin/md5sum", path});
    EXPECT_EQ(r.code, 0) << r.err;
    return r.out.substr(0, r.out.find(' '));
  }
  std::unique_ptr<fake_mgmt::PatchStore> store_;
};

TEST_F(PatchTest, Listings) {
  CliRun counts = Patch({"list"});
  EXPECT_EQ(counts.code, 0) << counts.err;
  EXPECT_EQ(RequestsTo("GET", kAvailable)[0].query, "includeDetails=false");
  EXPECT_TRUE(SameText(counts.out,
                       "AVAILABLE PATCHES: 2\n"
                       "\n"
                       "SERVICE NAME  : quelby\n"
                       "SERVICE       : quelby\n"
                       "VERSION       : 7.1-p2\n"
                       "FIXED ISSUES  : 2\n"
                       "\n"
                       "SERVICE NAME  : wendle\n"
                       "SERVICE       : wendle\n"
                       "VERSION       : 7.1-p1\n"
                       "FIXED ISSUES  : 1\n"
                       "DEPENDENCIES  : quelby, gorsk\n"
                       "\n"));

  // With details the notes wrap at the line width (79 outside the shell).
  CliRun details = Patch({"ls", "details=true", "service-name=quelby"});
  EXPECT_EQ(RequestsTo("GET", kAvailable)[1].query, "includeDetails=true&service=quelby");
  EXPECT_TRUE(SameText(details.out,
                       "AVAILABLE PATCHES: 1\n"
                       "\n"
                       "SERVICE NAME  : quelby\n"
                       "SERVICE       : quelby\n"
                       "VERSION       : 7.1-p2\n"
                       "FIXED ISSUES  : 2\n"
                       "  ENG-101     : Stops the listing from timing out.\n"
                       "  ENG-102     : Keeps the session alive while a long import runs.\n"
                       "\n"));
}

TEST_F(PatchTest, ApplyListAppliedHistoryStatusRevert) {
  CliRun applied = Patch({"apply", "service-name=quelby"});
  EXPECT_EQ(applied.code, 0) << applied.err;
  EXPECT_EQ(LastBody("POST", kAvailable), R"({"service":"quelby"})");
  EXPECT_TRUE(SameText(applied.out,
                       "PATCH VERSIONS AFTER APPLY:\n"
                       "\n"
                       "SERVICE NAME  : quelby\n"
                       "OLD VERSION   : \n"
                       "NEW VERSION   : 7.1-p2\n"
                       "\n"));

  CliRun list = Patch({"list", "applied"});
  EXPECT_TRUE(SameText(list.out,
                       "APPLIED PATCHES: 1\n"
                       "\n"
                       "SERVICE NAME  : quelby\n"
                       "SERVICE       : quelby\n"
                       "VERSION       : 7.1-p2\n"
                       "APPLIED TIME  : Tuesday, 14-Nov-23 22:13:20 UTC\n"
                       "FIXED ISSUES  : 2\n"
                       "\n"));

  CliRun status = Patch({"status"});
  EXPECT_EQ(RequestsTo("GET", std::string(fake_mgmt::kPatchesPath) + "/operation-status")[0].query,
            "includeDetails=false");
  EXPECT_TRUE(SameText(status.out,
                       "PATCH OPERATION STATUS: \n"
                       "\n"
                       "IN PROGRESS   : false\n"
                       "OPERATION     : Apply\n"
                       "PERCENTAGE    : 100%\n"
                       "TIME TAKEN    : 1 minute and 15 seconds\n"
                       "MESSAGE       : Applied the patches.\n"
                       "\n"));

  CliRun reverted = Patch({"revert", "service-name=quelby"});
  EXPECT_EQ(LastBody("POST", std::string(fake_mgmt::kPatchesPath) + "/applied-patches"), R"({"service":"quelby"})");
  EXPECT_TRUE(SameText(reverted.out,
                       "PATCH VERSIONS AFTER REVERT:\n"
                       "\n"
                       "SERVICE NAME  : quelby\n"
                       "OLD VERSION   : 7.1-p2\n"
                       "NEW VERSION   : \n"
                       "\n"));

  CliRun history = Patch({"history", "service-name=quelby"});
  EXPECT_EQ(RequestsTo("GET", std::string(fake_mgmt::kPatchesPath) + "/patches-history")[0].query, "service=quelby");
  EXPECT_TRUE(SameText(history.out,
                       "NUMBER OF PATCH OPERATIONS: 2\n"
                       "\n"
                       "SERVICE NAME  : quelby\n"
                       "SERVICE       : quelby\n"
                       "NEW VERSION   : 7.1-p2\n"
                       "OPERATION     : Apply\n"
                       "APPLIED TIME  : Tuesday, 14-Nov-23 22:13:20 UTC\n"
                       "USER          : admin@LOCAL\n"
                       "\n"
                       "SERVICE NAME  : quelby\n"
                       "SERVICE       : quelby\n"
                       "OLD VERSION   : 7.1-p2\n"
                       "OPERATION     : Revert\n"
                       "REVERTED TIME : Tuesday, 14-Nov-23 22:13:20 UTC\n"
                       "USER          : admin@LOCAL\n"
                       "\n"));

  // "all" alone applies every available patch.
  CliRun all = Patch({"apply", "all"});
  EXPECT_EQ(all.code, 0) << all.err;
  EXPECT_EQ(LastBody("POST", kAvailable), R"({"all":true})");
  EXPECT_EQ(cli_runner::JsonOf(store_->AvailableJson()).size(), 0u);
}

TEST_F(PatchTest, EmptyAnswers) {
  server().Script("GET", std::string(fake_mgmt::kPatchesPath) + "/operation-status", {fake_mgmt::Reply::Json(200, "{}")});
  CliRun status = Patch({"status", "details=true"});
  EXPECT_EQ(status.code, 0) << status.err;
  EXPECT_EQ(status.out, "PATCH OPERATION STATUS: \n\n");
  CliRun history = Patch({"history"});
  EXPECT_EQ(history.out, "NUMBER OF PATCH OPERATIONS: 0\n\n");
}

TEST_F(PatchTest, RefusedBeforeAnythingIsSent) {
  const std::string in = dir() + "/in";
  std::filesystem::create_directories(in);
  Check({
      {"apply with both", {"patch", "apply", "service-name=quelby", "all=true"}, "", "", "", "",
       "Error: Exactly one of [service-name all] params should be specified.\n", 1, {}, 200, true},
      {"apply with neither", {"patch", "apply"}, "", "", "", "",
       "Error: Exactly one of [service-name all] params should be specified.\n", 1, {}, 200, true},
      {"revert needs the service", {"patch", "revert"}, "", "", "", "", "Error: ", 1, {}, 200, true},
      {"import of a directory", {"patch", "import", "file-path=" + in}, "", "", "", "",
       "Error: File not found: " + in + "\n", 1},
      {"import of a missing file", {"patch", "import", "file-path=" + in + "/nosuch.tar.gz"}, "", "", "", "",
       "Error: File not found: " + in + "/nosuch.tar.gz\n", 1},
  });
}

TEST_F(PatchTest, ImportStreamsTheFileWithItsChecksum) {
  std::string content;
  for (int i = 0; i < 70000; ++i) content += static_cast<char>(i * 7 + i / 251);
  const std::string path = InputFile("quelby-7.1-p3.tar.gz", content);
  CliRun r = Patch({"import", "file-path=" + path});
  EXPECT_EQ(r.code, 0) << r.err;

  auto puts = RequestsTo("PUT", kAvailable);
  ASSERT_EQ(puts.size(), 1u);
  const auto& put = puts[0];
  // Sent in chunks, with the form's boundary in its type.
  EXPECT_EQ(put.Header("Transfer-Encoding"), "chunked");
  EXPECT_FALSE(put.HasHeader("Content-Length"));
  EXPECT_EQ(put.Header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u) << put.Header("Content-Type");
  auto parts = fake_mgmt::MultipartParts(put.Header("Content-Type"), put.body);
  EXPECT_EQ(parts["fileName"], "quelby-7.1-p3.tar.gz");
  EXPECT_EQ(parts["checksum"], Md5sum(path));
  EXPECT_EQ(parts["patch"].size(), content.size());
  EXPECT_TRUE(parts["patch"] == content);
  // The fields come first, then the file part named by the path as given.
  EXPECT_LT(put.body.find("name=\"fileName\""), put.body.find("name=\"checksum\""));
  EXPECT_NE(put.body.find("name=\"patch\"; filename=\"" + path + "\"\r\nContent-Type: application/octet-stream\r\n"),
            std::string::npos);

  // Progress lines run on after carriage returns; the last one is complete.
  EXPECT_EQ(r.out.rfind("Uploading the patch", 0), 0u) << r.out;
  const std::string done = "\rUploaded  100.00% of 70000 bytes: 70000\n"
                           "Successfully uploaded the patch.\n"
                           "Validating the patch.\n"
                           "It will take a few minutes.\n"
                           "NUMBER OF PATCHES FOUND: 1\n"
                           "\n"
                           "SERVICE NAME    : quelby\n"
                           "SERVICE         : quelby\n"
                           "IMPORT VERSION  : 7.1-p3\n"
                           "PATCH STATUS    : Imported\n";
  ASSERT_GE(r.out.size(), done.size());
  EXPECT_EQ(r.out.substr(r.out.size() - done.size()), done) << r.out;
  // Every line in between is a well-formed progress line.
  std::string middle = r.out.substr(19, r.out.size() - done.size() - 19);
  std::regex line(R"((\rUploaded +[0-9]+\.[0-9]{2}% of 70000 bytes: [0-9]+)*)");
  EXPECT_TRUE(std::regex_match(middle, line)) << middle;

  // The imported patch is now available.
  EXPECT_NE(store_->AvailableJson().find("\"version\":\"7.1-p3\""), std::string::npos);
}

TEST_F(PatchTest, EmptyFileCompletesAtOnce) {
  const std::string path = InputFile("wendle-7.1-p9.tar.gz", "");
  CliRun r = Patch({"import", "file-path=" + path});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\rUploaded  100.00% of 0 bytes: 0\nSuccessfully uploaded the patch.\n"), std::string::npos)
      << r.out;
  auto parts = fake_mgmt::MultipartParts(RequestsTo("PUT", kAvailable)[0].Header("Content-Type"),
                                         RequestsTo("PUT", kAvailable)[0].body);
  EXPECT_EQ(parts["checksum"], "d41d8cd98f00b204e9800998ecf8427e");  // MD5 of nothing
  EXPECT_TRUE(parts.count("patch") && parts["patch"].empty());
}

TEST_F(PatchTest, ServerRefusalIsReported) {
  server().Script("PUT", kAvailable, {fake_mgmt::Reply::Error(409, "An import is already running.")});
  const std::string path = InputFile("quelby-7.1-p4.tar.gz", "patch bytes");
  CliRun r = Patch({"import", "file-path=" + path}, {"-output=json"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find(R"({"Error":"An import is already running."})"), std::string::npos) << r.out;
}

// A sparse file of 512 MiB goes through in pieces: the program's peak
// resident set stays far below the file's size.
TEST_F(PatchTest, LargeFileKeepsMemoryFlat) {
  const std::string path = dir() + "/in/quelby-7.2-p1.tar.gz";
  std::filesystem::create_directories(dir() + "/in");
  const off_t size = 512ll << 20;
  {
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
  }
  std::vector<std::string> argv = {"/usr/bin/time", "-f", "PEAK_RSS_KIB %M", cli_runner::CliPath()};
  for (auto& a : LoginArgs()) argv.push_back(a);
  for (const char* w : {"patch", "import"}) argv.push_back(w);
  argv.push_back("file-path=" + path);
  cli_runner::RunOptions o;
  o.env = env();
  o.timeout = std::chrono::minutes(4);
  CliRun r = cli_runner::RunProgram(argv, o);
  ASSERT_EQ(r.code, 0) << r.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.err, m, std::regex(R"(PEAK_RSS_KIB (\d+))"))) << r.err;
  const long peak_kib = std::stol(m[1]);
#if defined(__SANITIZE_ADDRESS__)
  // Under AddressSanitizer the program alone peaks near 1 GB (shadow memory,
  // redzones) and freed pieces stay in its quarantine: held against a run
  // that reads no file, to half the file's size.
  CliRun bare = cli_runner::RunProgram({"/usr/bin/time", "-f", "PEAK_RSS_KIB %M", cli_runner::CliPath(), "--help"}, o);
  std::smatch bm;
  ASSERT_TRUE(std::regex_search(bare.err, bm, std::regex(R"(PEAK_RSS_KIB (\d+))"))) << bare.err;
  EXPECT_LT(peak_kib - std::stol(bm[1]), (size >> 10) / 2) << "peak resident set " << peak_kib << " KiB";
#else
  EXPECT_LT(peak_kib, 64 * 1024) << "peak resident set " << peak_kib << " KiB";
#endif

  auto puts = RequestsTo("PUT", kAvailable);
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_FALSE(puts[0].body_kept);  // only counted and hashed by the stand-in
  EXPECT_GT(puts[0].body_size, static_cast<uint64_t>(size));
  EXPECT_LT(puts[0].body_size, static_cast<uint64_t>(size) + 4096);
  EXPECT_NE(r.out.find("Uploaded  100.00% of 536870912 bytes: 536870912\n"), std::string::npos);
}

}  // namespace

namespace {

// A counter of /proc/<pid>/io ("rchar": the bytes the process has read so
// far); -1 when it cannot be read.
int64_t IoCount(pid_t pid, const std::string& name) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value)
    if (key == name + ":") return value;
  return -1;
}

// Polls pred (every 20 ms, at most the tmux bound); false after that.
bool Eventually(const std::function<bool()>& pred) {
  const auto end = std::chrono::steady_clock::now() + cli_runner::kTmuxWaitLimit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

// Ctrl-C in a shell stops the running command wherever it is (the checksum
// pass of an import, its upload, the wait for an answer): the transfer ends,
// "cancelled" is shown and the shell answers the next command. In the
// full-screen shell by the key, in the line shell by SIGINT sent to the
// program.
TEST_F(PatchTest, InterruptStopsTheRunningShellCommand) {
  const std::string status = std::string(fake_mgmt::kAgentPrefix) + "/cluster/status";
  // The answer to the status waits until the test lets it go.
  std::atomic<bool> release{false};
  server().On("GET", status, [&release](const fake_mgmt::RecordedRequest&) {
    for (int i = 0; i < 3000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fake_mgmt::Reply::Json(200, "{}");
  });
  struct ReleaseAtEnd {
    std::atomic<bool>* r;
    ~ReleaseAtEnd() { *r = true; }
  } release_at_end{&release};
  std::filesystem::create_directories(dir() + "/in");
  auto sparse = [&](const std::string& name, off_t size) {
    const std::string path = dir() + "/in/" + name;
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    return path;
  };
  const off_t kBigSize = 16ll << 30, kUploadSize = 256ll << 20;
  const std::string big = sparse("quelby-7.3-p1.tar.gz", kBigSize);
  const std::string upload = sparse("quelby-7.3-p2.tar.gz", kUploadSize);
  const std::string package = sparse("tarvex-7.2.1_release-20261201_1a2b3c4d.tar.gz", kUploadSize);
  const std::string sync_upload = std::string(fake_mgmt::kAgentPrefix) + "/node/sync_upload_package";

  enum Phase { kChecksum, kUpload, kNodeUpload, kAnswer };
  struct Case {
    std::string name;
    bool full_screen;
    Phase phase;
  } cases[] = {
      {"checksum pass, Ctrl-C", true, kChecksum},
      {"upload, Ctrl-C", true, kUpload},
      {"answer, Ctrl-C", true, kAnswer},
      {"node package upload, Ctrl-C", true, kNodeUpload},
      {"upload, SIGINT to the line shell", false, kUpload},
      {"answer, SIGINT to the line shell", false, kAnswer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The request that carries the file, and how many came before.
    const std::string method = c.phase == kNodeUpload ? "POST" : "PUT";
    const std::string path = c.phase == kNodeUpload ? sync_upload : kAvailable;
    const size_t puts_before = RequestsTo(method, path).size();
    const int gets_before = Count("GET", status);
    server().SlowBodyReads(std::chrono::microseconds(c.phase == kUpload || c.phase == kNodeUpload ? 1000 : 0));
    const std::string line = c.phase == kChecksum     ? "patch import file-path=" + big
                             : c.phase == kUpload     ? "patch import file-path=" + upload
                             : c.phase == kNodeUpload ? "node upload-package software-pkg-file-path=" + package
                                                      : "cluster status";
    const std::vector<std::string> flags = {"-node_upload_progress_wait_ms=20"};
    std::unique_ptr<cli_runner::CliProcess> piped;
    pid_t pid = -1;
    if (c.full_screen) {
      ASSERT_TRUE(StartTmuxShell(flags, 120, 40));
      tmux().Type(line);
      tmux().Keys({"Enter"});
      pid = std::atoi(cli_runner::ReadFile(dir() + "/pid").c_str());
    } else {
      std::vector<std::string> args = LoginArgs();
      args.insert(args.end(), flags.begin(), flags.end());
      piped = std::make_unique<cli_runner::CliProcess>(args, false, env());
      ASSERT_TRUE(piped->Expect(kPrompt));
      piped->Send(line + "\n");
      pid = piped->pid();
    }
    ASSERT_GT(pid, 1);
    // Well inside the phase: a part of the file read, a percent of it sent
    // (as the progress line says), the request at the service.
    switch (c.phase) {
      case kChecksum:
        ASSERT_TRUE(Eventually([&] { return IoCount(pid, "rchar") > (64 << 20); }));
        break;
      case kUpload:
      case kNodeUpload: {
        const std::string one_percent = c.phase == kUpload ? "Uploaded    1." : "bytes (1.";
        if (c.full_screen) {
          ASSERT_TRUE(tmux().WaitContains(one_percent));
        } else {
          ASSERT_TRUE(piped->Expect(one_percent));
        }
        break;
      }
      case kAnswer:
        ASSERT_TRUE(Eventually([&] { return Count("GET", status) > gets_before; }));
        break;
    }
    if (c.full_screen) {
      tmux().Keys({"C-c"});
      ASSERT_TRUE(tmux().WaitContains("cancelled"));
      ASSERT_TRUE(tmux().WaitFor(
          [](const std::vector<std::string>& rows) {
            bool said = false;
            for (const std::string& row : rows) {
              if (row.find("cancelled") != std::string::npos) said = true;
              if (said && row == "admin@127.0.0.1>") return true;  // the empty prompt below it
            }
            return false;
          },
          "the prompt below the message"));
    } else {
      ASSERT_EQ(::kill(pid, SIGINT), 0);
      ASSERT_TRUE(piped->Expect("cancelled\n"));
      ASSERT_TRUE(piped->Expect(kPrompt));
    }
    switch (c.phase) {
      case kChecksum:  // nothing went out
        EXPECT_EQ(RequestsTo(method, path).size(), puts_before);
        break;
      case kUpload:
      case kNodeUpload: {  // the service saw the body end early
        ASSERT_TRUE(Eventually([&] { return RequestsTo(method, path).size() > puts_before; }));
        EXPECT_LT(RequestsTo(method, path).back().body_size, static_cast<uint64_t>(kUploadSize));
        break;
      }
      case kAnswer:  // back at the prompt while the service still holds the answer
        EXPECT_FALSE(release.load());
        break;
    }
    // The shell goes on with the next command, then ends by its own word.
    server().SlowBodyReads(std::chrono::microseconds(0));
    if (c.full_screen) {
      tmux().Type("patch status");
      tmux().Keys({"Enter"});
      ASSERT_TRUE(tmux().WaitContains("PATCH OPERATION STATUS"));
      tmux().Type("exit");
      tmux().Keys({"Enter"});
      EXPECT_EQ(TmuxExitCode(), 0);
    } else {
      piped->Send("patch status\n");
      ASSERT_TRUE(piped->Expect("PATCH OPERATION STATUS"));
      piped->Send("exit\n");
      EXPECT_EQ(piped->Wait(), 0) << piped->out();
    }
  }
}

// In the shell the progress line changes in place on the row below the
// prompt; the finished line stays, followed by the success lines and the
// result.
TEST_F(PatchTest, ShellDrawsTheProgressLineInPlace) {
  const std::string path = InputFile("quelby-7.1-p5.tar.gz", std::string(200000, 'z'));
  ASSERT_TRUE(StartTmuxShell({}, 120, 40));
  tmux().Type("patch import file-path=" + path);
  tmux().Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitContains("PATCH STATUS    : Imported"));
  std::vector<std::string> screen = tmux().Screen();
  int progress_rows = 0;
  size_t at = 0;
  for (size_t y = 0; y < screen.size(); ++y)
    if (screen[y].rfind("Uploaded ", 0) == 0) {
      ++progress_rows;
      at = y;
    }
  ASSERT_EQ(progress_rows, 1) << "screen:\n" << [&] {
    std::string all;
    for (auto& row : screen) all += row + "\n";
    return all;
  }();
  std::string shown;
  for (auto& row : screen) shown += row + "\n";
  SCOPED_TRACE("screen:\n" + shown);
  // Each output block of the shell is set off by an empty row.
  EXPECT_EQ(screen[at - 2], "Uploading the patch");
  EXPECT_EQ(screen[at], "Uploaded  100.00% of 200000 bytes: 200000");
  EXPECT_EQ(screen[at + 1], "Successfully uploaded the patch.");
  EXPECT_EQ(screen[at + 3], "It will take a few minutes.");
  EXPECT_EQ(screen[at + 5], "NUMBER OF PATCHES FOUND: 1");
  tmux().Type("exit");
  tmux().Keys({"Enter"});
  EXPECT_EQ(TmuxExitCode(), 0);
}

}  // namespace
