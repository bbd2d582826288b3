/*
 * Runs the data-format task against a test controller and inspects the stored record and the
 * captured log afterwards. A table covers an absent record, one with unset fields, each
 * half-enabled state and the fully enabled state, which must stay byte for byte the same. A
 * separate death test requires the task to abort when the controller is not the master.
 */
#include "zentor/server/tasks/data_format_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "testing/base/log_capture.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/testing/task_test_controller.h"

namespace tarvex::zentor::server {
namespace {

using testing::TaskTestController;

// These two lines must match the task's report texts exactly, as the test searches the log for
// them.
constexpr char kNotifications[] = "Enabled new notifications in Zentor.";
constexpr char kOpClocks[] = "Enabled opclock caching in Zentor.";

struct Switches {
  // Optional keeps "field never set" apart from "set to false"; both must lead to the switch being
  // turned on.
  std::optional<bool> refcounted, caching;
};

TEST(DataFormatTaskTest, SwitchesOnWhatIsOff) {
  struct Case {
    bool record_present;
    Switches before;
    bool logs_notifications, logs_opclocks;
  };
  // The first two rows differ only in whether a record exists. In the third, notifications are
  // already on and caching is off, so just the op-clock line may be logged; the fourth is its
  // mirror image.
  const Case cases[] = {
      {false, {}, true, true},
      {true, {}, true, true},
      {true, {true, false}, false, true},
      {true, {false, true}, true, false},
      {true, {true, true}, false, false},
  };
  for (const Case& c : cases) {
    // A fresh controller per case, so no record carries over from the previous row.
    TaskTestController t;
    if (c.record_present) {
      auto value = std::make_shared<DbValue>();
      auto* record = value->mutable_data_format_record();
      if (c.before.refcounted) record->set_use_refcounted_notifications(*c.before.refcounted);
      if (c.before.caching) record->set_enable_opclock_caching(*c.before.caching);
      t.Put(DbUtils::GetDbKeyForDataFormatRecord(), value);
    }
    // Taken before the task runs, to compare against later. With no record there is nothing to
    // serialize, and the empty string is never compared because that row expects log lines.
    const std::string before = c.record_present ? t.Lookup(DbUtils::GetDbKeyForDataFormatRecord())->SerializeAsString()
                                                : std::string();
    ::tarvex::testing::LogCapture log;
    t.Queue(std::make_shared<Controller::DataFormatTask>(t.executor()));
    t.RunUntilIdle();
    const auto after = t.Lookup(DbUtils::GetDbKeyForDataFormatRecord());
    // Fatal, since the checks below dereference the value; it also shows that an absent record was
    // created.
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(after->data_format_record().use_refcounted_notifications());
    EXPECT_TRUE(after->data_format_record().enable_opclock_caching());
    EXPECT_EQ(log.text().find(kNotifications) != std::string::npos, c.logs_notifications);
    EXPECT_EQ(log.text().find(kOpClocks) != std::string::npos, c.logs_opclocks);
    // With both switches already on, the whole value must be unchanged, not just the two flags.
    if (!c.logs_notifications && !c.logs_opclocks) {
      EXPECT_EQ(after->SerializeAsString(), before);
    }
  }
}

TEST(DataFormatTaskDeathTest, OnlyOnTheMaster) {
  TaskTestController::Options options;
  // This incarnation id leaves the controller without mastership.
  options.master_incarnation_id = -1;
  TaskTestController t(options);
  t.Queue(std::make_shared<Controller::DataFormatTask>(t.executor()));
  // The queue is drained inside the death statement, so the abort happens in the child process.
  // The pattern is a regular expression, hence the escaped parentheses.
  EXPECT_DEATH(t.RunUntilIdle(), "controller_->IsMaster\\(\\)");
}

}  // namespace
}  // namespace tarvex::zentor::server
