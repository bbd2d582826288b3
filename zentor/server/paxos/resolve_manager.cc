/*
 * Each Resolve call builds one ResolveOp, which passes every id of the list to the resolver
 * function, counts the answers down and reports the filled map at zero. Answers are posted back to
 * the manager's runner before they are handled, so the counter and the map need no lock.
 * ResolveView only turns a view into such a list.
 */
#include "zentor/server/paxos/resolve_manager.h"

#include <glog/logging.h>

#include <utility>

#include "zentor/server/paxos/local_paxos.h"

namespace tarvex::zentor::server_paxos {

// One resolution: asks for every id of the list, then reports the map.
class ResolveManager::ResolveOp : public misc::BaseOp {
 public:
  ResolveOp(Context::PtrConst context, ResolveManager* owner,
            std::shared_ptr<const std::vector<int64_t>> node_list, DoneCb done_cb)
      : BaseOp(std::move(context)),
        owner_(owner),
        node_list_(std::move(node_list)),
        pending_responses_(static_cast<int64_t>(node_list_->size())),
        endpoint_map_(std::make_shared<EndpointMap>()),
        done_cb_(std::move(done_cb)) {
    // The op and its manager must share one runner: that is what keeps the op's unlocked state on
    // a single thread.
    CHECK(runner_.get() == owner_->cr_.get()) << "cr_.get() == owner_->cr_.get()";
  }

 protected:
  void StartImpl() override {
    CHECK(runner_->IsWorkerThread());
    CHECK(node_list_);
    // With no ids no answer would ever arrive to bring the counter to zero, so the op finishes
    // here.
    if (node_list_->empty()) {
      FinishWithMap();
      return;
    }
    for (const int64_t node_id : *node_list_) {
      std::function<void(std::shared_ptr<const net::TcpEndpoint>)> answer =
          [this, node_id](std::shared_ptr<const net::TcpEndpoint> endpoint) {
            HandleAnswer(node_id, std::move(endpoint));
          };
      // The answer holds a raw this, so it is muted with the op. The muter goes on first and the
      // runner around it, so muting is checked when the posted answer runs, not when the resolver
      // calls it.
      muter_.Wrap(&answer);
      runner_->Wrap(&answer, thread::WrapOptions{.mute_with_runner = true});
      owner_->resolve_node_cb_(node_id, std::move(answer));
    }
  }

 private:
  void HandleAnswer(int64_t node_id, std::shared_ptr<const net::TcpEndpoint> endpoint) {
    CHECK(runner_->IsWorkerThread());
    // emplace keeps an existing entry: for the list {7, 7} the second answer changes nothing in
    // the map but still counts down from 2.
    endpoint_map_->emplace(node_id, std::move(endpoint));
    CHECK(pending_responses_ > 0);
    if (--pending_responses_ == 0) FinishWithMap();
  }

  void FinishWithMap() {
    finish_cbs_.push_back([done = std::move(done_cb_), map = endpoint_map_] { done(map); });
    Finish();
  }

  ResolveManager* const owner_;
  // Must stay declared before pending_responses_, whose initialiser reads this list's size.
  const std::shared_ptr<const std::vector<int64_t>> node_list_;
  int64_t pending_responses_;
  const std::shared_ptr<EndpointMap> endpoint_map_;
  DoneCb done_cb_;
};

ResolveManager::ResolveManager(ComponentContext::PtrConst component_context,
                               std::shared_ptr<thread::ClosureRunner> runner)
    : cr_(MakeManagerRunner(*component_context, ManagerEnv{nullptr, std::move(runner), nullptr})),
      resolve_node_cb_(component_context->params_getter()->resolve_node_cb) {
  CHECK(resolve_node_cb_);
}

ResolveManager::~ResolveManager() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  // Operations hold a raw pointer to the manager, so they go while its members still exist.
  active_op_set_.DestroyOps();
}

void ResolveManager::Resolve(std::shared_ptr<const std::vector<int64_t>> node_list, DoneCb done) {
  CHECK(node_list);
  auto context = std::make_shared<misc::BaseOp::Context>();
  context->closure_runner = cr_;
  context->active_op_mutator = active_op_set_.FetchMutator();
  context->mem_tracer_component = "ZentorPaxosNodeIdResolve";
  auto op = std::make_shared<ResolveOp>(std::move(context), this, std::move(node_list),
                                        std::move(done));
  op->Start(nullptr, true /* execute_inline_if_possible */);
}

void ResolveManager::ResolveView(std::shared_ptr<const ViewDescriptor> view, DoneCb done) {
  CHECK(view);
  // Copies the ids, so the operation does not depend on the view afterwards.
  Resolve(std::make_shared<const std::vector<int64_t>>(view->node_ids().begin(),
                                                       view->node_ids().end()),
          std::move(done));
}

}  // namespace tarvex::zentor::server_paxos
