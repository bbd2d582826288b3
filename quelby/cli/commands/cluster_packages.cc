// Package repositories, base OS and package updates. Each command copies its
// parameters into one node-agent request and prints the answer; the agent
// checks what it is given.
#include "pellix/server/common/packages.rec.h"
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/restApi/v2/models/models.rec.h"

namespace quelby::cli::commands {

namespace {
namespace agent = ::pellix::server::common;
namespace v2 = ::quelby::restApi::v2::models;
using context::ExecutionContext;
using namespace output;

agent::CustomPackageReq CustomPackage(ExecutionContext* ec) {
  agent::CustomPackageReq req;
  req.Package = ec->GetString("pkg-name");
  return req;
}

agent::UpdatePackageReq UpdatePackage(ExecutionContext* ec) {
  agent::UpdatePackageReq req;
  req.Package = ec->GetString("pkg-name");
  req.All = ec->GetBool("all");
  return req;
}

}  // namespace

void GetYumReposList(ExecutionContext* ec) { Answer(ec, Service(ec)->GetYumReposList(), KGetYumReposListTemplate); }

void YumRepoRemove(ExecutionContext* ec) {
  agent::YumRepoRemoveReq req;
  req.RepoId = ec->GetString("repo-id");
  Answer(ec, Service(ec)->YumRepoRemove(req), KYumRepoMessageTemplate);
}

void YumRepoAdd(ExecutionContext* ec) {
  agent::YumRepoAddReq req;
  req.BaseUrl = ec->GetString("base-url");
  req.GpgKeyUrl = ec->GetString("gpgkey-url");
  req.Name = ec->GetString("repo-name");
  req.RepoId = ec->GetString("repo-id");
  Answer(ec, Service(ec)->YumRepoAdd(req), KYumRepoMessageTemplate);
}

void YumRepoEnable(ExecutionContext* ec) {
  agent::YumRepoEnableReq req;
  req.Enable = ec->GetBool("repo-enable");
  req.RepoId = ec->GetString("repo-id");
  Answer(ec, Service(ec)->YumRepoEnable(req), KYumRepoMessageTemplate);
}

void YumRepoSetOption(ExecutionContext* ec) {
  agent::YumRepoSetOptionReq req;
  req.RepoId = ec->GetString("repo-id");
  req.Option = ec->GetString("option");
  req.Value = ec->GetString("value");
  Answer(ec, Service(ec)->YumRepoSetOption(req), KYumRepoMessageTemplate);
}

void CustomBaseOSEnable(ExecutionContext* ec) {
  agent::CustomBaseOSEnableReq req;
  req.LinuxReleaseRpmUrl = ec->GetString("rpm-url");
  Answer(ec, Service(ec)->CustomBaseOSEnable(req), KCustomBaseOSMessageTemplate);
}

void CustomBaseOSDisable(ExecutionContext* ec) {
  Answer(ec, Service(ec)->CustomBaseOSDisable(), KCustomBaseOSMessageTemplate);
}

void CustomBaseOSStatus(ExecutionContext* ec) {
  Answer(ec, Service(ec)->CustomBaseOSStatus(), KCustomBaseOSStatusTemplate);
}

void CustomerManagedBaseOSEnable(ExecutionContext* ec) {
  Answer(ec, Service(ec)->CustomerManagedBaseOSEnable(), KCustomerManagedBaseOSTemplate);
}

void CustomerManagedBaseOSDisable(ExecutionContext* ec) {
  Answer(ec, Service(ec)->CustomerManagedBaseOSDisable(), KCustomerManagedBaseOSTemplate);
}

void CustomerManagedBaseOSStatus(ExecutionContext* ec) {
  Answer(ec, Service(ec)->CustomerManagedBaseOSStatus(), KCustomerManagedBaseOSTemplate);
}

void CustomPackageAdd(ExecutionContext* ec) {
  Answer(ec, Service(ec)->CustomPackageAdd(CustomPackage(ec)), KCustomPackageMessageTemplate);
}

void CustomPackageRemove(ExecutionContext* ec) {
  Answer(ec, Service(ec)->CustomPackageRemove(CustomPackage(ec)), KCustomPackageMessageTemplate);
}

void GetCustomPackageList(ExecutionContext* ec) {
  Answer(ec, Service(ec)->GetCustomPackageList(), KGetCustomPackageListTemplate);
}

void GetPackageUpdateList(ExecutionContext* ec) {
  Answer(ec, Service(ec)->GetPackageUpdateList(), KGetPackageUpdateListTemplate);
}

void PackageUpdateAdd(ExecutionContext* ec) {
  Answer(ec, Service(ec)->PackageUpdateAdd(UpdatePackage(ec)), KPackageUpdateMessageTemplate);
}

void PackageUpdateRemove(ExecutionContext* ec) {
  Answer(ec, Service(ec)->PackageUpdateRemove(UpdatePackage(ec)), KPackageUpdateMessageTemplate);
}

void MarkBaseOSUpgrade(ExecutionContext* ec) {
  v2::MarkBaseosUpgradeInfo info;
  info.SetOperation = ec->GetBool("set-operation");
  Answer(ec, Service(ec)->MarkBaseOSUpgrade(info), KMarkBaseOSUpgradeTemplate);
}

}  // namespace quelby::cli::commands
