// Polls one Compute Engine operation (zonal, regional or global) until it is
// done, for a bounded number of reads; a done operation that carries errors
// fails with their text. Start it on its runner; its done callback runs there,
// never once the operation is destroyed.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_GET_OPERATION_STATUS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_GET_OPERATION_STATUS_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/gcp/ops/gcp_connector_base_op.h"

namespace tarvex::pellix::cloud::gcp {

class GetOperationStatusOp : public GcpConnectorBaseOp {
 public:
  using Ptr = std::shared_ptr<GetOperationStatusOp>;

  struct Params {
    misc::BaseOp::Context::PtrConst op_context;
    std::shared_ptr<ConnectorContext> connector_context;
    ProgressReporter progress_reporter;
    std::string zone;  // the operation's zone; empty: 'region', else global
    std::string project_id;
    std::string operation_id;
    std::string region;
  };

  explicit GetOperationStatusOp(Params params);
  ~GetOperationStatusOp() override;

  int32_t num_status_checks() const { return num_status_checks_; }

 protected:
  void StartImpl() override;

 private:
  void GetOperationStatus();
  void OnStatus(const std::shared_ptr<util::net::CurlHttpRpc>& rpc);
  void Fail(base::ErrorProto::Type type, std::string detail);
  void FinishOnRunner();

  const Params params_;
  int32_t num_status_checks_ = 0;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_GET_OPERATION_STATUS_OP_H_
