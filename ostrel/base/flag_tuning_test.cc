/*
 * Runs the flag tuning against small configurations built from text and checks the flags, the log
 * lines and the enabler file it leaves behind. Config turns a NodeFixture into a cluster whose
 * node 1 varies while node 2 has no disks; the table tests feed it to the update functions. The
 * flags are process-wide, and a tuned flag refuses a second tuning, so the tests that change flags
 * hold a FlagSaver. Log capture starts just before the call whose lines matter.
 */
#include "ostrel/base/flag_tuning.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "configs/cluster_config.h"
#include "configs/testing/fixtures.h"
#include "ostrel/base/flags.h"
#include "testing/base/log_capture.h"
#include "testing/base/scoped_temp_dir.h"

// The server process's thread-count flags, which the tuning sets.
DEFINE_int32(ostrel_eventdriver_threads, 0, "test");
// One int64 flag among int32 ones, so that both widths accepted by GetCommandlineFlag are
// exercised.
DEFINE_int64(ostrel_high_priority_disk_threads, 0, "test");
DEFINE_int32(ostrel_low_priority_disk_threads, 0, "test");
// Registered but not an integer, which lets the death test get past the lookup and fail on the
// type.
DEFINE_string(ostrel_flag_tuning_test_text_flag, "x", "test");

namespace tarvex::ostrel {
namespace {

// Each case overrides just the fields it is about; the defaults describe a node that passes the
// node and CPU checks but has no disks.
struct NodeFixture {
  int model = 1;  // a physical storage node
  int millicores = 16000;
  int ssds = 0;
  int hdds = 0;
  int reserved_memory_pct = 0;
};

// A configuration with node 1 as given and node 2 without disks.
std::shared_ptr<const configs::ClusterConfig> Config(const NodeFixture& f) {
  std::ostringstream text;
  // The nodes refer to the partition by id 3, and the disks below refer to the tiers by these
  // names.
  text << "cluster_partition_vec { name: \"p\" id: 3 } "
       << "storage_tier_vec { name: \"PCIeSSD\" } storage_tier_vec { name: \"SATA-HDD\" } "
       << "node_vec { id: 1 cluster_partition_id: 3 product_model: " << f.model
       << " total_cpu_millicores: " << f.millicores;
  if (f.reserved_memory_pct > 0) text << " apps_reserved_memory_pct: " << f.reserved_memory_pct;
  // Node 2 has a valid model and CPU figure, so an update gets as far as the disk check and fails
  // there.
  text << " } node_vec { id: 2 cluster_partition_id: 3 product_model: 1 "
       << "total_cpu_millicores: 16000 } ";
  // One counter runs through both loops, so SSDs and HDDs never share an id: 2 SSDs take 100 and
  // 101, and the first HDD gets 102.
  int64_t disk_id = 100;
  for (int i = 0; i < f.ssds; ++i)
    text << "disk_vec { id: " << disk_id++ << " tier: \"PCIeSSD\" current_node_id: 1 } ";
  for (int i = 0; i < f.hdds; ++i)
    text << "disk_vec { id: " << disk_id++ << " tier: \"SATA-HDD\" current_node_id: 1 } ";
  return std::make_shared<const configs::ClusterConfig>(
      "cluster_config", configs::testing::ParseConfig(text.str()), 1);
}

TEST(EventDriverThreadsTest, FromSsdsAndCores) {
  // The expected counts are 8 per SSD plus the truncated CPU share: 4 * 8 + 24 = 56 for 16 cores,
  // 8 + 1 = 9 for one core, and 8 + 2 = 10 for 1999 millicores, where 2.9985 loses its fraction.
  // The 999 case sits just under the minimum.
  const struct {
    NodeFixture node;
    int64_t node_id;
    int32_t threads;  // 0: unchanged
    std::string log;  // a line expected in the log; empty: no log at all
  } cases[] = {
      {{.ssds = 4, .hdds = 2}, 1, 56, "Command line flag  --ostrel_eventdriver_threads set to 56"},
      {{.millicores = 1000, .ssds = 1}, 1, 9, "set to 9"},
      {{.millicores = 1999, .ssds = 1}, 1, 10, "set to 10"},
      {{.millicores = 999, .ssds = 4},
       1,
       0,
       "Number of CPU Millicores available is not as expected on node id = 1. Total CPU "
       "Millicores : 999, expected minimum cpu millicores = 1000. Skipping "
       "UpdateOstrelEdThreadGFlagsBasedOnConfig"},
      {{.hdds = 3},
       1,
       0,
       "Number of SSDs is not as expected on node id = 1. Number of SSDs : 0, expected minimum "
       "count of SSDs = 1. Skipping UpdateOstrelEdThreadGFlagsBasedOnConfig"},
      {{.ssds = 4},
       2,
       0,
       "No disks found on node id = 2. Skipping UpdateOstrelEdThreadGFlagsBasedOnConfig"},
      // A virtual node, an app node and a node that is not in the
      // configuration are left alone, silently.
      {{.model = 100, .ssds = 4}, 1, 0, ""},
      {{.model = 58, .ssds = 4}, 1, 0, ""},
      {{.ssds = 4}, 9, 0, ""},
  };
  for (const auto& c : cases) {
    // Must be per case: it restores the flag and its unmodified state. Without it the first tuned
    // value, 56, would count as already set and later cases could not change it.
    google::FlagSaver saver;
    const auto config = Config(c.node);
    testing::LogCapture log;
    UpdateOstrelEdThreadGFlagsBasedOnConfig(config, c.node_id);
    EXPECT_EQ(FLAGS_ostrel_eventdriver_threads, c.threads) << c.log;
    // An empty string is found in any text, so silence needs an exact comparison.
    if (c.log.empty()) {
      EXPECT_EQ(log.text(), "");
    } else {
      EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
    }
  }
}

TEST(DiskThreadsTest, FromDisksOfTheServedClass) {
  // With 40/3 threads per HDD, 12 disks give 160, 6 give 80 and one gives 13. SSDs do not count,
  // yet a node with just 2 of them gets the one-disk minimum of 13.
  const struct {
    NodeFixture node;
    int64_t node_id;
    int64_t threads;  // 0: unchanged
  } cases[] = {
      {{.hdds = 12}, 1, 160},
      {{.hdds = 3}, 1, 40},
      {{.hdds = 1}, 1, 13},
      {{.ssds = 2}, 1, 13},
      {{.ssds = 2, .hdds = 6}, 1, 80},
      {{.hdds = 3}, 2, 0},  // no disks
      {{.model = 120, .hdds = 3}, 1, 0},
  };
  for (const auto& c : cases) {
    google::FlagSaver saver;
    UpdateOstrelDiskThreadGFlagsBasedOnConfig(Config(c.node), c.node_id);
    EXPECT_EQ(FLAGS_ostrel_high_priority_disk_threads, c.threads) << c.node.hdds;
    EXPECT_EQ(FLAGS_ostrel_low_priority_disk_threads, c.threads) << c.node.hdds;
  }
  // The table checks flag values only; the message for a node without disks is checked here.
  testing::LogCapture log;
  UpdateOstrelDiskThreadGFlagsBasedOnConfig(Config({.hdds = 3}), 2);
  EXPECT_NE(log.text().find("No disks found on node id = 2. Skipping "
                            "UpdateOstrelDiskThreadGFlagsBasedOnConfig"),
            std::string::npos);
}

// The first half tunes an untouched flag, the second one that already has a value; the return
// value must match the flag in both.
TEST(SetCommandlineFlagTest, UserValueWins) {
  google::FlagSaver saver;
  EXPECT_EQ(SetCommandlineFlag("ostrel_eventdriver_threads", 12), 12);
  EXPECT_EQ(FLAGS_ostrel_eventdriver_threads, 12);
  EXPECT_EQ(GetCommandlineFlag("ostrel_eventdriver_threads"), 12);

  google::SetCommandLineOption("ostrel_high_priority_disk_threads", "77");  // as the user would
  testing::LogCapture log;
  // The request for 5 loses, and both the return value and the log line report the 77 in force.
  EXPECT_EQ(SetCommandlineFlag("ostrel_high_priority_disk_threads", 5), 77);
  EXPECT_EQ(FLAGS_ostrel_high_priority_disk_threads, 77);
  EXPECT_NE(log.text().find("Command line flag  --ostrel_high_priority_disk_threads set to 77"),
            std::string::npos)
      << log.text();
}

// The two names fail at different checks: the first is not registered, the second is found but is
// a string flag. The patterns are regular expressions, hence the escaped parentheses.
TEST(GetCommandlineFlagDeathTest, OnlyIntegerFlags) {
  EXPECT_DEATH(GetCommandlineFlag("no_such_flag_anywhere"),
               "Check failed: google::GetCommandLineFlagInfo\\(flag.c_str\\(\\), &flag_info\\) ");
  EXPECT_DEATH(GetCommandlineFlag("ostrel_flag_tuning_test_text_flag"),
               "Check failed: \\(flag_info.type == ");
}

TEST(EligibilityTest, ByProductModel) {
  // Takes both sides of the range borders: 124 and 125, 299 and 300, 311 and 312. The -3 shows
  // that a number outside the ranges is eligible even when it is no real model.
  const std::pair<int, bool> cases[] = {
      {0, false},    {1, false},  {124, false}, {300, false}, {311, false}, {999, false},
      {1000, false}, {125, true}, {299, true},  {312, true},  {-3, true},
  };
  for (const auto& [model, eligible] : cases) {
    testing::LogCapture log;
    EXPECT_EQ(IsPlatformEligibleForAutomaticGflagUpdates(Config({.model = model}), 1), eligible)
        << model;
    // Just the placeholder models log an error; models refused by range, such as 1 or 300, do so
    // without this line.
    const bool unexpected = model == 0 || model == 999 || model == 1000;
    EXPECT_EQ(
        log.text().find("Unexpected product model: " + std::to_string(model)) != std::string::npos,
        unexpected)
        << model;
  }
  testing::LogCapture log;
  // The model is not at issue here: node 9 is absent from the configuration, so the lookup fails
  // first.
  EXPECT_FALSE(IsPlatformEligibleForAutomaticGflagUpdates(Config({}), 9));
  EXPECT_NE(log.text().find("Node id = 9 not found in cluster_config. Skipping "
                            "IsPlatformEligibleForAutomaticGflagUpdates"),
            std::string::npos);
}

// Yields an empty string when the file cannot be opened, so a missing file fails a content
// comparison instead of stopping the test.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(CronJobEnablerFileTest, WrittenOrRemovedByTheFlag) {
  google::FlagSaver saver;
  testing::ScopedTempDir dir;
  const std::string path = dir.Path("ostrel_cronjob_enabler_file.txt");
  FLAGS_ostrel_cronjob_enabler_file_path = path;
  EXPECT_EQ(std::string(kCronJobEnablerFilePath),
            "/home/tarvex/data/ostrel/ostrel_cronjob_enabler_file.txt");

  // Longer than the 181 bytes to be written, so leftovers would show if the old content were not
  // truncated.
  std::ofstream(path) << std::string(500, 'o');
  FLAGS_ostrel_enable_cronjob_script = true;
  // A null context will do, because the function does not use its context.
  MaybeEnableOstrelCronJobScript(nullptr);
  EXPECT_EQ(ReadFile(path), kCronJobEnablerFileContent);
  EXPECT_EQ(ReadFile(path).size(), 181u);

  FLAGS_ostrel_enable_cronjob_script = false;
  MaybeEnableOstrelCronJobScript(nullptr);
  EXPECT_FALSE(std::filesystem::exists(path));
  testing::LogCapture log;
  // Removing again with the file already gone must stay silent.
  MaybeEnableOstrelCronJobScript(nullptr);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(log.text(), "");
}

TEST(CronJobEnablerFileTest, FailuresAreLogged) {
  google::FlagSaver saver;
  testing::ScopedTempDir dir;
  // The parent directory does not exist, so the stream cannot create the file.
  FLAGS_ostrel_cronjob_enabler_file_path = dir.Path("missing/enabler.txt");
  FLAGS_ostrel_enable_cronjob_script = true;
  {
    testing::LogCapture log;
    MaybeEnableOstrelCronJobScript(nullptr);
    EXPECT_NE(log.text().find("[OSTREL-CRONJOB]Failed to add CronJob enabler file."),
              std::string::npos)
        << log.text();
  }
  // A directory in the file's place cannot be removed as a file.
  const std::string path = dir.Path("enabler");
  // The inner directory keeps the outer one non-empty, so even a removal that accepts empty
  // directories fails.
  std::filesystem::create_directories(path + "/inner");
  FLAGS_ostrel_cronjob_enabler_file_path = path;
  FLAGS_ostrel_enable_cronjob_script = false;
  testing::LogCapture log;
  MaybeEnableOstrelCronJobScript(nullptr);
  EXPECT_NE(log.text().find("[OSTREL-CRONJOB]Failed to remove cronjob enabler file. Please "
                            "remove manually using the command 'rm " +
                            path + "'"),
            std::string::npos)
      << log.text();
}

}  // namespace
}  // namespace tarvex::ostrel
