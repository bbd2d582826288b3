// tarvex_aws_tool over a stand-in cluster manager. The environment names
// the record file (TARVEX_FAKE_MANAGER_RECORD) and the operation that fails
// (TARVEX_FAKE_MANAGER_FAIL).

#include <cstdlib>
#include <memory>

#include "pellix/cloud/aws/tool/aws_tool.h"
#include "pellix/cloud/aws/tool/testing/fake_cluster_manager.h"

int main(int argc, char** argv) {
  using tarvex::pellix::cloud::ClusterManagerInterface;
  using tarvex::pellix::cloud::aws::FakeClusterManager;
  const char* record = getenv("TARVEX_FAKE_MANAGER_RECORD");
  const char* fail = getenv("TARVEX_FAKE_MANAGER_FAIL");
  auto context = std::make_shared<tarvex::pellix::ComponentContext>();
  context->cluster_manager_creator = [record, fail](ClusterManagerInterface::Params) {
    return std::make_shared<FakeClusterManager>(record ? record : "", fail ? fail : "");
  };
  return tarvex::pellix::cloud::aws::AwsToolMain(argc, argv, context);
}
