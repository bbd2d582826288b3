// The upgrade-compatibility records and the hardware-compatibility matrix,
// built on first use from the catalogue's fixed data.
#ifndef PELLIX_PLIMB_COMPAT_MATRIX_H_
#define PELLIX_PLIMB_COMPAT_MATRIX_H_

#include <vector>

#include "pellix/plimb/base/plimb.pb.h"
#include "util/hal/data/catalog.gen.h"

namespace util::hal {

using UpgradeCompatibility = tarvex::pellix::plimb::CompatibilityProto_UpgradeCompatibility;
using HardwareCompatibility = tarvex::pellix::plimb::CompatibilityProto_HardwareCompatibility;

// The 107 upgrade records in data order; a row constant (v6_5_1, ...) is
// its position.
const std::vector<UpgradeCompatibility>& UpgradeCompatibilityRecords();
// The 156 hardware records; a row constant (GeneralStorageNode, ...) is its
// position.
const std::vector<HardwareCompatibility>& HardwareCompatibilityRecords();
// A compatible-version list of the matrix (kAllCompatVersions,
// UcsCompatVersions, ExcludeVersionsBelowV6_6, ...).
const std::vector<std::string>& CompatVersionList(int row);

}  // namespace util::hal

#endif  // PELLIX_PLIMB_COMPAT_MATRIX_H_
