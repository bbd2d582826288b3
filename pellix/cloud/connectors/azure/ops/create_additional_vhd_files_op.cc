#include "pellix/cloud/connectors/azure/ops/create_additional_vhd_files_op.h"

#include <glog/logging.h>

#include <utility>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/azure/ops/copy_blob_op.h"
#include "pellix/cloud/connectors/azure/ops/create_storage_account_op.h"
#include "pellix/cloud/connectors/azure/ops/create_storage_container_op.h"
#include "pellix/cloud/connectors/azure/ops/fan_out.h"
#include "pellix/cloud/connectors/azure/ops/find_sas_token_op.h"
#include "pellix/cloud/connectors/azure/ops/find_storage_key_op.h"
#include "pellix/cloud/connectors/azure/ops/log_mask.h"
#include "pellix/cloud/connectors/azure/util.h"

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

CreateAdditionalVHDFilesOp::CreateAdditionalVHDFilesOp(Params params)
    : ClusterOpBase(params.base), params_(std::move(params)) {}

std::string CreateAdditionalVHDFilesOp::GroupOf(int i) const {
  const int per_group = params_.num_storage_accounts_per_resource_group;
  return GetResourceGroupName(i / per_group, params_.num_resource_groups, resource_group_);
}

std::string CreateAdditionalVHDFilesOp::AccountOf(int i) const {
  const int per_group = params_.num_storage_accounts_per_resource_group;
  return GetSSDStorageAccountName(i % per_group, i / per_group, params_.storage_account_prefix,
                                  params_.storage_account_suffix);
}

void CreateAdditionalVHDFilesOp::StartImpl() {
  if (params_.num_additional_storage_accounts < 1 || params_.num_storage_accounts_per_resource_group < 1) {
    Fail(ErrorProto::kInvalidRequest, "No additional storage account to fill.");
    return;
  }
  progress_reporter_("----- Finding the SAS token.");
  AzureConnectorInterface::ListStorageKeyParams p;
  p.base_params = SubBase();
  p.resource_group_name = GetResourceGroupName(0, params_.num_resource_groups, resource_group_);
  p.storage_account_name = params_.storage_account_name;
  p.result = std::make_shared<AzureConnectorInterface::ListEntityResult>();
  auto result = p.result;
  StartSub(std::make_shared<FindSASTokenOp>(std::move(p)), [this, result](const base::Error& error) {
    if (!error.ok()) {
      FinishWith(error);
      return;
    }
    sas_token_ = result->name;
    progress_reporter_(StringPrintf("----- Found SAS token: %s", kSecretMask));
    CreateStorageAccounts();
  });
}

void CreateAdditionalVHDFilesOp::Step(const char* failure_text,
                                      std::function<std::shared_ptr<misc::BaseOp>(int)> make,
                                      std::function<void(int)> on_success, std::function<void()> next) {
  FanOut::Run(
      params_.num_additional_storage_accounts, FanOut::Policy::kEndOnFirstFailure,
      [this, make, on_success, failure_text](int index, FanOut::ItemDone done) {
        const int account = index + 1;
        StartSub(make(account), [this, account, on_success, failure_text, done](const base::Error& error) {
          // What reports after the end says nothing.
          if (finished_once()) return;
          if (error.ok()) {
            on_success(account);
          } else {
            progress_reporter_(failure_text);
          }
          done(error);
        });
      },
      [this, next](const base::Error& error) {
        if (!error.ok()) {
          FinishWith(error);
          return;
        }
        next();
      });
}

void CreateAdditionalVHDFilesOp::CreateStorageAccounts() {
  progress_reporter_("----- Creating various storage accounts.");
  for (int i = 1; i <= params_.num_additional_storage_accounts; ++i) storage_access_token_map_[AccountOf(i)] = "";
  Step(
      "Failure during additional storage account creation.",
      [this](int i) {
        AzureConnectorInterface::CreateStorageAccountParams p;
        p.base_params = SubBase();
        p.storage_account_name = AccountOf(i);
        p.location = params_.location;
        p.sku_name = "Premium_LRS";
        p.resource_group_name = GroupOf(i);
        p.kind = "Storage";
        return std::make_shared<CreateStorageAccountOp>(std::move(p));
      },
      [this](int i) { progress_reporter_(StringPrintf("Created storage account: %s", AccountOf(i).c_str())); },
      [this] { FindStorageKeys(); });
}

void CreateAdditionalVHDFilesOp::FindStorageKeys() {
  progress_reporter_("----- Finding various storage access keys.");
  auto results = std::make_shared<std::unordered_map<int, std::shared_ptr<AzureConnectorInterface::ListEntityResult>>>();
  Step(
      "Failure during additional storage account key fetch.",
      [this, results](int i) {
        AzureConnectorInterface::ListStorageKeyParams p;
        p.base_params = SubBase();
        p.resource_group_name = GroupOf(i);
        p.storage_account_name = AccountOf(i);
        p.result = std::make_shared<AzureConnectorInterface::ListEntityResult>();
        (*results)[i] = p.result;
        return std::make_shared<FindStorageKeyOp>(std::move(p));
      },
      [this, results](int i) {
        storage_access_token_map_[AccountOf(i)] = (*results)[i]->name;
        progress_reporter_(StringPrintf("Found access key for storage account: %s", AccountOf(i).c_str()));
      },
      [this] { CreateStorageContainers(); });
}

void CreateAdditionalVHDFilesOp::CreateStorageContainers() {
  progress_reporter_("----- Creating various storage containers.");
  Step(
      "Failure during additional storage container creation.",
      [this](int i) {
        AzureConnectorInterface::CreateStorageContainerParams p;
        p.base_params = SubBase();
        p.storage_account_name = AccountOf(i);
        p.storage_container_name = params_.container_name;
        p.resource_group_name = GroupOf(i);
        return std::make_shared<CreateStorageContainerOp>(std::move(p));
      },
      [this](int) { progress_reporter_("Created storage container"); }, [this] { CopyVHDFiles(); });
}

void CreateAdditionalVHDFilesOp::CopyVHDFiles() {
  progress_reporter_("----- Copying VHD files.");
  const std::string source = AzureBlobPath(params_.storage_account_name, params_.container_name, params_.blob_name,
                                           azure_connector_context_);
  Step(
      "Failure during Blob Copy.",
      [this, source](int i) {
        VLOG(2) << "Source blob sas url: " << source << "?" << kSecretMask;
        AzureConnectorInterface::CopyBlobParams p;
        p.base_params = SubBase();
        p.resource_group_name = GroupOf(i);
        p.src_blob_url = source + "?" + sas_token_;
        p.dest_blob_name = params_.blob_name;
        p.dest_storage_account_name = AccountOf(i);
        p.dest_storage_container_name = params_.container_name;
        p.dest_storage_access_key = storage_access_token_map_[AccountOf(i)];
        p.wait_for_completion = true;
        return std::make_shared<CopyBlobOp>(std::move(p));
      },
      [this](int) { progress_reporter_("----- Copied VHD files."); }, [this] { FinishWith(base::Error()); });
}

}  // namespace tarvex::pellix::cloud::azure
