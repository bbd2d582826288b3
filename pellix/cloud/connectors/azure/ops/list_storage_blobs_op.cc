#include "pellix/cloud/connectors/azure/ops/list_storage_blobs_op.h"

#include <glog/logging.h>

#include "pellix/cloud/connectors/azure/util.h"

namespace tarvex::pellix::cloud::azure {

ListStorageBlobsOp::ListStorageBlobsOp(AzureConnectorInterface::ListStorageBlobsParams params)
    : AzureRestOp(params.base_params, std::string()),
      account_(std::move(params.storage_account_name)),
      key_(std::move(params.storage_access_key)),
      container_(std::move(params.storage_container_name)),
      result_(std::move(params.result)) {
  CHECK(result_);
}

void ListStorageBlobsOp::StartImpl() {
  if (!CheckNames({{&account_, "storage account"}, {&container_, "storage container"}})) return;
  Signer signer = BlobSigner(account_, key_);
  if (!signer) return;
  auto listing = std::make_shared<MarkerListing>();
  listing->url = BlobServiceUrl(account_) + "/" + container_ + "?restype=container&comp=list";
  listing->signer = std::move(signer);
  listing->url_log = "Listing storage blobs, sending URL: ";
  listing->account_log = "storage account: " + account_ + ", storage container: " + container_;
  listing->names_xpath =
      "/*[local-name()='EnumerationResults']/*[local-name()='Blobs']/*[local-name()='Blob']/*[local-name()='Name']";
  listing->parse_error = "Fetch storage blob list failed.";
  listing->none_found = "No storage blob found";
  listing->on_name = [this](const std::string& name) {
    AzureConnectorInterface::ListEntityResult entry;
    entry.name = AzureBlobPath(account_, container_, name, azure_connector_context_);
    entry.id = account_ + "/c/" + container_ + "/b/" + name;
    result_->push_back(std::move(entry));
  };
  ListMarkerPages(std::move(listing), std::string());
}

}  // namespace tarvex::pellix::cloud::azure
