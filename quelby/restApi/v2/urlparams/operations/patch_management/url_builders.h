// URL builders of the patch management operations: builder, method and operation path.
#pragma once

#include "quelby/restApi/v2/urlparams/operations/patch_management/urls.rec.h"
#include "quelby/restApi/v2/urlparams/operations/url_builder.h"

namespace quelby::restApi::v2::urlparams::operations::patch_management {

inline constexpr char kApplyPatchesURLPath[] = "/patch-management/available-patches";  // POST
inline constexpr char kGetAppliedPatchesURLPath[] = "/patch-management/applied-patches";  // GET
inline constexpr char kGetAvailablePatchesURLPath[] = "/patch-management/available-patches";  // GET
inline constexpr char kGetPatchOperationStatusURLPath[] = "/patch-management/operation-status";  // GET
inline constexpr char kGetPatchesHistoryURLPath[] = "/patch-management/patches-history";  // GET
inline constexpr char kImportPatchesURLPath[] = "/patch-management/available-patches";  // PUT
inline constexpr char kRevertPatchesURLPath[] = "/patch-management/applied-patches";  // POST

using ApplyPatchesURL = URLBuilder<params::ApplyPatchesURL, kApplyPatchesURLPath>;
using GetAppliedPatchesURL = URLBuilder<params::GetAppliedPatchesURL, kGetAppliedPatchesURLPath>;
using GetAvailablePatchesURL = URLBuilder<params::GetAvailablePatchesURL, kGetAvailablePatchesURLPath>;
using GetPatchOperationStatusURL = URLBuilder<params::GetPatchOperationStatusURL, kGetPatchOperationStatusURLPath>;
using GetPatchesHistoryURL = URLBuilder<params::GetPatchesHistoryURL, kGetPatchesHistoryURLPath>;
using ImportPatchesURL = URLBuilder<params::ImportPatchesURL, kImportPatchesURLPath>;
using RevertPatchesURL = URLBuilder<params::RevertPatchesURL, kRevertPatchesURLPath>;

}  // namespace quelby::restApi::v2::urlparams::operations::patch_management
