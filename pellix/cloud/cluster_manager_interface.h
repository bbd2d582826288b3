// Provider-neutral face of a cloud cluster manager.

#ifndef PELLIX_CLOUD_CLUSTER_MANAGER_INTERFACE_H_
#define PELLIX_CLOUD_CLUSTER_MANAGER_INTERFACE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pellix/base/error.h"
#include "pellix/cloud/base/cloud_cluster.pb.h"
#include "pellix/cloud/base/credentials.pb.h"
#include "pellix/cloud/component_context.h"

namespace tarvex::thread {
class EventDriver;
}  // namespace tarvex::thread

namespace tarvex::pellix::cloud {

// Creation record of every cluster manager.
struct ClusterManagerParams {
  struct ProxyConfig {
    std::string host;
    int64_t port = -1;
    std::string username;
    std::string password;
  };

  std::shared_ptr<thread::EventDriver> event_driver;
  std::shared_ptr<Credentials> cloud_credentials;
  std::shared_ptr<ComponentContext> component_context;
  // Null: no proxy.
  std::shared_ptr<ProxyConfig> proxy_config;
};

class ClusterManagerInterface {
 public:
  using Params = ClusterManagerParams;
  using DoneCb = std::function<void(base::Error)>;
  using ProgressCb = std::function<void(std::string)>;

  // Picks the implementation from the kind of credentials: Azure, else
  // AWS, else GCP; fatal when none is present. Defined in
  // cluster_manager_factory.cc.
  static std::shared_ptr<ClusterManagerInterface> CreatePtr(Params params);

  virtual ~ClusterManagerInterface() = default;

  // Every operation returns at once; 'done_cb' runs exactly once, from any
  // thread, with kNoError on success. The description stays owned by the
  // caller until 'done_cb' has run.
  virtual void Initialize(DoneCb done_cb) = 0;
  virtual void RefreshAccessToken(DoneCb done_cb) = 0;
  virtual void ValidateCloudTargetConfig(DoneCb done_cb) = 0;
  virtual void CreateCloudCluster(const CloudClusterInfo* info, ProgressCb progress_reporter,
                                  DoneCb done_cb) = 0;
  virtual void GarbageCollectCloudCluster(const CloudClusterInfo* info,
                                          ProgressCb progress_reporter, DoneCb done_cb) = 0;
  virtual void ShutdownCloudCluster(const CloudClusterInfo* info, ProgressCb progress_reporter,
                                    DoneCb done_cb) = 0;
  virtual void StartupCloudCluster(const CloudClusterInfo* info, ProgressCb progress_reporter,
                                   DoneCb done_cb) = 0;
  virtual void RestartCloudCluster(const CloudClusterInfo* info, ProgressCb progress_reporter,
                                   DoneCb done_cb) = 0;
  virtual void CreateTarvexVMs(const CloudClusterInfo* info, ProgressCb progress_reporter,
                               DoneCb done_cb) = 0;
  virtual void DeleteTarvexVMs(const CloudClusterInfo* info, ProgressCb progress_reporter,
                               DoneCb done_cb) = 0;
};

}  // namespace tarvex::pellix::cloud

#endif  // PELLIX_CLOUD_CLUSTER_MANAGER_INTERFACE_H_
