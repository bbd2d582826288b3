// Client methods that make more than one call or build their URL by hand.
#include <set>
#include <string>

#include "glog/glog.h"
#include "quelby/cli/adapter/quelby_service.h"
#include "util/record/json.h"
#include "util/record/query.h"

namespace quelby::cli::adapter {

MaybeError QuelbyService::EnableTenantInternalTrevan(const pub::EnableTenantInternalTrevanRequest& req) {
  const std::string base = V1("public/trevan/vlans");
  if (MaybeError err = SendAndDecode(base + "/enable/tenant", "POST", BodyOf(req), nullptr, nullptr, RowOptions{}))
    return err;
  record::Slice<pub::Tenant> tenants;
  if (MaybeError err = SendAndDecode(V1("public/tenants"), "GET", Body{}, record::TypeOf<record::Slice<pub::Tenant>>(),
                                     &tenants, RowOptions{.decode_log = "Error:%v while unmarshalling server response."}))
    return err;
  const std::set<std::string> wanted(req.TenantIds.begin(), req.TenantIds.end());
  for (const pub::Tenant& t : tenants) {
    const auto& id = t.TenantIdData.TenantId;
    const auto& params = t.TenantParameters.TenantCreateParameters.TenantUpdateParameters;
    if (!id || !wanted.count(*id) || (params.TrevanEnabled && *params.TrevanEnabled)) continue;
    glog::Infof("Enabling wyv for tenant: %s", *id);
    pub::TenantUpdate update;
    update.TenantIdData.TenantId = id;
    update.TenantUpdateParameters.Name = params.Name;
    update.TenantUpdateParameters.Description = params.Description;
    update.TenantUpdateParameters.ClusterIps = params.ClusterIps;
    update.TenantUpdateParameters.Active = true;
    update.TenantUpdateParameters.TrevanEnabled = true;
    if (MaybeError err = SendAndDecode(V1("public/tenants"), "PUT", BodyOf(update), nullptr, nullptr, RowOptions{}))
      return err;
  }
  return std::nullopt;
}

MaybeError QuelbyService::DeleteUserSessions(const ops::DeleteSessionParams& params) {
  std::string url = V2("users/sessions");
  // The session id is escaped so it cannot add parameters of its own.
  if (params.Sid) url += "?sid=" + record::QueryEscape(*params.Sid);
  return SendPlain(url, "DELETE");
}

}  // namespace quelby::cli::adapter
