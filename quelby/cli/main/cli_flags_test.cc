/*
 * Checks that PortDefaultFromProductModel returns "25880" for the two exact product names in the
 * table and falls back to "443" for other letter case, another model, text that is not JSON, a
 * JSON array or a missing file.
 */
#include "quelby/cli/main/cli_flags.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

namespace quelby::cli::main {
namespace {

TEST(CliFlagsTest, PortDefaultFromProductModel) {
  char tmpl[] = "/tmp/pmXXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  struct Case {
    const char* content;
    const char* port;
  } cases[] = {
      {R"({"productModelId":1,"productModelName":"Lanthor OnPrem on Kvm","productIsVirtual":true})", "25880"},
      {R"({"productModelName":"Lanthor OnPrem on Esx"})", "25880"},
      {R"({"productModelName":"lanthor onprem on kvm"})", "443"},
      {R"({"productModelName":"C6000"})", "443"},
      {"not json", "443"},
      {R"(["Lanthor OnPrem on Kvm"])", "443"},
  };
  for (auto& c : cases) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the next line reads it.
    std::ofstream(tmpl, std::ios::trunc) << c.content;
    EXPECT_EQ(PortDefaultFromProductModel(tmpl), c.port) << c.content;
  }
  unlink(tmpl);
  EXPECT_EQ(PortDefaultFromProductModel("/nonexistent/product_model.json"), "443");
}

}  // namespace
}  // namespace quelby::cli::main
