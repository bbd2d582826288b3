// ZentorTarget's answers to writes against the in-process server, re-sends
// of a write that ran among them: each is handed on as the server answered
// it.
#include <future>
#include <memory>
#include <string>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "open_util/thread/module.h"
#include "zentor/client/client_interface.h"
#include "zentor/testing/load/zentor_target.h"

namespace tarvex::zentor::testing {
namespace {

using client::ClientInterface;

TEST(ZentorTargetTest, WritesAreAnsweredAsTheServerAnswered) {
  if (!thread::ModuleRegistry::HaveAllInitializersRun()) thread::ModuleRegistry::RunAllInitializers();
  gflags::FlagSaver saver;
  FLAGS_zentor_use_in_memory_impl = true;
  ClientInterface::Params params;
  auto session = std::make_shared<std::promise<int64_t>>();
  params.session_established_cb = [session](int64_t id) { session->set_value(id); };
  ClientInterface::Ptr client = ClientInterface::CreatePtr(std::move(params));
  ASSERT_EQ(session->get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  ZentorTarget target(client, 1);

  constexpr int64_t kTimeoutMs = 10000;
  const LoadOutcome ok = LoadOutcome::kOk, refused = LoadOutcome::kRefused;
  struct Row {
    const char* what;
    const char* key;
    const char* value;  // null: delete
    int64_t expected;
    LoadOutcome outcome;
    const char* error;  // the refusal's name in the history
  };
  // In order: each row works on the key the rows above left. A re-send of a
  // write that ran is refused as the server answers it, never settled.
  const Row rows[] = {
      {"create", "t/k", "a", -1, ok, ""},
      {"re-sent create that ran", "t/k", "a", -1, refused, "stale"},
      {"create lost to another value", "t/k", "b", -1, refused, "stale"},
      {"update", "t/k", "c", 0, ok, ""},
      {"re-sent create, key moved on since", "t/k", "a", -1, refused, "stale"},
      {"delete", "t/k", nullptr, 1, ok, ""},
      {"re-sent delete that ran", "t/k", nullptr, 1, refused, "nonexistent"},
      {"re-sent update, key deleted since", "t/k", "c", 0, refused, "stale"},
      {"update of a version never made", "t/never", "x", 5, refused, "stale"},
      {"delete of a key never made", "t/never", nullptr, 5, refused, "nonexistent"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const KeyAnswer a = r.value ? target.Update(r.key, r.value, r.expected, kTimeoutMs)
                                : target.Delete(r.key, r.expected, kTimeoutMs);
    EXPECT_EQ(static_cast<int>(a.outcome), static_cast<int>(r.outcome)) << a.error;
    EXPECT_EQ(a.error, r.error);
  }
  // No answer in time is unknown.
  EXPECT_EQ(static_cast<int>(ZentorTarget::WriteAnswer(std::nullopt).outcome),
            static_cast<int>(LoadOutcome::kUnknown));
}

}  // namespace
}  // namespace tarvex::zentor::testing
