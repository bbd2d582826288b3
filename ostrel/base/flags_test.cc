// The storage service's flags are registered with their types and defaults.
#include "ostrel/base/flags.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Covers the whole flag list by count and a sample of rows by type and default, at least one for
// each flag type in use here.
TEST(OstrelFlagsTest, RegisteredWithTypesAndDefaults) {
  std::vector<gflags::CommandLineFlagInfo> all;
  gflags::GetAllFlags(&all);
  int from_flags_file = 0;
  // The registry also holds flags of the linked libraries; the defining file's name singles out
  // the rows of flags.def.
  for (const auto& f : all) from_flags_file += f.filename.find("ostrel/base/flags.def") != std::string::npos;
  // Adding or removing a row there means changing this number.
  EXPECT_EQ(from_flags_file, 193);
  struct Row {
    const char* name;
    const char* type;
    const char* value;
  } rows[] = {
      {"ostrel_network_shards", "int32", "8"},
      {"ostrel_nfs_portal_sudo_cmd", "string", "/usr/bin/sudo"},
      {"ostrel_blob_store_container_cf_diff_tolerance", "double", "0.14999999999999999"},
      {"ostrel_s3_tag_key_max_utf_8_characters", "uint64", "128"},
      {"ostrel_hollin_max_slots_per_request", "int32", "16"},
      {"ostrel_view_keeper_try_case_sensitive_names", "bool", "true"},
      {"ostrel_zorrel_use_direct_io", "bool", "false"},
      {"ostrel_hollin_action_executor_rate_ppm", "int64", "-1"},
      {"ostrel_smb_portal_mapped_character", "string", ":"},
  };
  for (const Row& r : rows) {
    gflags::CommandLineFlagInfo info;
    ASSERT_TRUE(gflags::GetCommandLineFlagInfo(r.name, &info)) << r.name;
    EXPECT_EQ(info.type, r.type) << r.name;
    // Defaults are compared as the library prints them: a double gets 17 significant digits, so
    // 0.15 reads 0.14999999999999999.
    EXPECT_EQ(info.default_value, r.value) << r.name;
    EXPECT_FALSE(info.description.empty()) << r.name;
  }
  EXPECT_EQ(FLAGS_ostrel_network_shards, 8);
  // Puts back the tolerance changed below when the test ends.
  gflags::FlagSaver saver;
  EXPECT_EQ(gflags::SetCommandLineOption("ostrel_blob_store_container_cf_diff_tolerance", "0.25"),
            "ostrel_blob_store_container_cf_diff_tolerance set to 0.25\n");
  EXPECT_DOUBLE_EQ(FLAGS_ostrel_blob_store_container_cf_diff_tolerance, 0.25);
  // A negative number does not parse as uint64: the call returns an empty string and the flag
  // keeps 128.
  EXPECT_EQ(gflags::SetCommandLineOption("ostrel_s3_tag_key_max_utf_8_characters", "-1"), "");
  EXPECT_EQ(FLAGS_ostrel_s3_tag_key_max_utf_8_characters, 128u);
}

}  // namespace
