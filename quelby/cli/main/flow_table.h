// Tables of commands that make several calls to the stand-in service: the
// command line, each call it must make in order with its scripted answer,
// and the output and exit code expected.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "quelby/cli/main/exchange_table.h"

namespace cluster_test {

struct Call {
  std::string method, path;
  std::string reply;        // JSON answered with the status
  std::string body = "?";   // the body sent, byte for byte ("?" not compared)
  int status = 200;         // else reply is the error message
};

struct Flow {
  std::string name;
  std::vector<std::string> words;
  std::vector<Call> calls;  // the requests, in order; none: nothing may be sent
  std::string out;          // standard output
  int code = 0;
  std::vector<std::string> flags = {};
  std::string input = "";   // standard input
  bool out_prefix = false;  // out is only the start of the output
};

class FlowTest : public ExchangeTest {
 protected:
  void CheckFlows(const std::vector<Flow>& rows) {
    for (const Flow& f : rows) {
      SCOPED_TRACE(f.name);
      for (const Call& c : f.calls)
        server().Script(c.method, c.path,
                        {c.status == 200 ? fake_mgmt::Reply::Json(200, c.reply)
                                         : fake_mgmt::Reply::Error(c.status, c.reply)});
      const size_t before = ApiRequests().size();
      cli_runner::CliRun r = Cli(f.words, f.flags, f.input);
      EXPECT_EQ(r.code, f.code) << r.err;
      if (f.out_prefix) {
        EXPECT_EQ(r.out.substr(0, f.out.size()), f.out) << r.out;
      } else {
        EXPECT_TRUE(cli_runner::SameText(r.out, f.out));
      }
      std::vector<fake_mgmt::RecordedRequest> sent = ApiRequests();
      sent.erase(sent.begin(), sent.begin() + static_cast<long>(before));
      ASSERT_EQ(sent.size(), f.calls.size()) << (sent.empty() ? "" : sent[0].method + " " + sent[0].path);
      for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].method + " " + sent[i].path, f.calls[i].method + " " + f.calls[i].path) << i;
        if (f.calls[i].body != "?") {
          EXPECT_EQ(sent[i].body, f.calls[i].body) << i;
        }
      }
    }
  }
};

// The text with the first occurrence of each pair's first part replaced by
// its second (a failure when it is missing).
inline std::string With(std::string text, const std::vector<std::pair<std::string, std::string>>& changes) {
  for (const auto& [from, to] : changes) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace cluster_test
