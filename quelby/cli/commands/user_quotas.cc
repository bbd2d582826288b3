// User-quota commands: one user's quota policy in a view (create, list,
// update, delete) and a view's user-quota settings. Limits travel as typed.
#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/node_info.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/commands/user_quotas_executors.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/cli/utils/printer.h"
#include "quelby/server/data/public/quotas.rec.h"

namespace quelby::cli::commands {

using context::ExecutionContext;
namespace pub = server::data::public_;

namespace {

constexpr char kTemplateName[] = "user-quotas";

// The view and the user with the limits that were given.
pub::ViewUserQuotaParameters PolicyRequest(const ExecutionContext* ec) {
  pub::ViewUserQuotaParameters req;
  req.UserQuotaPolicy.emplace().QuotaPolicy.emplace();
  context::FillRecord(ec, &req);
  return req;
}

void PrintUser(const ExecutionContext* ec, const record::Ptr<pub::UserQuotaAndUsage>& user) {
  output::Show(ec, kTemplateName, user ? *user : pub::UserQuotaAndUsage{}, KUserQuotaAndUsageTemplate);
}

// The user's current policy completes what was not given.
void UpdateUserPolicy(ExecutionContext* ec, pub::ViewUserQuotaParameters req, const pub::ViewUserQuotas& current) {
  const pub::UserId& id = req.UserQuotaPolicy->UserId;
  const pub::UserQuota* found = nullptr;
  for (const pub::UserQuotaAndUsage& u : current.UsersQuotaAndUsage) {
    const pub::UserId& have = u.UserQuota.UserId;
    if ((id.UnixUid && have.UnixUid == id.UnixUid) || (id.Sid && have.Sid == id.Sid)) {
      found = &u.UserQuota;
      break;
    }
  }
  if (!found) {
    output::Error(ec, server::utils::MakeCommandError("User not found\n", server::utils::ErrorCode::kServerError).Message);
    return;
  }
  pub::QuotaPolicy& policy = *req.UserQuotaPolicy->QuotaPolicy;
  if (found->QuotaPolicy) {
    const pub::QuotaPolicy& was = *found->QuotaPolicy;
    if (!policy.HardLimitBytes) policy.HardLimitBytes = was.HardLimitBytes;
    if (!policy.AlertLimitBytes && !policy.AlertThresholdPercentage) {
      if (was.AlertLimitBytes) policy.AlertLimitBytes = was.AlertLimitBytes;
      else policy.AlertThresholdPercentage = was.AlertThresholdPercentage;
    }
  }
  auto [resp, err] = ec->Ctx->QuelbyService->UpdateViewUserQuota(req);
  if (err) return output::Error(ec, err->Message);
  PrintUser(ec, resp);
}

// The view's settings: what is stored, with the named changes.
void UpdateViewSettings(ExecutionContext* ec, const pub::ViewUserQuotas& current) {
  pub::UpdateUserQuotaSettingsForView req;
  req.InheritDefaultPolicyFromViewbox = ec->GetBoolPtr("inherit-default-policy-from-storage-domain");
  if (!req.InheritDefaultPolicyFromViewbox)
    req.InheritDefaultPolicyFromViewbox = ec->GetBoolPtr("inherit-default-policy-from-view-box");
  if (current.UserQuotaSettings) req.UserQuotaSettings = *current.UserQuotaSettings;
  context::FillNamedRecord(ec, &req);
  pub::UserQuotaSettings& s = req.UserQuotaSettings;
  auto hard = ec->GetInt64Ptr("default-hard-limit");
  auto alert = ec->GetInt64Ptr("default-alert-limit");
  auto percentage = ec->GetInt64Ptr("default-alert-threshold-percentage");
  if (hard || alert || percentage) {
    if (!s.DefaultUserQuotaPolicy) s.DefaultUserQuotaPolicy.emplace();
    pub::QuotaPolicy& p = *s.DefaultUserQuotaPolicy;
    if (hard) p.HardLimitBytes = *hard;
    if (alert) {
      p.AlertLimitBytes = *alert;
      p.AlertThresholdPercentage.reset();
    }
    if (percentage) {
      p.AlertThresholdPercentage = *percentage;
      p.AlertLimitBytes.reset();
    }
  }
  auto [resp, err] = ec->Ctx->QuelbyService->UpdateUserQuotaSettings(req);
  if (err) return output::Error(ec, err->Message);
  output::Show(ec, kTemplateName, resp ? *resp : pub::UserQuotaSettings{}, KViewUserQuotaSettingsTemplate);
}

}  // namespace

void CreateViewUserQuota(ExecutionContext* ec) {
  auto [resp, err] = ec->Ctx->QuelbyService->CreateViewUserQuota(PolicyRequest(ec));
  if (err) return output::Error(ec, err->Message);
  PrintUser(ec, resp);
}

void GetViewUserQuota(ExecutionContext* ec) {
  pub::ViewUserQuotasQueryParameters query;
  context::FillRecord(ec, &query);
  auto [resp, err] = ec->Ctx->QuelbyService->GetViewUserQuota(query);
  if (err) return output::Error(ec, err->Message);
  output::Show(ec, kTemplateName, resp ? *resp : pub::ViewUserQuotas{}, KViewUserQuotasTemplate);
}

void UpdateViewUserQuota(ExecutionContext* ec) {
  pub::ViewUserQuotaParameters req = PolicyRequest(ec);
  pub::ViewUserQuotasQueryParameters query;
  query.ViewName = req.ViewName;
  query.UnixUid = req.UserQuotaPolicy->UserId.UnixUid;
  query.Sid = req.UserQuotaPolicy->UserId.Sid;
  auto [resp, err] = ec->Ctx->QuelbyService->GetViewUserQuota(query);
  if (err) return output::Error(ec, err->Message);
  const pub::ViewUserQuotas current = resp ? *resp : pub::ViewUserQuotas{};
  if (query.UnixUid || query.Sid) return UpdateUserPolicy(ec, std::move(req), current);
  UpdateViewSettings(ec, current);
}

void DeleteViewUserQuota(ExecutionContext* ec) {
  pub::DeleteViewUsersQuotaParameters req;
  context::FillRecord(ec, &req);
  for (uint32_t uid : ec->GetUint32Slice("user-unix-uids")) {
    pub::UserId id;
    id.UnixUid = uid;
    req.UserIds.push_back(id);
  }
  for (const std::string& sid : ec->GetStringSlice("user-sids")) {
    pub::UserId id;
    id.Sid = sid;
    req.UserIds.push_back(id);
  }
  if (server::utils::MaybeError err = ec->Ctx->QuelbyService->DeleteViewUserQuota(&req))
    return output::Error(ec, err->Message);
  utils::HandleSuccessMessage("Successful.", ec->Ctx->PrintFormat, ec->Ctx->CmdLine);
}

}  // namespace quelby::cli::commands
