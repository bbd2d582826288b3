/*
 * Runs the manager against a scripted resolver and a fake runner, so that work and answers move
 * only when a test says so. A test calls Resolve, lets the runner work with RunReady and then
 * looks at the map passed to the done function. The resolver notes each request and either answers
 * inside the request or keeps the callback, so a test can release answers singly or after the
 * manager is gone.
 */
#include "zentor/server/paxos/resolve_manager.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "open_util/misc/testing/fake_runner.h"

namespace tarvex::zentor::server_paxos {
namespace {

using EndpointCb = std::function<void(std::shared_ptr<const net::TcpEndpoint>)>;

// The server core's resolver: knows some nodes; answers at once or holds
// the answers until the test releases them.
struct Resolver {
  std::map<int64_t, std::string> known;
  // Read at each request, so a test must set it before the runner handles the Resolve call.
  bool hold = false;
  std::vector<int64_t> requests;
  // Callbacks in request order, each with its id; a test answers by calling the second member.
  std::vector<std::pair<int64_t, EndpointCb>> held;

  void Answer(int64_t id, const EndpointCb& cb) {
    auto it = known.find(id);
    // An unknown id is still answered, with a null endpoint; without an answer the operation would
    // wait for ever.
    cb(it == known.end() ? nullptr : net::TcpEndpoint::Create(it->second));
  }
};

struct Fixture {
  std::shared_ptr<misc::testing::FakeRunner> runner = std::make_shared<misc::testing::FakeRunner>();
  std::shared_ptr<Resolver> resolver = std::make_shared<Resolver>();
  std::unique_ptr<ResolveManager> manager;

  Fixture() {
    auto params = std::make_shared<PaxosControllerParams>();
    // The lambda shares ownership of the resolver, so it stays valid for as long as the parameters
    // hold the function.
    params->resolve_node_cb = [r = resolver](int64_t id, EndpointCb cb) {
      r->requests.push_back(id);
      if (r->hold) {
        r->held.emplace_back(id, std::move(cb));
      } else {
        r->Answer(id, cb);
      }
    };
    auto context = std::make_shared<ComponentContext>();
    context->params_getter = [params] { return params; };
    manager = std::make_unique<ResolveManager>(context, runner);
  }
};

std::string Text(const std::shared_ptr<const net::TcpEndpoint>& ep) {
  return ep ? ep->ToString() : "null";
}

TEST(ResolveManagerTest, MapHoldsEveryIdWithNullForUnknown) {
  Fixture f;
  // Id 2 is left out, so its entry must be present and null rather than missing.
  f.resolver->known = {{1, "10.0.0.1:2020"}, {3, "10.0.0.3:2020"}};
  std::shared_ptr<ResolveManager::EndpointMap> result;
  f.manager->Resolve(std::make_shared<const std::vector<int64_t>>(std::vector<int64_t>{1, 2, 3}),
                     [&](std::shared_ptr<ResolveManager::EndpointMap> m) { result = m; });
  f.runner->RunReady();
  ASSERT_TRUE(result);
  ASSERT_EQ(result->size(), 3u);
  EXPECT_EQ(Text(result->at(1)), "10.0.0.1:2020");
  EXPECT_EQ(Text(result->at(2)), "null");
  EXPECT_EQ(Text(result->at(3)), "10.0.0.3:2020");
}

TEST(ResolveManagerTest, ViewMembersInOrderWithoutTheSpare) {
  Fixture f;
  auto view = std::make_shared<ViewDescriptor>();
  for (int64_t id : {5, 2, 9}) view->add_node_ids(id);
  view->set_target_view_size(3);
  // The spare, 4, is not among the node ids, so any request or map entry for it would come from
  // the spare field.
  view->set_spare_node_id(4);
  int calls = 0;
  f.manager->ResolveView(view, [&](std::shared_ptr<ResolveManager::EndpointMap> m) {
    ++calls;
    EXPECT_EQ(m->size(), 3u);
    EXPECT_EQ(m->count(4), 0u);
  });
  f.runner->RunReady();
  EXPECT_EQ(calls, 1);
  // The map is unordered, so the order of the members is checked on the requests instead.
  EXPECT_EQ(f.resolver->requests, (std::vector<int64_t>{5, 2, 9}));
}

TEST(ResolveManagerTest, RepeatedIdAsksTwiceAndKeepsTheFirstAnswer) {
  Fixture f;
  f.resolver->hold = true;
  std::shared_ptr<ResolveManager::EndpointMap> result;
  f.manager->Resolve(std::make_shared<const std::vector<int64_t>>(std::vector<int64_t>{7, 7}),
                     [&](std::shared_ptr<ResolveManager::EndpointMap> m) { result = m; });
  f.runner->RunReady();
  // Repeated ids are not merged: two requests go out, and the count waits for both.
  ASSERT_EQ(f.resolver->held.size(), 2u);
  f.resolver->held[0].second(net::TcpEndpoint::Create("10.0.0.7:1"));
  f.runner->RunReady();
  EXPECT_FALSE(result) << "waits for both answers";
  f.resolver->held[1].second(net::TcpEndpoint::Create("10.0.0.7:2"));
  f.runner->RunReady();
  ASSERT_TRUE(result);
  ASSERT_EQ(result->size(), 1u);
  // The second answer, port 2, completed the operation but did not replace the first, port 1.
  EXPECT_EQ(Text(result->at(7)), "10.0.0.7:1");
}

TEST(ResolveManagerTest, SynchronousAnswersAreHandledInALaterTurn) {
  Fixture f;
  bool done = false;
  size_t queued_at_last_request = 0;
  auto params = std::make_shared<PaxosControllerParams>();
  params->resolve_node_cb = [&](int64_t id, EndpointCb cb) {
    // Sampled while the second id is being requested: the answer for id 1 has been given by then,
    // so it must be waiting on the runner. Handled inline it would leave 0 here.
    if (id == 2) queued_at_last_request = f.runner->pending();
    cb(nullptr);
  };
  auto context = std::make_shared<ComponentContext>();
  context->params_getter = [params] { return params; };
  // Replaces the fixture's manager with one whose resolver answers inside the request and looks at
  // the runner's queue.
  f.manager = std::make_unique<ResolveManager>(context, f.runner);
  f.manager->Resolve(std::make_shared<const std::vector<int64_t>>(std::vector<int64_t>{1, 2}),
                     [&](std::shared_ptr<ResolveManager::EndpointMap>) { done = true; });
  f.runner->RunReady();
  // The first answer was posted, not handled inside the request.
  EXPECT_EQ(queued_at_last_request, 1u);
  EXPECT_TRUE(done);
}

TEST(ResolveManagerTest, EmptyListAnswersAnEmptyMap) {
  Fixture f;
  std::shared_ptr<ResolveManager::EndpointMap> result;
  f.manager->Resolve(std::make_shared<const std::vector<int64_t>>(),
                     [&](std::shared_ptr<ResolveManager::EndpointMap> m) { result = m; });
  f.runner->RunReady();
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->empty());
  // The done function is reached without the resolver being asked at all.
  EXPECT_TRUE(f.resolver->requests.empty());
}

TEST(ResolveManagerTest, DestroyedManagerDropsWaitingOperationsAndLateAnswers) {
  Fixture f;
  f.resolver->hold = true;
  bool done = false;
  f.manager->Resolve(std::make_shared<const std::vector<int64_t>>(std::vector<int64_t>{1}),
                     [&](std::shared_ptr<ResolveManager::EndpointMap>) { done = true; });
  f.runner->RunReady();
  ASSERT_EQ(f.resolver->held.size(), 1u);
  // The operation is waiting for id 1 at this point, and the resolver still holds its callback.
  f.manager.reset();
  // The kept callback outlives the operation it points to, so calling it must neither touch the
  // operation nor run done.
  f.resolver->held[0].second(nullptr);
  f.runner->RunReady();
  EXPECT_FALSE(done);
}

}  // namespace
}  // namespace tarvex::zentor::server_paxos
