// Teardown of the tool and of the AWS cluster manager while a worker of the
// event driver still holds the last reference to a finished operation.

#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "open_util/base/walltime.h"
#include "open_util/misc/base_op.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/trigger.h"
#include "pellix/cloud/aws/aws_cluster_manager.h"
#include "pellix/cloud/aws/tool/aws_tool.h"

DECLARE_string(tarvex_aws_params_file);

namespace tarvex::pellix::cloud::aws {
namespace {

using base::Error;
using base::ErrorProto;

struct Probe {
  std::atomic<int> ops_freed{0};
  // Set right after the cluster manager has been deleted.
  std::atomic<bool> manager_gone{false};
  std::atomic<bool> freed_after_manager{false};
  // Set once the test has looked; a lingering operation is then leaked
  // rather than freed over a deleted manager.
  std::atomic<bool> give_up{false};

  void OpFreed() {
    if (manager_gone) freed_after_manager = true;
    ++ops_freed;
  }
};

class ChildOp : public misc::BaseOp {
 public:
  ChildOp(Context::PtrConst context, std::shared_ptr<Probe> probe)
      : BaseOp(std::move(context)), probe_(std::move(probe)) {}
  ~ChildOp() override { probe_->OpFreed(); }

 protected:
  void StartImpl() override { Finish(); }

 private:
  std::shared_ptr<Probe> probe_;
};

// Runs a child to its end and then finishes from a closure that holds the
// last reference to itself (and so to the child) for as long as the event
// driver keeps running: the worker frees both only after the done callback,
// as one still busy with finished operations at teardown would.
class LingeringOp : public misc::BaseOp {
 public:
  LingeringOp(Context::PtrConst context, std::shared_ptr<Probe> probe)
      : BaseOp(std::move(context)), probe_(std::move(probe)) {}
  ~LingeringOp() override { probe_->OpFreed(); }

 protected:
  void StartImpl() override {
    child_ = std::make_shared<ChildOp>(context_, probe_);
    child_->Start([this] {
      runner_->Add([this, self = shared_from_this()]() mutable {
        Finish();
        auto* runner = dynamic_cast<thread::EncapsulatedComponent*>(runner_.get());
        CHECK(runner);
        // The driver mutes its components when it shuts down.
        const int64_t deadline = WallTime::NowUsecs() + 30 * 1000000LL;
        while (!runner->component()->muter()->CallbacksMuted() && !probe_->give_up &&
               WallTime::NowUsecs() < deadline) {
          sched_yield();
        }
        if (!runner->component()->muter()->CallbacksMuted()) new Ptr(std::move(self));
      });
    });
  }

 private:
  std::shared_ptr<Probe> probe_;
  Ptr child_;
};

// Validation runs a lingering operation; initialisation needs no cloud.
class LingeringManager : public AwsClusterManager {
 public:
  LingeringManager(Params params, std::shared_ptr<Probe> probe)
      : AwsClusterManager(std::move(params)), probe_(std::move(probe)) {}

  void Initialize(DoneCb done_cb) override { done_cb(Error(ErrorProto::kNoError, "")); }
  void ValidateCloudTargetConfig(DoneCb done_cb) override {
    StartOp(std::make_shared<LingeringOp>(op_context(), probe_), std::move(done_cb));
  }

 private:
  std::shared_ptr<Probe> probe_;
};

std::shared_ptr<ClusterManagerInterface> MakeManager(ClusterManagerInterface::Params params,
                                                     std::shared_ptr<Probe> probe) {
  return std::shared_ptr<ClusterManagerInterface>(
      new LingeringManager(std::move(params), probe), [probe](ClusterManagerInterface* manager) {
        delete manager;
        probe->manager_gone = true;
      });
}

void ExpectFreedBeforeTheManagerWent(Probe* probe) {
  const int freed = probe->ops_freed;
  probe->give_up = true;
  EXPECT_EQ(freed, 2) << "finished operations outlived their cluster manager";
  EXPECT_FALSE(probe->freed_after_manager);
}

TEST(AwsToolTeardownTest, WorkersFreeFinishedOperationsBeforeTheManagerGoes) {
  char dir[] = "/tmp/aws_tool_teardown.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string params_path = std::string(dir) + "/params.json";
  std::ofstream(params_path) << R"({"aws_credentials_access_key_id": "AKID",
                                    "aws_credentials_secret_access_key": "key"})";
  FLAGS_tarvex_aws_params_file = params_path;
  auto probe = std::make_shared<Probe>();
  auto context = std::make_shared<ComponentContext>();
  context->cluster_manager_creator = [probe](ClusterManagerInterface::Params params) {
    return MakeManager(std::move(params), probe);
  };
  {
    AwsTool tool(context);
    tool.Initialize();
    tool.ValidateCluster();
  }
  ExpectFreedBeforeTheManagerWent(probe.get());
  unlink(params_path.c_str());
  rmdir(dir);
}

TEST(AwsToolTeardownTest, ManagerStopsADriverOfItsOwnBeforeItGoes) {
  auto probe = std::make_shared<Probe>();
  ClusterManagerInterface::Params params;
  params.cloud_credentials = std::make_shared<Credentials>();
  params.cloud_credentials->mutable_aws_credentials()->set_iam_role_arn("arn:aws:iam::1:role/r");
  params.component_context = std::make_shared<ComponentContext>();
  std::shared_ptr<ClusterManagerInterface> manager = MakeManager(std::move(params), probe);
  thread::Trigger done;
  Error result;
  manager->ValidateCloudTargetConfig([&](Error error) {
    result = std::move(error);
    done.Invoke(1);
  });
  done.Wait(1);
  EXPECT_EQ(result.ToString(), "kNoError");
  manager.reset();
  ExpectFreedBeforeTheManagerWent(probe.get());
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
