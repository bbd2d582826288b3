// Tells a process on an EC2 instance which instance it runs on: the instance
// id and region from the instance metadata service, then the instance's
// listed record.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_CLUSTER_INSTANCE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_CLUSTER_INSTANCE_OP_H_

#include <memory>
#include <string>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/aws/aws_connector_records_instances.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"
#include "pellix/cloud/connectors/aws/rest_api.pb.h"

DECLARE_string(pellix_cloud_aws_default_cluster_region);
DECLARE_string(pellix_cloud_aws_instance_metadata_base_url);

namespace tarvex::pellix::cloud::aws {

class FetchClusterInstanceOp : public AwsConnectorBaseOp {
 public:
  explicit FetchClusterInstanceOp(records::FetchClusterInstanceParams params);
  ~FetchClusterInstanceOp() override;

  const std::shared_ptr<records::Instance>& result() const { return params_.result; }

 protected:
  void StartImpl() override;

 private:
  void MaybeFetchInstanceId();
  void MaybeFetchRegion();
  void FetchInstanceInfo();
  // One GET of a metadata path through the retry helper.
  void Get(const std::string& path,
           std::function<void(std::shared_ptr<util::net::CurlHttpRpc>)> done);

  records::FetchClusterInstanceParams params_;
  std::string instance_id_;
  std::string region_;
  std::shared_ptr<InstanceIdentityDocumentInfo> identity_document_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_CLUSTER_INSTANCE_OP_H_
