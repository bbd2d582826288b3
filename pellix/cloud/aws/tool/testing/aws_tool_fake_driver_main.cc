// tarvex_aws_tool over a stand-in cluster manager. The environment names
// the record file (TARVEX_FAKE_MANAGER_RECORD) and the operation that fails
// (TARVEX_FAKE_MANAGER_FAIL); TARVEX_FAKE_MANAGER_CREDENTIALS names a file
// that receives the credentials and proxy the manager was made with, secrets
// left out.

#include <cstdlib>
#include <fstream>
#include <memory>

#include "pellix/cloud/aws/tool/aws_tool.h"
#include "pellix/cloud/aws/tool/testing/fake_cluster_manager.h"
#include "pellix/cloud/base/redact.h"

int main(int argc, char** argv) {
  using tarvex::pellix::cloud::ClusterManagerInterface;
  using tarvex::pellix::cloud::aws::FakeClusterManager;
  const char* record = getenv("TARVEX_FAKE_MANAGER_RECORD");
  const char* fail = getenv("TARVEX_FAKE_MANAGER_FAIL");
  auto context = std::make_shared<tarvex::pellix::ComponentContext>();
  const char* creds_path = getenv("TARVEX_FAKE_MANAGER_CREDENTIALS");
  context->cluster_manager_creator = [record, fail,
                                      creds_path](ClusterManagerInterface::Params params) {
    if (creds_path) {
      std::ofstream out(creds_path, std::ios::trunc);
      out << tarvex::pellix::cloud::RedactedTextFormat(*params.cloud_credentials);
      if (const auto& proxy = params.proxy_config) {
        out << "proxy " << proxy->host << ":" << proxy->port << " user '" << proxy->username
            << "' password " << (proxy->password.empty() ? "empty" : "set") << "\n";
      }
    }
    return std::make_shared<FakeClusterManager>(record ? record : "", fail ? fail : "");
  };
  return tarvex::pellix::cloud::aws::AwsToolMain(argc, argv, context);
}
