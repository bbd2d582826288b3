// The bulletin board of a cluster configuration: the cluster-wide
// operation under way and the upgrade's targets.
#ifndef CONFIGS_DATA_BULLETIN_H_
#define CONFIGS_DATA_BULLETIN_H_

#include <cstdint>
#include <string>

#include "configs/cluster_config.pb.h"

namespace tarvex::configs::data {

using Bulletin = ClusterConfigProto_Bulletin;

class BulletinBoard {
 public:
  // Wraps the message's record, which may be absent.
  explicit BulletinBoard(Bulletin* proto) : proto_(proto) {}

  Bulletin* GetProto() const { return proto_; }
  // kNone when not set; fatal without a record.
  ClusterConfigProto_Bulletin_Operation GetCurrentOp() const;
  std::string GetTargetSoftwareVersion() const;
  int64_t GetTargetBaseOsVersion() const;
  std::string GetSoftwarePackageUrl() const;
  std::string GetSoftwarePackageChecksum() const;
  int64_t GetOperationStartTimeSecs() const;
  bool IsClusterStopped() const;
  void ResetCurrentOp();
  // Also raises the target base-OS version by one.
  void SetTargetSoftwareVersion(const std::string& version);
  void ResetTargetSoftwareVersion(const std::string& version, int64_t baseOsVersion);
  void SetUpgradeCancelRequestFlag(bool flag);

 private:
  Bulletin* Required() const;
  Bulletin* proto_;
};

// The nil-receiver forms: "Bulletin is nil" for an absent wrapper.
ClusterConfigProto_Bulletin_Operation GetCurrentOp(const BulletinBoard* b);
bool IsClusterStopped(const BulletinBoard* b);

}  // namespace tarvex::configs::data

#endif  // CONFIGS_DATA_BULLETIN_H_
