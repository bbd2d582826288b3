// FeatureEnabler::Getter on an event driver of its own: the copy that only
// turns flags on, initialisation by version, the waiters, the unknown-feature
// check and the status export.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gflags/gflags.h>
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include "open_util/misc/var_exporter.h"
#include "open_util/thread/event_driver.h"
#include "pellix/base/feature_enabler.h"
#include "pellix/base/testing/constituents_fixture.h"
#include "testing/base/log_capture.h"

namespace tarvex::pellix {
namespace {

using testing::Flag;
using testing::Inbox;
using testing::kBarrierFeature;
using testing::kLegacyFeature;
using testing::kStrictFeature;
using testing::Tag;

// Drives a real getter by hand: each test feeds it lists with version numbers and a minimum
// version, then looks at its copy of the flags, its waiters, its log lines and its exported
// variables. Lists and minimums are handed over on the driver's worker, while the test thread
// registers waiters and reads results. Waiters that run later report through a shared inbox which
// they keep alive themselves. Misuse is tried in child processes, because it ends the process.
FeatureListProto ListWith(const std::vector<std::string>& enabled) {
  FeatureListProto list;
  for (const auto& name : enabled) {
    list.GetReflection()->SetBool(&list, FeatureListProto::descriptor()->FindFieldByName(name), true);
  }
  return list;
}

class GetterTest : public ::testing::Test {
 protected:
  void SetUp() override { FLAGS_pellix_feature_enabler_running_feature_enabler_unit_test = true; }
  void TearDown() override { getter_.reset(); }

  // Runs fn on the driver's worker and waits for it.
  void OnDriver(std::function<void()> fn) {
    // The closure refers to locals of this call, which works as long as the wait below outlasts
    // it. Called from the worker itself, this would block the very closure it waits for.
    std::promise<void> done;
    ed_->Add([&] {
      fn();
      done.set_value();
    });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  }
  void Notify(const FeatureListProto& list, int64_t version) {
    OnDriver([&] { getter_->NotifyNewValue(list, version); });
  }
  void SetMin(int64_t version) {
    OnDriver([&] { getter_->SetMinVersionForInitialization(version); });
  }
  // Waits until closures posted so far have run.
  void Drain() { OnDriver([] {}); }

  // Puts the gflags back when the fixture goes, so a flag changed by one test does not leak into
  // the next.
  gflags::FlagSaver saver_;
  // Declared before getter_, whose initialiser uses it.
  std::shared_ptr<thread::EventDriver> ed_ = std::make_shared<thread::EventDriver>(1, "", 1);
  std::unique_ptr<FeatureEnabler::Getter> getter_ = std::make_unique<FeatureEnabler::Getter>(ed_);
};

TEST_F(GetterTest, InitialisesAtTheMinimumVersionAndKeepsFlagsOn) {
  ::tarvex::testing::LogCapture log;
  auto inits = std::make_shared<Inbox<bool>>();
  getter_->WaitForInitialization([inits, this] { inits->Push(ed_->IsWorkerThread()); });

  // No minimum is known yet, so version 3 updates the copy but cannot initialise the getter.
  Notify(ListWith({kStrictFeature}), 3);
  EXPECT_NE(log.text().find("Waiting for initialization instruction."), std::string::npos);
  EXPECT_TRUE(Flag(*getter_->feature_list_proto(), kStrictFeature)) << "the copy follows the values";

  // 3 is below 5, and so is the 4 that follows, so the waiter stays queued until version 5
  // arrives.
  SetMin(5);
  EXPECT_FALSE(getter_->IsInitialized());
  Notify(ListWith({kLegacyFeature}), 4);
  EXPECT_NE(log.text().find("Waiting for feature enabler proto to be at version 5. It is currently at 4"),
            std::string::npos);
  EXPECT_FALSE(getter_->IsInitialized());
  EXPECT_EQ(inits->Pending(), 0u);

  // A repeated or older version changes nothing.
  Notify(ListWith({kBarrierFeature}), 4);
  EXPECT_NE(log.text().find("Duplicate notification."), std::string::npos);
  EXPECT_FALSE(Flag(*getter_->feature_list_proto(), kBarrierFeature));

  // This list is empty, so the flags found on afterwards can only come from versions 3 and 4.
  Notify(ListWith({}), 5);
  EXPECT_TRUE(getter_->IsInitialized());
  EXPECT_EQ(inits->Next(), true) << "the queued waiter ran on the worker";
  // A flag false in a later value stays on in the copy.
  const auto copy = getter_->feature_list_proto();
  EXPECT_TRUE(Flag(*copy, kStrictFeature));
  EXPECT_TRUE(Flag(*copy, kLegacyFeature));
  EXPECT_TRUE(copy->exec_name_to_feature_map().empty());

  // Once initialised, a waiter runs at once on the caller's thread.
  bool ran = false;
  // ran is a local taken by reference and read without waiting, so the test passes only if the
  // waiter runs inside this call.
  getter_->WaitForInitialization([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST_F(GetterTest, MinimumAtOrBelowTheVersionInitialisesWithinTheCall) {
  Notify(ListWith({}), 7);
  bool initialised = false;
  // Both calls share one closure, so the result is read before the test thread can post anything
  // else.
  OnDriver([&] {
    getter_->SetMinVersionForInitialization(7);
    initialised = getter_->IsInitialized();
  });
  EXPECT_TRUE(initialised);
  // A higher minimum later does not undo it.
  SetMin(9);
  EXPECT_TRUE(getter_->IsInitialized());
}

TEST_F(GetterTest, FeatureWaitersRunOnTheWorkerInRegistrationOrder) {
  Notify(ListWith({kLegacyFeature}), 1);
  SetMin(1);
  auto order = std::make_shared<Inbox<std::string>>();
  // A waiter that runs on another thread adds a suffix to its text, so one comparison of strings
  // checks both order and thread.
  for (const char* name : {"1", "2", "3"}) {
    getter_->WaitForFeatureEnablementImpl(kStrictFeature, [order, name, this] {
      order->Push(std::string(name) + (ed_->IsWorkerThread() ? "" : " off the worker"));
    });
  }
  getter_->WaitForFeatureEnablementImpl(kLegacyFeature, [order] { order->Push("already on"); });
  // Once never is reset, the waiter holds the last reference to this int, and never_alive shows
  // whether the getter still keeps the waiter.
  auto never = std::make_shared<int>(0);
  std::weak_ptr<int> never_alive = never;
  getter_->WaitForFeatureEnablementImpl(kBarrierFeature, [never] {});
  never.reset();
  EXPECT_EQ(order->Next(), "already on");
  // Without this, a waiter released too early might not have pushed yet when the inbox is checked.
  Drain();
  EXPECT_EQ(order->Pending(), 0u);

  Notify(ListWith({kStrictFeature}), 2);
  EXPECT_EQ(order->WaitFor(4), (std::vector<std::string>{"already on", "1", "2", "3"}));
  EXPECT_FALSE(never_alive.expired());
  getter_.reset();
  EXPECT_TRUE(never_alive.expired()) << "a waiter never served goes with the getter";
}

TEST_F(GetterTest, ExportsEveryFlagOnceInitialised) {
  auto exported = [this] {
    auto result = std::make_shared<misc::VarExporterProto>();
    auto exporter = std::make_shared<misc::VarExporter>(std::make_shared<const std::string>("fe/"),
                                                        std::make_shared<thread::SpinLock>(), result);
    getter_->VarzExportFeaturesStatusImpl(exporter);
    return result;
  };
  ::tarvex::testing::LogCapture log;
  EXPECT_TRUE(exported()->key_value_pair_map().empty());
  EXPECT_NE(log.text().find("Feature enabler not yet initialized."), std::string::npos);

  // 0 counts as a real version: with a minimum of 0 as well, the getter is initialised.
  Notify(ListWith({kStrictFeature}), 0);
  SetMin(0);
  const auto vars = exported()->key_value_pair_map();
  const auto* descriptor = FeatureListProto::descriptor();
  EXPECT_EQ(vars.size(), static_cast<size_t>(descriptor->field_count() - 2)) << "all flags, no maps";
  ASSERT_TRUE(vars.count(std::string("fe/") + kStrictFeature));
  EXPECT_TRUE(vars.at(std::string("fe/") + kStrictFeature).val_bool());
  ASSERT_TRUE(vars.count(std::string("fe/") + kLegacyFeature));
  // Presence is checked as well because an unset val_bool also reads as false.
  EXPECT_TRUE(vars.at(std::string("fe/") + kLegacyFeature).has_val_bool());
  EXPECT_FALSE(vars.at(std::string("fe/") + kLegacyFeature).val_bool());
}

// A value that carries field 936, which this program's schema does not
// define, set to 'value', with field 936 listed under 'program'.
FeatureListProto WithUnknownFeature(const std::string& program, int value) {
  FeatureListProto list;
  (*list.mutable_exec_name_to_feature_map())[program].add_tag_number_vec(936);
  std::string bytes = list.SerializeAsString();
  // The tag is 936 * 8 + 0 = 7488 = 58 * 128 + 64, so its bytes are 64 with the high bit set
  // (0xc0) and then 58 (0x3a). The value is written as one byte, which is a complete varint only
  // from 0 to 127.
  bytes += std::string("\xc0\x3a", 2) + static_cast<char>(value);  // field 936, varint
  FeatureListProto parsed;
  EXPECT_TRUE(parsed.ParseFromString(bytes));
  return parsed;
}

TEST_F(GetterTest, UnknownFeaturesOtherThanOwnEnabledOnesAreIgnored) {
  // Each case differs in one respect from the combination that ends the process: pellix, value 1,
  // check on. There is nothing to compare; surviving the call is the result.
  struct Case {
    const char* what;
    std::string program;
    int value;
    bool skip_flag;
  } cases[] = {
      {"set to 0", "pellix", 0, false},
      {"listed under another program", "ostrel_exec", 1, false},
      {"check switched off", "pellix", 1, true},
  };
  int64_t version = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FLAGS_pellix_feature_enabler_disable_unknown_feature_checks = c.skip_flag;
    // The version has to rise, since a repeated one counts as a duplicate and the case would show
    // nothing.
    Notify(WithUnknownFeature(c.program, c.value), ++version);
  }
}

using GetterDeathTest = GetterTest;

TEST_F(GetterDeathTest, MisuseAndOwnUnknownEnabledFeatureEndTheProcess) {
  // The threadsafe style starts the test binary anew for a death statement instead of only
  // forking, which matters here because the driver has a thread running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(Notify(WithUnknownFeature("pellix", 1), 1),
               "field.varint\\(\\) != static_cast<uint64>\\(1\\).*Found an unknown field in the "
               "feature enabler proto that is already set \\(Tag Number: 936 \\)");
  // Still uninitialised here: the statement above ran in a child process and left this one's
  // getter as it was.
  EXPECT_DEATH(getter_->WaitForFeatureEnablementImpl(kStrictFeature, [] {}),
               "Check failed: IsInitialized\\(\\) ");
  EXPECT_DEATH(getter_->SetMinVersionForInitialization(0), "Check failed: ed_->IsWorkerThread\\(\\) ");
  EXPECT_DEATH(
      {
        FLAGS_pellix_feature_enabler_running_feature_enabler_unit_test = false;
        getter_->feature_list_proto();
      },
      "Cannot read the feature list before initialization is complete.");
  // Initialises the getter so that the calls below get past the IsInitialized check and reach the
  // one on the field.
  Notify(ListWith({}), 0);
  SetMin(0);
  // The first name is a map field, the second no field at all. Drain keeps the child waiting in
  // case the check runs on the worker.
  for (const char* name : {"exec_name_to_feature_map", "no_such_feature"}) {
    EXPECT_DEATH(
        {
          getter_->WaitForFeatureEnablementImpl(name, [] {});
          Drain();
        },
        "Check failed: field");
  }
}

}  // namespace
}  // namespace tarvex::pellix
