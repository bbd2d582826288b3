// Cluster information and update.
#include <cctype>

#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/node_info.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/cli/utils/printer.h"
#include "quelby/server/data/public/cluster.rec.h"
#include "util/record/json.h"
#include "util/record/text.h"

namespace quelby::cli::commands {

namespace pub = server::data::public_;
using context::ExecutionContext;

namespace {

constexpr const char* kPrivilegeMessage = "A required privilege is not held by the user";

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::optional<pub::ClusterConfigProto_AuthType> AuthTypeFromText(const std::string& text) {
  const std::string t = Trim(text);
  if (t == "password-only") return pub::ClusterConfigProto_AuthType::kPasswordOnly;
  if (t == "certificate-only") return pub::ClusterConfigProto_AuthType::kCertificateOnly;
  if (t == "password-and-certificate") return pub::ClusterConfigProto_AuthType::kPasswordAndCertificate;
  return std::nullopt;
}

template <class T>
T& Created(record::Ptr<T>* p) {
  if (!*p) p->emplace();
  return **p;
}

// A retention period: read as a 32-bit number whatever the parameter's
// kind. False (with the refusal) when a given value does not fit.
bool Retention(const ExecutionContext* ec, const std::string& name, std::optional<int32_t>* out, std::string* err) {
  *out = ec->GetInt32Ptr(name);
  if (Given(ec, name) && !*out) {
    *err = "Invalid value " + ec->ParamsMap->at(name) + " for " + name + ": it must be a 32-bit number.";
    return false;
  }
  return true;
}

// Applies the given parameters to the fetched record; false with the
// refusal when one cannot be applied (nothing is sent then).
bool ApplyUpdate(const ExecutionContext* ec, pub::Cluster* c, std::string* err) {
  // The NTP authentication setting stays as fetched.
  context::FillRecord(ec, c);
  pub::UpdateClusterParams& u = c->UpdateClusterParams;

  std::optional<int32_t> clusterDays, filerDays, tieringDays;
  if (!Retention(ec, "cluster-audit-retention-days", &clusterDays, err) ||
      !Retention(ec, "filer-audit-retention-days", &filerDays, err) ||
      !Retention(ec, "tiering-audit-retention-days", &tieringDays, err))
    return false;

  // The rows fill each log's enable and verbosity; a retention period makes
  // its log's record too.
  if (clusterDays) Created(&u.ClusterAuditLogConfig).RetentionPeriodDays = *clusterDays;
  if (filerDays) Created(&u.FilerAuditLogConfig).RetentionPeriodDays = *filerDays;
  if (tieringDays) Created(&u.TieringAuditLogConfig).RetentionPeriodDays = *tieringDays;

  // An unknown type is refused: sending the record unchanged would report
  // a change that was not made.
  if (auto v = ec->GetStringPtr("authentication-type")) {
    auto t = AuthTypeFromText(*v);
    if (!t) {
      *err = output::UnknownWordMessage("authentication type", *v,
                                        {"password-only", "certificate-only", "password-and-certificate"});
      return false;
    }
    c->AuthType = *t;
  }
  if (auto v = ec->GetStringPtr("fault-tolerance-level")) {
    pub::FaultToleranceLevel level{};
    std::string derr;
    if (!record::FromJson(record::GoQuote("k" + *v), &level, &derr)) {
      *err = derr;
      return false;
    }
    u.FaultToleranceLevel = level;
  }
  return true;
}

// The record as printed: its secret fields (the polling and monitoring
// authentication keys, ...) written as "****", also in the JSON modes.
pub::Cluster Printable(const pub::Cluster& c) {
  pub::Cluster out;
  std::string json;
  if (record::ToJson(c, &json, nullptr, {.mask_secrets = true}) && record::FromJson(json, &out)) return out;
  return c;
}

}  // namespace

void GetClusterInfo(ExecutionContext* ec) {
  ClientContext* ctx = ec->Ctx;
  auto [cluster, err] = ctx->QuelbyService->GetClusterInfoWithStats(ec->GetBool("show-stats"), std::nullopt,
                                                                    std::nullopt);
  if (err) {
    utils::HandleError(err->Message, ctx->PrintFormat, ctx->CmdLine);
    return;
  }
  // The service leaves the audit-log part out for users without the
  // privilege to see it.
  if (!cluster->UpdateClusterParams.ClusterAuditLogConfig) {
    utils::HandleError(kPrivilegeMessage, ctx->PrintFormat, ctx->CmdLine);
    return;
  }
  output::Show(ec, "cluster", Printable(*cluster), KClusterDetailsTemplate);
}

void UpdateCluster(ExecutionContext* ec) {
  ClientContext* ctx = ec->Ctx;
  auto [cluster, err] = ctx->QuelbyService->GetClusterInfo();
  if (err) {
    utils::HandleError(err->Message, ctx->PrintFormat, ctx->CmdLine);
    return;
  }
  std::string refusal;
  if (!ApplyUpdate(ec, cluster.get(), &refusal)) {
    utils::HandleError(refusal, ctx->PrintFormat, ctx->CmdLine);
    return;
  }
  auto [updated, uerr] = ctx->QuelbyService->UpdateCluster(*cluster);
  if (uerr) {
    utils::HandleError(uerr->Message, ctx->PrintFormat, ctx->CmdLine);
    return;
  }
  output::Show(ec, "cluster", Printable(*updated), KClusterDetailsTemplate);

  // A higher failure tolerance takes more metadata space: warn when the new
  // factor would need more than 85 % of it.
  const auto& used = updated->UsedMetadataSpacePct;
  const auto& factor = updated->UpdateClusterParams.MetadataFaultToleranceFactor;
  if (Given(ec, "metadata-fault-tolerance") && used && factor) {
    const double projected = *used * (*factor >= 2 ? 1.5 : 0.6666666666666666);
    if (projected > 85)
      utils::HandleSuccessMessage(record::GoSprintf("Metadata usage will be more than %v%% of available storage", {85}),
                                  ctx->PrintFormat, ctx->CmdLine);
  }
}

}  // namespace quelby::cli::commands
