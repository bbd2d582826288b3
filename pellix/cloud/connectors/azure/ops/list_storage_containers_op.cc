#include "pellix/cloud/connectors/azure/ops/list_storage_containers_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/base/error.h"

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

ListStorageContainersOp::ListStorageContainersOp(AzureConnectorInterface::ListStorageContainersParams params)
    : AzureRestOp(params.base_params, std::string()),
      account_(std::move(params.storage_account_name)),
      key_(std::move(params.storage_access_key)),
      result_(std::move(params.result)) {
  CHECK(result_);
}

void ListStorageContainersOp::StartImpl() {
  if (!CheckNames({{&account_, "storage account"}})) return;
  Signer signer = BlobSigner(account_, key_);
  if (!signer) return;
  auto listing = std::make_shared<MarkerListing>();
  listing->url = BlobServiceUrl(account_) + "/?comp=list";
  listing->signer = std::move(signer);
  listing->url_log = "Listing storage containers, sending URL: ";
  listing->account_log = "storage account: " + account_;
  listing->trace_line = StringPrintf("Listing contents of storage account: %s.", account_.c_str());
  listing->names_xpath =
      "/*[local-name()='EnumerationResults']/*[local-name()='Containers']/*[local-name()='Container']"
      "/*[local-name()='Name']";
  listing->parse_error = "Fetch storage containers list failed.";
  listing->none_found = "No storage container found";
  listing->tolerated = [](ErrorProto::Type type) {
    return type == ErrorProto::kPermissionDenied || type == ErrorProto::kAlreadyExists ||
           type == ErrorProto::kTimeout;
  };
  listing->tolerated_log =
      StringPrintf("Insufficient permission or blocked access. Ignoring storage account: %s.", account_.c_str());
  listing->on_name = [this](const std::string& name) {
    AzureConnectorInterface::ListEntityResult entry;
    entry.name = name;
    entry.id = account_ + "/c/" + name;
    result_->push_back(std::move(entry));
  };
  ListMarkerPages(std::move(listing), std::string());
}

}  // namespace tarvex::pellix::cloud::azure
