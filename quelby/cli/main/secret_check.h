// A fixture for commands that take or receive secrets: a run with the most
// verbose log and the audit socket, then a check that the secret shows up
// nowhere (output, error output, logs, shell history, audit record).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/cli_runner/cli_test.h"

namespace cli_runner {

class SecretCliTest : public CliTest {
 protected:
  // Runs words with -v=4 (and flags); every text in secrets must be absent
  // from everything the run left behind.
  CliRun RunHiding(const std::vector<std::string>& words, const std::vector<std::string>& secrets,
                   std::vector<std::string> flags = {}) {
    AuditListener audit(dir() + "/audit.sock");
    EXPECT_TRUE(audit.ok());
    env()["QUELBY_CLI_SYSLOG_SOCKET"] = audit.path();
    flags.push_back("-v=4");
    CliRun r = Cli(words, flags);
    std::string record;
    while (auto d = audit.Next(std::chrono::milliseconds(300))) record += *d;
    env()["QUELBY_CLI_SYSLOG_SOCKET"] = "";
    std::string logs;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir() + "/logs"))
      if (e.is_regular_file()) logs += ReadFile(e.path().string());
    std::string history;
    if (std::filesystem::exists(dir() + "/.tarvex_history")) history = ReadFile(dir() + "/.tarvex_history");
    EXPECT_FALSE(record.empty()) << "no audit record";
    EXPECT_FALSE(logs.empty()) << "no log";
    for (const std::string& s : secrets) {
      EXPECT_EQ(r.out.find(s), std::string::npos) << s << " in the output:\n" << r.out;
      EXPECT_EQ(r.err.find(s), std::string::npos) << s << " in the error output";
      EXPECT_EQ(logs.find(s), std::string::npos) << s << " in the logs";
      EXPECT_EQ(history.find(s), std::string::npos) << s << " in the history";
      EXPECT_EQ(record.find(s), std::string::npos) << s << " in the audit record: " << record;
    }
    return r;
  }
};

}  // namespace cli_runner
