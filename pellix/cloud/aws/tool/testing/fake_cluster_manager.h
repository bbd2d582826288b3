// A cluster manager that does no cloud work: it records each call with the
// description it was given and reports success, or the error chosen for
// the operation.

#ifndef PELLIX_CLOUD_AWS_TOOL_TESTING_FAKE_CLUSTER_MANAGER_H_
#define PELLIX_CLOUD_AWS_TOOL_TESTING_FAKE_CLUSTER_MANAGER_H_

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "pellix/cloud/cluster_manager_interface.h"

namespace tarvex::pellix::cloud::aws {

class FakeClusterManager : public ClusterManagerInterface {
 public:
  // 'record_path': file to which every call is appended (none when empty).
  // 'failing_op': the operation that reports an error (none when empty);
  // "<op>:quiet" reports it without a detail, after logging its cause and
  // then a line with only the error type; "<op>:hang" records the call and
  // never completes it.
  FakeClusterManager(std::string record_path, std::string failing_op);
  ~FakeClusterManager() override;

  void Initialize(DoneCb done_cb) override;
  void RefreshAccessToken(DoneCb done_cb) override;
  void ValidateCloudTargetConfig(DoneCb done_cb) override;
  void CreateCloudCluster(const CloudClusterInfo* info, ProgressCb progress_reporter,
                          DoneCb done_cb) override;
  void GarbageCollectCloudCluster(const CloudClusterInfo* info, ProgressCb progress_reporter,
                                  DoneCb done_cb) override;
  void ShutdownCloudCluster(const CloudClusterInfo* info, ProgressCb progress_reporter,
                            DoneCb done_cb) override;
  void StartupCloudCluster(const CloudClusterInfo* info, ProgressCb progress_reporter,
                           DoneCb done_cb) override;
  void RestartCloudCluster(const CloudClusterInfo* info, ProgressCb progress_reporter,
                           DoneCb done_cb) override;
  void CreateTarvexVMs(const CloudClusterInfo* info, ProgressCb progress_reporter,
                       DoneCb done_cb) override;
  void DeleteTarvexVMs(const CloudClusterInfo* info, ProgressCb progress_reporter,
                       DoneCb done_cb) override;

 private:
  // Records the call and completes it from another thread.
  void Complete(const std::string& op, const CloudClusterInfo* info, ProgressCb progress,
                DoneCb done_cb);

  const std::string record_path_;
  const std::string failing_op_;
  std::mutex mu_;
  // Completions run on detached threads; the destructor waits for them.
  struct Running {
    std::mutex mu;
    std::condition_variable cv;
    int count = 0;
  };
  std::shared_ptr<Running> running_ = std::make_shared<Running>();
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_AWS_TOOL_TESTING_FAKE_CLUSTER_MANAGER_H_
