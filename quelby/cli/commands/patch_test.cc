// The upload progress line of patch import: when an upload counts as
// complete and what the line shows.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/patch_executors.h"

namespace quelby::cli::commands {
namespace {

using util::utils::DownloadProgressIndicator;

// A reader of `size` bytes, counted by the indicator whose total is `total`;
// `read` bytes are read through it before the line is printed.
struct Case {
  const char* name;
  int64_t size, total, read;
  bool complete;
  std::string out;
};

TEST(CheckAndPrintProgressLine, CompleteAndShownCount) {
  const Case cases[] = {
      {"nothing read of an empty file", 0, 0, 0, false, "\rUploaded    0.00% of 0 bytes: 0"},
      {"the form's head of an empty file", 120, 0, 120, true,
       "\rUploaded  100.00% of 0 bytes: 0\nSuccessfully uploaded the patch.\nValidating the patch.\nIt will take a "
       "few minutes.\n"},
      {"part of the file", 1000, 800, 200, false, "\rUploaded   25.00% of 800 bytes: 200"},
      {"head and file: the count is capped at the total", 1000, 800, 900, true,
       "\rUploaded  100.00% of 800 bytes: 800\nSuccessfully uploaded the patch.\nValidating the patch.\nIt will "
       "take a few minutes.\n"},
      {"exactly the total", 800, 800, 800, true,
       "\rUploaded  100.00% of 800 bytes: 800\nSuccessfully uploaded the patch.\nValidating the patch.\nIt will "
       "take a few minutes.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto left = std::make_shared<int64_t>(c.size);
    DownloadProgressIndicator reader(
        [left](char* p, size_t n) -> util::errors::Result<size_t> {
          size_t k = std::min<size_t>(n, static_cast<size_t>(*left));
          std::fill(p, p + k, 'x');
          *left -= static_cast<int64_t>(k);
          return {k, {}};
        },
        c.total, 0);
    std::string buf(static_cast<size_t>(c.read), '\0');
    for (size_t got = 0; got < buf.size();) got += reader.Read(buf.data() + got, buf.size() - got).first;
    context::ClientContext ctx;
    context::ExecutionContext ec;
    ec.Ctx = &ctx;
    ::testing::internal::CaptureStdout();
    const bool complete = CheckAndPrintProgressLine(&ec, reader);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(complete, c.complete);
    EXPECT_EQ(out, c.out);
  }
}

}  // namespace
}  // namespace quelby::cli::commands
