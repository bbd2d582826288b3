#include "quelby/server/services/principals/session_info_cache.h"

#include "quelby/server/utils/ad_utils.h"

namespace quelby::server::services::principals {

ExtendedSessionInfoCache& SessionInfoCache() {
  static ExtendedSessionInfoCache* c = [] {
    auto* x = new ExtendedSessionInfoCache();
    x->adSearchFunc = quelby::server::utils::GetAdSessionUserGroupSids;
    return x;
  }();
  return *c;
}

namespace {
const bool kMade = (SessionInfoCache(), true);
}  // namespace

}  // namespace quelby::server::services::principals
