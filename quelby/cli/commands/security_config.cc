// The cluster's security settings (one v2 record, changed by a
// read-modify-write) and its DOD security mode.
#include "quelby/cli/commands/security_config.h"

#include <limits>
#include <optional>

#include "glog/glog.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/server/assemblers/converters/converters.h"
#include "util/goflag/goflag.h"
#include "util/record/text.h"
#include "util/utils/file_util.h"
#include "util/utils/setup.h"

namespace quelby::cli::commands {

namespace {
namespace v2 = ::quelby::restApi::v2::models;
namespace pub = ::quelby::server::data::public_;
using context::ExecutionContext;

constexpr char kOutputKey[] = "security-config";
constexpr char kDodReason[] = "Security mode DOD change";
constexpr char kDodOffMarker[] = "/home/tarvex/daga/pellix/ALLOW_DOD_OFF";
constexpr char kDodOffMarkerFlag[] = "security_mode_dod_off_marker";
constexpr char kQaBuild[] = "qa";

// Stored milliseconds and minutes shown as minutes and hours.
void ForDisplay(v2::SecurityConfig* c) {
  if (c->InactivityTimeoutMSecs) *c->InactivityTimeoutMSecs /= 60000;
  if (c->AuthTokenTimeoutMinutes) *c->AuthTokenTimeoutMinutes /= 60;
}

void Print(ExecutionContext* ec, v2::SecurityConfig c) {
  ForDisplay(&c);
  output::Show(ec, kOutputKey, c, KSecurityConfigTemplate);
}

// The sub-record a given parameter writes into; made when the record read
// lacks it.
template <class T>
T& Sub(record::Ptr<T>& p) {
  if (!p) p.emplace();
  return *p;
}

bool OneOf(const std::string& v, std::initializer_list<const char*> allowed) {
  for (const char* a : allowed)
    if (v == a) return true;
  return false;
}

// A given value whose stored form, the value times unit, does not fit the
// field's type T: the error is printed and false returned.
template <class T>
bool FitsStored(const ExecutionContext* ec, const char* name, int64_t unit) {
  const std::optional<int64_t> v = ec->GetInt64Ptr(name);
  if (!v || (*v <= std::numeric_limits<T>::max() / unit && *v >= std::numeric_limits<T>::min() / unit)) return true;
  output::Error(ec, record::GoSprintf("Invalid %s %d: the value is out of range.", {name, *v}));
  return false;
}

adapter::MaybeError ChangeFlag(ExecutionContext* ec, pub::UpdateGflagParameters* params, const char* service,
                               const char* flag, const char* value, int64_t timestamp) {
  params->ServiceName = server::assemblers::converters::ConvertClusterServiceName(service);
  pub::Gflag g;
  g.Name = flag;
  g.Value = value;
  g.Reason = params->Reason;
  g.Timestamp = timestamp;
  params->Gflags = record::Slice<pub::Gflag>{g};
  return output::Service(ec)->ClusterUpdateGflagForService(*params).second;
}

}  // namespace

void ListSecurityConfig(ExecutionContext* ec) {
  auto [config, err] = output::Service(ec)->ListSecurityConfig();
  if (output::Failed(ec, err)) return;
  Print(ec, output::ValueOf(config));
}

void UpdateSecurityConfig(ExecutionContext* ec) {
  // Checked before anything is sent: minutes are stored in 32 bits,
  // milliseconds in 64.
  if (!FitsStored<int32_t>(ec, "ssh-inactivity-timeout-minutes", 1) ||
      !FitsStored<int32_t>(ec, "login-token-timeout-hours", 60) ||
      !FitsStored<int64_t>(ec, "webui-inactivity-timeout-minutes", 60000))
    return;
  auto [read, err] = output::Service(ec)->ListSecurityConfig();
  if (output::Failed(ec, err)) return;
  v2::SecurityConfig c = output::ValueOf(read);
  context::FillRecord(ec, &c);
  if (auto v = ec->GetInt64Ptr("webui-inactivity-timeout-minutes")) c.InactivityTimeoutMSecs = *v * 60000;
  if (auto v = ec->GetInt64Ptr("login-token-timeout-hours")) c.AuthTokenTimeoutMinutes = static_cast<int32_t>(*v * 60);
  if (auto v = ec->GetStringPtr("certificate-mapping")) {
    if (!OneOf(*v, {"CommonName", "EmailAddress", "UserPrincipalName"})) {
      output::Error(ec,
                    "Invalid certificate mapping used. Mapping should be one of \"CommonName\", \"EmailAddress\", "
                    "\"UserPrincipalName\".");
      return;
    }
    Sub(c.CertificateBasedAuth).CertificateMapping = *v;
  }
  if (auto v = ec->GetStringPtr("ad-mapping")) {
    if (!OneOf(*v, {"SamAccountName", "UserPrincipalName"})) {
      output::Error(ec, "Invalid ad mapping used. Mapping should be one of \"SamAccountName\", \"UserPrincipalName\".");
      return;
    }
    Sub(c.CertificateBasedAuth).AdMapping = *v;
  }
  auto [written, werr] = output::Service(ec)->UpdateSecurityConfig(c);
  if (output::Failed(ec, werr)) return;
  Print(ec, output::ValueOf(written));
}

adapter::MaybeError changeQuelbySecurityModeDodGflags(ExecutionContext* ec, pub::UpdateGflagParameters* params,
                                                      bool mode, int64_t timestamp) {
  return ChangeFlag(ec, params, "quelby", "ocsp_request_get_limit", mode ? "0" : "", timestamp);
}

adapter::MaybeError changePellixSecurityModeDodGflags(ExecutionContext* ec, pub::UpdateGflagParameters* params,
                                                      bool mode, int64_t timestamp) {
  return ChangeFlag(ec, params, "pellix", "low_disk_info_percentage", mode ? "75" : "88", timestamp);
}

adapter::MaybeError changeOstrelSecurityModeDodGflags(ExecutionContext* ec, pub::UpdateGflagParameters* params,
                                                      bool mode, int64_t timestamp) {
  return ChangeFlag(ec, params, "ostrel", "ostrel_smb_portal_require_signing", mode ? "true" : "", timestamp);
}

adapter::MaybeError changeRindleSecurityModeDodGflags(ExecutionContext* ec, pub::UpdateGflagParameters* params,
                                                      bool mode, int64_t timestamp) {
  return ChangeFlag(ec, params, "rindle", "rindle_use_secure_view_mount_options", mode ? "true" : "", timestamp);
}

bool DodOffAllowed(const std::string& buildType, const std::string& markerPath) {
  return buildType == kQaBuild || util::utils::RegularFileExists(markerPath);
}

void RegisterSecurityConfigFlags() {
  if (goflag::CommandLine().Lookup(kDodOffMarkerFlag)) return;
  goflag::String(kDodOffMarkerFlag, kDodOffMarker,
                 "File whose presence allows turning the DOD security mode off on a release build.");
}

std::string DodOffMarkerPath() {
  if (const std::string* p = goflag::VarOf<std::string>(kDodOffMarkerFlag)) return *p;
  return kDodOffMarker;
}

void UpdateSecurityMode(ExecutionContext* ec) {
  const bool mode = ec->GetBool("security-mode-dod");
  if (!mode && !DodOffAllowed(std::get<1>(util::utils::BuildInfo()), DodOffMarkerPath())) {
    output::Error(ec, "Turning off Security Mode DOD is not allowed in release builds.");
    return;
  }
  auto [cluster, err] = output::Service(ec)->GetClusterInfo();
  if (output::Failed(ec, err)) return;
  pub::Cluster c = output::ValueOf(cluster);
  if (ec->Ctx->IsInteractiveMode) {
    if (c.UpdateClusterParams.SecurityModeDod.value_or(false) == mode)
      utils::HandlePaginatedPrinting(std::string("Security mode DOD is already set to ") + (mode ? "true" : "false"),
                                     ec->Ctx->CmdLine);
    if (!utils::PromptForConfirmation(ec->Ctx->CmdLine, "perform a rolling reboot for security mode DOD change"))
      return;
  }
  utils::HandlePaginatedPrinting("Configuring security mode...", ec->Ctx->CmdLine);
  pub::UpdateGflagParameters params;
  params.Reason = std::string(kDodReason);
  const int64_t now = output::NowSecs();
  for (DodFlagChange change : {changeQuelbySecurityModeDodGflags, changePellixSecurityModeDodGflags,
                               changeOstrelSecurityModeDodGflags, changeRindleSecurityModeDodGflags}) {
    if (output::Failed(ec, change(ec, &params, mode, now))) return;
  }
  c.UpdateClusterParams.SecurityModeDod = mode;
  auto [updated, uerr] = output::Service(ec)->UpdateCluster(c);
  if (output::Failed(ec, uerr)) return;
  output::Success(ec, std::string("Security mode DOD will be turned ") + (mode ? "on" : "off") +
                          " after rolling reboot.");
}

}  // namespace quelby::cli::commands
