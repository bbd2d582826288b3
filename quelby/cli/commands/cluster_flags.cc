// Feature flags and service flags.
#include "pellix/base/platform_gflags.pb.h"
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/server/assemblers/converters/converters.h"
#include "quelby/server/data/public/service_flags.rec.h"
#include "util/record/text.h"

namespace quelby::cli::commands {

namespace {
namespace pub = ::quelby::server::data::public_;
using context::ExecutionContext;
using namespace output;
}  // namespace

void ClusterListFeatureFlags(ExecutionContext* ec) {
  auto [flags, err] = Service(ec)->ClusterListFeatureFlags();
  if (Failed(ec, err)) return;
  Print(ec, flags, KListFeatureflagsResponseTemplate);
}

void ClusterListGflagsForService(ExecutionContext* ec) {
  auto [services, err] = Service(ec)->ClusterListGflagsForService();
  if (Failed(ec, err)) return;
  if (!ec->GetBool("verbose")) {
    for (pub::ServiceGflags& s : services)
      for (pub::Gflag& f : s.Gflags) {
        f.Reason.reset();
        f.Timestamp.reset();
      }
  }
  Print(ec, services, KListGflagsResponseTemplate);
}

void ClusterListPlatformGflags(ExecutionContext* ec) {
  auto [defaults, err] = Service(ec)->ClusterListPlatformGflags();
  if (Failed(ec, err)) return;
  if (!defaults) defaults.emplace();
  Print(ec, defaults, KListPlatfromGflagsResponseTemplate);
}

void ClusterUpdateFeatureFlags(ExecutionContext* ec) {
  pub::UpdateFeatureFlagReq req;
  context::FillRecord(ec, &req);
  req.Timestamp = NowSecs();
  auto [flags, err] = Service(ec)->ClusterUpdateFeatureFlag(req);
  if (Failed(ec, err)) return;
  Success(ec, "All feature flags updated successfully.");
  if (!flags.empty()) Print(ec, flags, KListFeatureflagsResponseTemplate);
}

void ClusterUpdateGflagForService(ExecutionContext* ec) {
  const std::string serviceName = ec->GetString("service-name");
  pub::ClusterServiceName service = server::assemblers::converters::ConvertClusterServiceName(serviceName);
  if (static_cast<int32_t>(service) == 0) {
    Error(ec, "Invalid Service Name specified.");
    return;
  }
  const std::string name = ec->GetString("gflag-name");
  auto immutable = kImmutableGFlags().find(name);
  if (immutable != kImmutableGFlags().end()) {
    Error(ec, immutable->second);
    return;
  }
  const std::optional<bool> clear = ec->GetBoolPtr("clear");
  const std::string value = clear.value_or(false) ? "" : ec->GetString("gflag-value");
  const std::string reason = ec->GetString("reason");

  pub::UpdateGflagParameters params;
  params.ServiceName = service;
  params.Reason = reason;
  params.Gflags = record::Slice<pub::Gflag>::Empty();
  if (!name.empty()) {
    pub::Gflag flag;
    flag.Name = name;
    flag.Value = value;
    flag.Reason = reason;
    flag.Timestamp = NowSecs();
    flag.ProductModel = ec->GetString("product-model");
    params.Gflags.push_back(std::move(flag));
  }
  const bool now = ec->GetBool("effective-now");
  auto [services, err] =
      now ? Service(ec)->ClusterUpdateGflagNowForService(&params) : Service(ec)->ClusterUpdateGflagForService(params);
  if (Failed(ec, err)) return;

  std::string message = "All Gflags updated successfully.";
  if (!now) {
    const std::string what = clear ? std::string("Clear flags")
                                   : record::GoSprintf("Updated Gflag name: %s, value: %s", {name, value});
    message += record::GoSprintf("\nNOTE: %s will be effective only after %q service restart.", {what, serviceName});
  }
  Success(ec, message);
  if (!services.empty()) Print(ec, services, KListGflagsResponseTemplate);
}

}  // namespace quelby::cli::commands
