// Front of tarvex_aws_tool: one command word and the JSON parameters file
// become one call on a cluster manager.

#ifndef PELLIX_CLOUD_AWS_TOOL_AWS_TOOL_H_
#define PELLIX_CLOUD_AWS_TOOL_AWS_TOOL_H_

#include <functional>
#include <memory>
#include <string>

#include "open_util/base/zero_copy_buffer.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/trigger.h"
#include "pellix/base/error.h"
#include "pellix/cloud/base/cloud_cluster.pb.h"
#include "pellix/cloud/base/credentials.pb.h"
#include "pellix/cloud/cluster_manager_interface.h"
#include "pellix/cloud/component_context.h"
#include "util/base/json_data.h"

namespace tarvex::thread {
class EventDriver;
}  // namespace tarvex::thread

namespace tarvex::pellix::cloud::aws {

std::string UsageMessage();

// Writes 'message' (when not empty) and the usage text to stderr, exit 1.
[[noreturn]] void PrintUsageAndDie(const std::string& message);

// The program entry. A given component context is used as it is, so a
// caller can put a stand-in cluster manager in it.
int AwsToolMain(int argc, char** argv, std::shared_ptr<ComponentContext> component_context);

class AwsTool {
 public:
  explicit AwsTool(std::shared_ptr<ComponentContext> component_context = nullptr);
  ~AwsTool();

  AwsTool(const AwsTool&) = delete;
  AwsTool& operator=(const AwsTool&) = delete;

  void Initialize();
  void ValidateCluster();
  void CreateCluster();
  void StartCluster();
  void StopCluster();
  void RestartCluster();
  void DestroyCluster();
  void CreateTarvexVMs();
  void DeleteTarvexVMs();

 private:
  using ClusterOp = void (ClusterManagerInterface::*)(const CloudClusterInfo*,
                                                      ClusterManagerInterface::ProgressCb,
                                                      ClusterManagerInterface::DoneCb);

  // Reads the whole file; every failure ends the run.
  static std::shared_ptr<ZeroCopyBuffer> ReadFromFile(const std::string& file_path);
  static std::string ReadFileText(const std::string& file_path);
  // A text key that must name something: false when missing, null or "".
  static bool GetRequiredText(const JsonData& doc, const std::string& key, std::string* value);

  void ParseCredentials();
  // "tarvex_aws_region": present, a text, and a region of the packaged
  // endpoint data.
  void ParseRegion(std::string* region);
  void ParseAndValidateCommonParams();
  void ParseAndValidateVMsConfig();
  void ParseTags();
  void ParseAndValidateClusterCreateParams();

  AWSCloudClusterInfo* MutableAwsInfo();

  // What failed, for the last line of a failed operation; given its error.
  using FailureText = std::function<std::string(const base::Error&)>;

  // A done callback that, on error, writes the trace pages and ends the run
  // (exit status 1) with one line: the failure text, the error's detail and
  // its type; otherwise it invokes the trigger. Wrapped by the muter.
  ClusterManagerInterface::DoneCb MakeDoneCb(FailureText failure_text);
  void RunClusterOp(ClusterOp op, const char* failure_text);
  void RunClusterOp(ClusterOp op, FailureText failure_text);

  std::shared_ptr<thread::EventDriver> ed_;
  std::shared_ptr<ComponentContext> component_context_;
  std::shared_ptr<ClusterManagerInterface> cluster_manager_;
  thread::CallbackMuter muter_;
  thread::Trigger trigger_;
  std::shared_ptr<Credentials> cloud_credentials_;
  std::shared_ptr<CloudClusterInfo> cloud_cluster_info_;
  std::shared_ptr<JsonData> params_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_AWS_TOOL_AWS_TOOL_H_
