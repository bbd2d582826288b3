// Tables of one-command exchanges with the stand-in service: the command
// line, the one request it must send (or none), the scripted answer, and
// the output and exit code expected.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/cli_runner/cli_test.h"

namespace cluster_test {

struct Exchange {
  std::string name;
  std::vector<std::string> words;
  std::string method, path;  // the request; empty: nothing may be sent
  std::string reply;         // JSON answered with 200
  std::string body;          // the body sent, byte for byte ("?" not compared)
  std::string out;           // standard output
  int code = 0;
  std::vector<std::string> flags = {};
  int status = 200;  // of the answer; else reply is the error message
  bool out_prefix = false;  // out is only the start of the output
};

class ExchangeTest : public cli_runner::CliTest {
 protected:
  void SetUp() override {
    cli_runner::CliTest::SetUp();
    env()["TZ"] = "UTC";
  }

  // A file of the test's input (outside the directories Logs() reads).
  std::string InputFile(const std::string& name, const std::string& content) {
    std::filesystem::create_directories(dir() + "/in");
    const std::string path = dir() + "/in/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Everything the program wrote under the test's directory: logs, history,
  // audit and temporary files (the inputs left out).
  std::string Logs() {
    std::string all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir())) {
      if (!e.is_regular_file() || e.path().string().rfind(dir() + "/in/", 0) == 0) continue;
      all += cli_runner::ReadFile(e.path().string());
    }
    return all;
  }

  // Runs each row on the same stand-in; the requests of a row are those
  // recorded during its run.
  void Check(const std::vector<Exchange>& rows) {
    for (const Exchange& x : rows) {
      SCOPED_TRACE(x.name);
      if (!x.method.empty())
        server().Script(x.method, x.path,
                        {x.status == 200 ? fake_mgmt::Reply::Json(200, x.reply)
                                         : fake_mgmt::Reply::Error(x.status, x.reply)});
      const size_t before = ApiRequests().size();
      cli_runner::CliRun r = Cli(x.words, x.flags);
      EXPECT_EQ(r.code, x.code) << r.err;
      if (x.out_prefix) {
        EXPECT_EQ(r.out.substr(0, x.out.size()), x.out) << r.out;
      } else {
        EXPECT_TRUE(cli_runner::SameText(r.out, x.out));
      }
      std::vector<fake_mgmt::RecordedRequest> sent = ApiRequests();
      sent.erase(sent.begin(), sent.begin() + static_cast<long>(before));
      if (x.method.empty()) {
        EXPECT_TRUE(sent.empty()) << sent.size() << " requests, the first " << sent[0].method << " " << sent[0].path;
        continue;
      }
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].method + " " + sent[0].path, x.method + " " + x.path);
      if (x.body != "?") {
        EXPECT_EQ(sent[0].body, x.body);
      }
    }
  }
};

inline constexpr char kV1[] = "/quelbyservices/api/v1";
inline constexpr char kV1Public[] = "/quelbyservices/api/v1/public";

inline std::string Agent(const std::string& p) { return fake_mgmt::kAgentPrefix + p; }
inline std::string V1(const std::string& p) { return std::string(kV1) + p; }
inline std::string V1Public(const std::string& p) { return std::string(kV1Public) + p; }

}  // namespace cluster_test
