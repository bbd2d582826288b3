// Liveness, namespace and op-clock operations through the client: one
// request per page, the cookie handed back as the server gives it.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zentor/client/ops/liveness_ops.h"
#include "zentor/client/ops/op_clock_ops.h"
#include "zentor/client/testing/client_fixture.h"

namespace tarvex::zentor::client {
namespace {

namespace stub = server::stub;
using google::protobuf::Message;

// Adds nothing to the fixture. Tests script answers with SetHandler where they need them, and
// RunReady lets the requests and callbacks run.
class LivenessOpsTest : public testing::ClientFixture {};

// The server's pages: cookie 0 gives constituents 1 and 2 and cookie 2,
// cookie 2 gives constituent 3 and -1.
TEST_F(LivenessOpsTest, LiveListingPagesByCookie) {
  Start();
  service_->SetHandler("FetchLive", [](const Message& m, Message* r, int64_t*) {
    const auto& arg = dynamic_cast<const stub::FetchLiveArg&>(m);
    auto* result = dynamic_cast<stub::FetchLiveResult*>(r);
    auto add = [result](int64_t cid, const char* data) {
      auto* c = result->add_constituents();
      c->set_constituent_id(cid);
      // Derived from the constituent id, 1 giving 101, so that a session id paired with the wrong
      // constituent would show.
      c->set_session_id(100 + cid);
      // A null pointer leaves the field unset, while "" sets it to empty. The expected
      // "2/102/<null>" and "3/103/" show that the client keeps the two apart.
      if (data) c->set_data(data);
    };
    if (arg.cookie() == 0) {
      add(1, "one");
      add(2, nullptr);
      result->set_next_cookie(2);
    } else {
      add(3, "");
      result->set_next_cookie(-1);
    }
    return ErrorProto::kNoError;
  });
  std::vector<std::string> seen;
  int64_t cookie = 0;
  int pages = 0;
  // The bound of 5 ends the loop if a callback fails to move the cookie.
  while (cookie != -1 && pages < 5) {
    client_->FetchLive("ns", cookie, [&](int64_t next, ClientInterface::LiveList list) {
      for (const auto& [cid, sid, data] : *list) {
        seen.push_back(std::to_string(cid) + "/" + std::to_string(sid) + "/" + Text(data));
      }
      // The callback advances the loop, 0 to 2 to -1, so RunReady has to come before the next test
      // of the condition.
      cookie = next;
    });
    runner_->RunReady();
    ++pages;
  }
  EXPECT_EQ(pages, 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"1/101/one", "2/102/<null>", "3/103/"}));
  EXPECT_EQ(Calls("FetchLive").size(), 2u);
}

TEST_F(LivenessOpsTest, OpClockListingPagesByCookie) {
  Start();
  auto page = [](const Message& m, Message* r, int64_t*) {
    const auto& arg = dynamic_cast<const stub::FetchOpClocksArg&>(m);
    auto* result = dynamic_cast<stub::FetchOpClocksResult*>(r);
    auto* c = result->add_op_clocks();
    // Each page holds one clock whose constituent id is the cookie asked for, so the collected ids
    // record which cookies were sent.
    c->set_constituent_id(arg.cookie());
    c->set_incarnation_id(1);
    c->set_operation_id(2);
    // Cookie 0 leads to 1, 1 to 2, and 2 to -1: three pages.
    result->set_next_cookie(arg.cookie() < 2 ? arg.cookie() + 1 : -1);
    return ErrorProto::kNoError;
  };
  service_->SetHandler("FetchOpClocks", page);
  std::vector<int64_t> constituents;
  int64_t cookie = 0;
  while (cookie != -1) {
    client_->FetchLatestContiguousCompletedOpClocks(
        cookie, [&](int64_t next, ClientInterface::OpClockList list) {
          for (const auto& c : *list) constituents.push_back(c.constituent_id());
          cookie = next;
        });
    runner_->RunReady();
  }
  EXPECT_EQ(constituents, (std::vector<int64_t>{0, 1, 2}));

  // A non-positive age is the plain fetch; a server without the cached one
  // answers an empty last page, without a retry.
  int64_t next = 0;
  client_->FetchCachedCompletedOpClocksOlderThan(0, -5, [&](int64_t n, ClientInterface::OpClockList) {
    next = n;
  });
  runner_->RunReady();
  // Three requests from the listing above and one for the age of -5.
  EXPECT_EQ(Calls("FetchOpClocks").size(), 4u);
  EXPECT_TRUE(Calls("FetchCachedOpClocks").empty());
  service_->QueueErrors("FetchCachedOpClocks", {ErrorProto::kMethodError});
  // A start value that the callback has to overwrite; left at 0, the check for an empty page would
  // pass without any answer.
  size_t size = 99;
  client_->FetchCachedCompletedOpClocksOlderThan(0, 30, [&](int64_t n, ClientInterface::OpClockList l) {
    next = n;
    size = l->size();
  });
  // Two seconds of fake time give a retry room to happen; the count of one request below shows
  // that there was none.
  AdvanceMs(2000);
  EXPECT_EQ(next, -1);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(Calls("FetchCachedOpClocks").size(), 1u);
  EXPECT_EQ(LastArg<stub::FetchCachedOpClocksArg>("FetchCachedOpClocks").duration_secs(), 30);

  bool recorded = false;
  OpClock clock;
  clock.set_constituent_id(3);
  clock.set_incarnation_id(4);
  clock.set_operation_id(5);
  client_->RecordLatestContiguousCompletedOpClock(clock, [&] { recorded = true; });
  client_->RemoveLatestContiguousCompletedOpClock(3);
  runner_->RunReady();
  EXPECT_TRUE(recorded);
  EXPECT_EQ(LastArg<stub::RecordOpClockArg>("RecordOpClock").op_clock().operation_id(), 5);
  EXPECT_EQ(LastArg<stub::RemoveOpClockArg>("RemoveOpClock").constituent_id(), 3);
  clock.set_operation_id(-1);
  EXPECT_DEATH(client_->RecordLatestContiguousCompletedOpClock(clock, nullptr), "operation_id");
  // The -1 that ends a listing is not accepted as a place to start one.
  EXPECT_DEATH(client_->FetchLatestContiguousCompletedOpClocks(-1, [](int64_t, ClientInterface::OpClockList) {}),
               "cookie_ >= 0");
}

TEST_F(LivenessOpsTest, RegistrationOncePerConstituent) {
  Start();
  std::vector<bool> replaced;
  service_->SetHandler("RegisterLiveness", [this](const Message&, Message* r, int64_t*) {
    // Calls already includes the request being answered, so a size of 2 means the second
    // registration. It alone reports an earlier session, 5, and so it alone answers true.
    if (Calls("RegisterLiveness").size() == 2) {
      dynamic_cast<stub::RegisterLivenessResult*>(r)->set_prior_registration_session_id(5);
    }
    return ErrorProto::kNoError;
  });
  client_->RegisterLiveness("ns", 1, nullptr, [&](bool r) { replaced.push_back(r); });
  // Repeats the pair of the first call and passes because the last argument marks it as a
  // re-registration. Its empty buffer must still reach the server as data that is present.
  client_->RegisterLiveness("ns", 1, Bytes(""), [&](bool r) { replaced.push_back(r); }, true);
  client_->RegisterLiveness("other", 1, nullptr, nullptr);
  runner_->RunReady();
  // Three registrations but two answers: the third gave no callback.
  EXPECT_EQ(replaced, (std::vector<bool>{false, true}));
  auto calls = Calls("RegisterLiveness");
  ASSERT_EQ(calls.size(), 3u);
  const auto& first = dynamic_cast<const stub::RegisterLivenessArg&>(*calls[0].arg);
  const auto& second = dynamic_cast<const stub::RegisterLivenessArg&>(*calls[1].arg);
  EXPECT_FALSE(first.has_data());
  EXPECT_TRUE(second.has_data());
  EXPECT_TRUE(second.is_reregister());
  // The flag is sent even though the caller left it at its default.
  EXPECT_TRUE(first.has_persist_constituent_stats());
  // Refused in the client from its own record of pairs. The parentheses are escaped because the
  // text is a regular expression.
  EXPECT_DEATH(client_->RegisterLiveness("ns", 1, nullptr, nullptr),
               "\\(ns, 1\\) already registered for liveness from the same session.");
}

TEST_F(LivenessOpsTest, WatchHealthAndStats) {
  Start();
  std::vector<std::string> seen;
  bool watched = false;
  // The id is returned at once, before RunReady lets the watch request run; done_cb reports later
  // that the watch is set up.
  const int64_t id = client_->WatchLiveness(
      "ns",
      [&](int64_t cid, int64_t sid, ClientInterface::Buffer data, bool alive) {
        seen.push_back(std::to_string(cid) + "/" + std::to_string(sid) + "/" + Text(data) +
                       (alive ? "/up" : "/down"));
      },
      [&] { watched = true; });
  runner_->RunReady();
  EXPECT_TRUE(watched);
  stub::ClientNotification n;
  n.set_notification_id(1);
  auto* w = n.mutable_ns_watch_notifications();
  w->set_ns("ns");
  w->set_constituent_id(3);
  w->set_session_id(9);
  w->set_is_alive(false);
  // Ties the notification to the watch made above by the id that WatchLiveness returned.
  w->set_request_id(id);
  service_->QueueNotifications({n});
  runner_->RunReady();
  // The notification carried no data, so the callback gets a null buffer.
  EXPECT_EQ(seen, std::vector<std::string>{"3/9/<null>/down"});
  client_->CancelWatchLiveness(id);
  runner_->RunReady();
  EXPECT_EQ(Calls("CancelWatchLiveness").size(), 1u);

  service_->SetHandler("LookupConstituentHealth", [](const Message& m, Message* r, int64_t*) {
    const auto& arg = dynamic_cast<const stub::LookupConstituentHealthArg&>(m);
    auto* result = dynamic_cast<stub::LookupConstituentHealthResult*>(r);
    // Constituent 1 is alive, 2 is not, yet both answers carry session 42 and data. The expected
    // "-1/<null>/down" shows that the client drops them for the dead one.
    result->set_is_alive(arg.constituent_id() == 1);
    result->set_session_id(42);
    result->set_data("d");
    return ErrorProto::kNoError;
  });
  std::vector<std::string> health;
  for (int64_t cid : {1, 2}) {
    client_->LookupConstituentHealth("ns", cid, [&](int64_t sid, ClientInterface::Buffer d, bool a) {
      health.push_back(std::to_string(sid) + "/" + Text(d) + (a ? "/up" : "/down"));
    });
  }
  runner_->RunReady();
  EXPECT_EQ(health, (std::vector<std::string>{"42/d/up", "-1/<null>/down"}));

  // A statistics lookup that keeps failing gives up after 1.1 session
  // time-outs with an empty answer.
  service_->SetHandler("LookupConstituentStats", [](const Message&, Message*, int64_t*) {
    // Fails each time, so the look-up can end only by giving up.
    return ErrorProto::kTransportError;
  });
  int answers = 0;
  size_t stats = 99;
  client_->LookupConstituentStats("ns", {1, 2}, [&](std::vector<std::shared_ptr<ConstituentStatsProto>> s) {
    ++answers;
    stats = s.size();
  });
  AdvanceMs(30000);
  // After 30 s the limit of 1.1 session time-outs has not been passed, so the failures have not
  // reached the caller. At 35 s it has been, and the callback has run exactly once.
  EXPECT_EQ(answers, 0);
  AdvanceMs(5000);
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(stats, 0u);
}

}  // namespace
}  // namespace tarvex::zentor::client
