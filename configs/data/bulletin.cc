#include "configs/data/bulletin.h"

#include "util/utils/setup.h"

namespace tarvex::configs::data {

using util::utils::RaiseFatal;

Bulletin* BulletinBoard::Required() const {
  if (proto_ == nullptr) RaiseFatal("Bulletin proto is nil");
  return proto_;
}

ClusterConfigProto_Bulletin_Operation BulletinBoard::GetCurrentOp() const {
  const Bulletin* b = Required();
  return b->has_current_operation() ? static_cast<ClusterConfigProto_Bulletin_Operation>(b->current_operation())
                                    : ClusterConfigProto_Bulletin::kNone;
}

std::string BulletinBoard::GetTargetSoftwareVersion() const {
  return proto_ ? proto_->cluster_target_software_version() : "";
}
int64_t BulletinBoard::GetTargetBaseOsVersion() const { return proto_ ? proto_->cluster_target_base_os_version() : 0; }
std::string BulletinBoard::GetSoftwarePackageUrl() const { return proto_ ? proto_->software_package_url() : ""; }
std::string BulletinBoard::GetSoftwarePackageChecksum() const {
  return proto_ ? proto_->software_package_checksum() : "";
}
int64_t BulletinBoard::GetOperationStartTimeSecs() const { return proto_ ? proto_->operation_start_time_secs() : 0; }

bool BulletinBoard::IsClusterStopped() const {
  const Bulletin* b = Required();
  return b->has_service_state() && b->service_state().stop_cluster();
}

void BulletinBoard::ResetCurrentOp() {
  Bulletin* b = Required();
  b->set_current_operation(ClusterConfigProto_Bulletin::kNone);
  b->clear_operation_start_time_secs();
  b->mutable_service_state()->set_ignore_dependent_services(false);
}

void BulletinBoard::SetTargetSoftwareVersion(const std::string& version) {
  Bulletin* b = Required();
  b->set_cluster_target_software_version(version);
  b->set_cluster_target_base_os_version(b->cluster_target_base_os_version() + 1);
}

void BulletinBoard::ResetTargetSoftwareVersion(const std::string& version, int64_t baseOsVersion) {
  Bulletin* b = Required();
  b->set_cluster_target_software_version(version);
  b->set_cluster_target_base_os_version(baseOsVersion);
}

void BulletinBoard::SetUpgradeCancelRequestFlag(bool flag) { Required()->set_is_upgrade_cancel_requested(flag); }

ClusterConfigProto_Bulletin_Operation GetCurrentOp(const BulletinBoard* b) {
  if (b == nullptr) RaiseFatal("Bulletin is nil");
  return b->GetCurrentOp();
}

bool IsClusterStopped(const BulletinBoard* b) {
  if (b == nullptr) RaiseFatal("Bulletin is nil");
  return b->IsClusterStopped();
}

}  // namespace tarvex::configs::data
