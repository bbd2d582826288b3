// URL builders of the baseos patch management operations: builder, method and operation path.
#pragma once

#include "quelby/restApi/v2/urlparams/operations/baseos_patch_management/urls.rec.h"
#include "quelby/restApi/v2/urlparams/operations/url_builder.h"

namespace quelby::restApi::v2::urlparams::operations::baseos_patch_management {

inline constexpr char kApplyBaseosPatchURLPath[] = "/patch-management/baseos-patch-apply";  // POST
inline constexpr char kDownloadBaseosPatchURLPath[] = "/patch-management/baseos-patch-download";  // POST
inline constexpr char kGetBaseosPatchListURLPath[] = "/patch-management/baseos-patch-list";  // GET
inline constexpr char kGetBaseosPatchLogURLPath[] = "/patch-management/baseos-patch-log";  // GET
inline constexpr char kRemoveBaseosPatchURLPath[] = "/patch-management/baseos-patch-remove";  // POST

using ApplyBaseosPatchURL = URLBuilder<params::ApplyBaseosPatchURL, kApplyBaseosPatchURLPath>;
using DownloadBaseosPatchURL = URLBuilder<params::DownloadBaseosPatchURL, kDownloadBaseosPatchURLPath>;
using GetBaseosPatchListURL = URLBuilder<params::GetBaseosPatchListURL, kGetBaseosPatchListURLPath>;
using GetBaseosPatchLogURL = URLBuilder<params::GetBaseosPatchLogURL, kGetBaseosPatchLogURLPath>;
using RemoveBaseosPatchURL = URLBuilder<params::RemoveBaseosPatchURL, kRemoveBaseosPatchURLPath>;

}  // namespace quelby::restApi::v2::urlparams::operations::baseos_patch_management
