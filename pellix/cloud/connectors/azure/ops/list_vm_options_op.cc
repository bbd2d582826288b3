#include "pellix/cloud/connectors/azure/ops/list_vm_options_op.h"

#include <glog/logging.h>

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

ListVMOptionsOp::ListVMOptionsOp(AzureConnectorInterface::ListVMOptionsParams params)
    : AzureRestOp(params.base_params, std::string()),
      location_(std::move(params.location)),
      result_(std::move(params.result)) {
  CHECK(result_);
}

void ListVMOptionsOp::StartImpl() {
  if (!CheckNames({{&location_, "location"}})) return;
  Call call;
  call.url = ArmUrl("providers/Microsoft.Compute/locations/" + location_ + "/vmSizes", "2016-03-30");
  Send(std::move(call), [this](const Rpc& rpc) {
    VMOptionsResponse response;
    if (!AnswerOk(rpc, &response, true)) {
      CleanupAndFinishOp();
      return;
    }
    VLOG(2) << "Number of VM options received: " << response.value_size();
    for (const auto& size : response.value()) {
      AzureConnectorInterface::ListEntityResult entry;
      entry.name = size.name();
      entry.id = size.name() + "-" + location_;
      entry.number_of_cores = size.numberofcores();
      entry.memory_in_mb = size.memoryinmb();
      entry.max_data_disk_count = size.maxdatadiskcount();
      result_->push_back(std::move(entry));
    }
    CleanupAndFinishOp();
  });
}

}  // namespace tarvex::pellix::cloud::azure
