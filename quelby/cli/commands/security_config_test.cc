// Whether the DOD security mode may be turned off, by build type and marker.
#include "quelby/cli/commands/security_config.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "testing/base/scoped_temp_dir.h"

namespace quelby::cli::commands {
namespace {

TEST(DodOffAllowedTest, QaBuildOrARegularMarkerFile) {
  tarvex::testing::ScopedTempDir tmp;
  const std::string file = tmp.path() + "/ALLOW_DOD_OFF";
  const std::string dir = tmp.path() + "/as_dir";
  std::ofstream(file) << "";
  std::filesystem::create_directory(dir);
  struct Case {
    const char* build;
    std::string marker;
    bool allowed;
  } cases[] = {
      {"qa", tmp.path() + "/none", true},
      {"release", tmp.path() + "/none", false},
      {"release", file, true},
      {"release", dir, false},
      {"QA", tmp.path() + "/none", false},
      {"", file, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DodOffAllowed(c.build, c.marker), c.allowed) << c.build << " " << c.marker;
}

}  // namespace
}  // namespace quelby::cli::commands
