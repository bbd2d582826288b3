// Creating and updating views, the lookup of one view by name, and the
// readers of the file-lock, duration, quota and protocol parameters.
#include "quelby/cli/commands/view.h"

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/commands/view_box.h"
#include "quelby/cli/commands/view_output.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/cli/utils/printer.h"
#include "quelby/server/utils/time_utils.h"
#include "util/record/text.h"
#include "util/utils/string_util.h"
#include "util/utils/version_util.h"

namespace quelby::cli::commands {

using context::ExecutionContext;
namespace v2 = restApi::v2::models;
namespace views = restApi::v2::urlparams::operations::view;

namespace {

constexpr char kCreateModeLengthMessage[] =
    "Length of protocol mode options should either match number of protocols or should be empty";
constexpr char kUpdateModeLengthMessage[] =
    "Length og protocol mode options should either match number of protocols or should be empty";

// A quota parameter in GiB as bytes; none for none or a negative value (a
// removed limit). A value whose bytes do not fit 64 bits is refused.
struct QuotaBytes {
  bool given = false;
  std::optional<int64_t> bytes;
  std::optional<std::string> err;
};
QuotaBytes ReadQuota(const ExecutionContext* ec, const char* name) {
  QuotaBytes q;
  std::optional<int64_t> gib = ec->GetInt64Ptr(name);
  if (!gib) return q;
  q.given = true;
  if (*gib < 0) return q;
  if (*gib > std::numeric_limits<int64_t>::max() / util::utils::KGiBUnit) {
    q.err = std::string("Value of ") + name + " is too large: " + std::to_string(*gib) + " GiB.";
    return q;
  }
  q.bytes = *gib * util::utils::KGiBUnit;
  return q;
}

// The protocol list of protocol and protocol-mode; the mode list must be
// empty or as long as the protocol list, and name only known modes (an
// entry sent without its mode would get the service's default, not the
// access asked for).
struct Protocols {
  record::Slice<record::Ptr<v2::ViewProtocol>> list;
  bool mismatch = false;
  std::optional<std::string> unknownMode;
};
Protocols ReadProtocols(const ExecutionContext* ec, bool defaultList) {
  Protocols out;
  const std::vector<std::string> types = ec->GetStringSlice("protocol");
  const std::vector<std::string> modes = ec->GetStringSlice("protocol-mode");
  if (!modes.empty() && modes.size() != types.size()) {
    out.mismatch = true;
    return out;
  }
  auto entry = [](std::string type, std::string mode) {
    v2::ViewProtocol p;
    p.Type = std::move(type);
    p.Mode = std::move(mode);
    return record::Ptr<v2::ViewProtocol>(std::move(p));
  };
  if (types.empty()) {
    if (defaultList) out.list = {entry("NFS", "ReadWrite"), entry("SMB", "ReadWrite"), entry("S3", "ReadOnly")};
    return out;
  }
  for (size_t i = 0; i < types.size(); ++i) {
    std::string mode = "ReadWrite";
    if (!modes.empty()) {
      const std::string& m = modes[i];
      mode = (m == "r" || m == "ReadOnly") ? "ReadOnly" : (m == "w" || m == "ReadWrite") ? "ReadWrite" : "";
      if (mode.empty()) {
        out.unknownMode = m;
        return out;
      }
    }
    out.list.push_back(entry(types[i], mode));
  }
  return out;
}

std::string UnknownModeMessage(const std::string& mode) {
  return output::UnknownWordMessage("protocol mode", mode, {"ReadOnly (or r)", "ReadWrite (or w)"});
}

// The filter of file-extension-filter-whitelist or -blacklist, when one was
// given: enabled, its mode, the list without repeats.
std::optional<v2::FileExtensionFilter> ReadExtensionList(const ExecutionContext* ec) {
  const char* mode = nullptr;
  const char* param = nullptr;
  if (Given(ec, "file-extension-filter-whitelist")) {
    mode = "Whitelist";
    param = "file-extension-filter-whitelist";
  } else if (Given(ec, "file-extension-filter-blacklist")) {
    mode = "Blacklist";
    param = "file-extension-filter-blacklist";
  } else {
    return std::nullopt;
  }
  v2::FileExtensionFilter f;
  f.IsEnabled = true;
  f.Mode = std::string(mode);
  f.FileExtensionsList = ToSlice(util::utils::RemoveDuplicateStrings(ec->GetStringSlice(param)));
  return f;
}

// The antivirus record of enable-antivirus=true with the two scan settings,
// each left out when not given.
std::optional<v2::AntivirusScanConfig> ReadAntivirus(const ExecutionContext* ec) {
  if (!ec->GetBoolPtr("enable-antivirus").value_or(false)) return std::nullopt;
  v2::AntivirusScanConfig c = getDefaultAntivirusConfig();
  c.ScanOnAccess = ec->GetBoolPtr("enable-scan-on-access");
  c.ScanOnClose = ec->GetBoolPtr("enable-scan-on-close");
  return c;
}

// The pinning record of enable-pinning=true: pinned for pin-time-secs, or
// without end.
std::optional<v2::ViewPinningConfig> ReadPinning(const ExecutionContext* ec) {
  if (!ec->GetBoolPtr("enable-pinning").value_or(false)) return std::nullopt;
  v2::ViewPinningConfig c;
  c.Enabled = true;
  c.PinnedTimeSecs = ec->GetInt64Ptr("pin-time-secs").value_or(std::numeric_limits<int64_t>::max());
  return c;
}

v2::SmbPermission Permission(const char* type, const char* mode, const char* access, const char* sid) {
  v2::SmbPermission p;
  p.Type = std::string(type);
  if (mode) p.Mode = std::string(mode);
  p.Access = std::string(access);
  p.Sid = std::string(sid);
  return p;
}

}  // namespace

void PrintView(ExecutionContext* ec, const v2::View& view) {
  output::Show(ec, "view", view, KViewDetailsTemplate);
}
void PrintViews(ExecutionContext* ec, const record::Slice<record::Ptr<v2::View>>& views) {
  output::Show(ec, "view", views, KViewDetailsTemplate);
}

v2::AntivirusScanConfig getDefaultAntivirusConfig() {
  v2::AntivirusScanConfig c;
  c.IsEnabled = true;
  c.BlockAccessOnScanFailure = true;
  c.MaximumScanFileSize = int64_t{50} * util::utils::KMiBUnit;
  c.ScanTimeoutUsecs = int32_t{180000000};
  v2::FileExtensionFilter filter;
  filter.IsEnabled = false;
  filter.FileExtensionsList = record::Slice<std::string>::Empty();
  c.ScanFilter = record::Ptr<v2::FileExtensionFilter>(std::move(filter));
  c.ScanOnAccess = false;
  c.ScanOnClose = false;
  return c;
}

std::pair<std::optional<int64_t>, util::errors::Error> getDurationMsecs(const std::optional<std::string>& text,
                                                                        bool acceptForever) {
  if (!text) return {std::nullopt, util::errors::Error()};
  const std::string t = util::utils::TrimSpace(*text);
  if (acceptForever && t == "forever") return {int64_t{-1}, util::errors::Error()};
  auto [nanos, err] = server::utils::ParseDurationToNanosecs(t);
  if (err) return {std::nullopt, err};
  return {nanos / 1000000, util::errors::Error()};
}

std::pair<std::optional<uint64_t>, util::errors::Error> getExpiryMsecs(const ExecutionContext* ec) {
  const std::optional<int64_t> msecs = ec->GetTimeMsecs("file-lock-expiry-date");
  if (!msecs) return {std::nullopt, util::errors::Error()};
  if (*msecs < 0)
    return {std::nullopt, util::errors::Error::New(record::GoSprintf(
                              "Invalid file-lock-expiry-date %s: it is before 1970-01-01T00:00.",
                              {ec->GetString("file-lock-expiry-date")}))};
  return {static_cast<uint64_t>(*msecs), util::errors::Error()};
}

std::pair<std::optional<v2::FileLevelKepSafeConfig>, util::errors::Error> getInputFileLockConfig(
    const ExecutionContext* ec) {
  v2::FileLevelKepSafeConfig c;
  bool set = false;
  // An unknown word is refused: the record would be sent without it, and
  // on update it replaces the stored one.
  if (auto p = ec->GetStringPtr("file-lock-protocol")) {
    const std::string t = util::utils::TrimSpace(*p);
    if (t == "read-only") c.LockingProtocol = std::string("SetReadOnly");
    if (t == "set-atime") c.LockingProtocol = std::string("SetAtime");
    if (!c.LockingProtocol)
      return {std::nullopt, util::errors::Error::New(
                                output::UnknownWordMessage("file-lock-protocol", *p, {"read-only", "set-atime"}))};
    set = true;
  }
  if (auto m = ec->GetStringPtr("file-lock-mode")) {
    const std::string t = util::utils::TrimSpace(*m);
    if (t == "compliance") c.Mode = std::string("Compliance");
    if (t == "enterprise") c.Mode = std::string("Enterprise");
    if (!c.Mode)
      return {std::nullopt, util::errors::Error::New(
                                output::UnknownWordMessage("file-lock-mode", *m, {"compliance", "enterprise"}))};
    set = true;
  }
  auto [idle, idleErr] = getDurationMsecs(ec->GetStringPtr("file-autolock-after-idle-duration"), false);
  if (idleErr) return {std::nullopt, idleErr};
  if (idle) {
    c.AutoLockAfterDurationIdleMsecs = static_cast<uint64_t>(*idle);
    set = true;
  }
  auto [expiry, expiryErr] = getExpiryMsecs(ec);
  if (expiryErr) return {std::nullopt, expiryErr};
  if (expiry) {
    c.ExpiryTimestampMsecs = expiry;
    set = true;
  }
  struct Retention {
    const char* param;
    std::optional<int64_t> v2::FileLevelKepSafeConfig::*field;
  };
  for (const Retention& r : {Retention{"file-lock-default-retention-duration",
                                       &v2::FileLevelKepSafeConfig::DefaultRetentionDurationMsecs},
                             Retention{"file-lock-min-retention-duration",
                                       &v2::FileLevelKepSafeConfig::MinRetentionDurationMsecs},
                             Retention{"file-lock-max-retention-duration",
                                       &v2::FileLevelKepSafeConfig::MaxRetentionDurationMsecs}}) {
    auto [msecs, err] = getDurationMsecs(ec->GetStringPtr(r.param), true);
    if (err) return {std::nullopt, err};
    if (msecs) {
      c.*r.field = msecs;
      set = true;
    }
  }
  if (!set) return {std::nullopt, util::errors::Error()};
  return {c, util::errors::Error()};
}

std::optional<v2::View> getView(ExecutionContext* ec) {
  const std::string name = ec->GetString("name");
  views::GetViewsURL query;
  query.ViewNames = ToSlice({name});
  context::FillNamedRecord(ec, &query);
  auto [found, err] = ec->Ctx->QuelbyService->ListViews(query);
  if (err) {
    output::Error(ec, err->Message);
    return std::nullopt;
  }
  if (found && !found->Views.empty() && found->Views.front() && found->Views.front()->UpdateViewParam.Name &&
      *found->Views.front()->UpdateViewParam.Name == name)
    return *found->Views.front();
  output::Error(ec, "View " + name + " not found\n");
  return std::nullopt;
}

void CreateView(ExecutionContext* ec) {
  v2::CreateViewRequest req;
  v2::CreateView& cv = req.CreateView;
  v2::UpdateViewParam& p = cv.UpdateViewParam;

  std::optional<int64_t> domain = ec->GetInt64Ptr("storage-domain-id");
  if (!domain) domain = ec->GetInt64Ptr("view-box-id");
  if (!domain) {
    std::string name = ec->GetString("storage-domain-name");
    if (name.empty()) name = ec->GetString("view-box-name");
    auto box = getViewBoxByName(ec, name);
    if (box.err) {
      output::Error(ec, box.err->Message);
      return;
    }
    domain = box.value ? box.value->Id : std::nullopt;
  }
  cv.StorageDomainID = domain;

  p.Category = std::string("FileServices");
  context::FillRecord(ec, &req);
  if (auto dedup = ec->GetBoolPtr("disable-inline-dedup")) {
    v2::StoragePolicyOverride o;
    o.DisableInlineDedupAndCompression = dedup;
    p.StoragePolicyOverride = record::Ptr<v2::StoragePolicyOverride>(std::move(o));
  }
  v2::QoS qos;
  qos.PrincipalName = ec->GetStringPtr("qos-policy");
  p.Qos = record::Ptr<v2::QoS>(std::move(qos));

  Protocols protocols = ReadProtocols(ec, true);
  if (protocols.mismatch) {
    output::Error(ec, kCreateModeLengthMessage);
    return;
  }
  if (protocols.unknownMode) {
    output::Error(ec, UnknownModeMessage(*protocols.unknownMode));
    return;
  }
  p.ProtocolAccess = std::move(protocols.list);

  if (auto inherit = ec->GetBoolPtr("quota-inherit"); inherit && !*inherit) {
    QuotaBytes alert = ReadQuota(ec, "quota-alert-limit");
    QuotaBytes hard = ReadQuota(ec, "quota");
    for (const QuotaBytes* q : {&alert, &hard})
      if (q->err) {
        output::Error(ec, *q->err);
        return;
      }
    v2::QuotaPolicy quota;
    quota.AlertLimitBytes = alert.bytes;
    quota.HardLimitBytes = hard.bytes;
    p.LogicalQuota = record::Ptr<v2::QuotaPolicy>(std::move(quota));
  }

  if (auto filter = ReadExtensionList(ec)) {
    p.FileExtensionFilter = record::Ptr<v2::FileExtensionFilter>(std::move(*filter));
  } else {
    v2::FileExtensionFilter off;
    off.IsEnabled = false;
    p.FileExtensionFilter = record::Ptr<v2::FileExtensionFilter>(std::move(off));
  }

  auto [lock, lockErr] = getInputFileLockConfig(ec);
  if (lockErr) {
    output::Error(ec, lockErr.Message());
    return;
  }
  if (lock) p.FileLockConfig = record::Ptr<v2::FileLevelKepSafeConfig>(std::move(*lock));

  if (auto av = ReadAntivirus(ec)) p.AntivirusScanConfig = record::Ptr<v2::AntivirusScanConfig>(std::move(*av));

  v2::SmbPermissionsInfo info;
  info.OwnerSid = std::string("S-1-5-32-544");
  info.Permissions = {record::Ptr<v2::SmbPermission>(
      Permission("Allow", "FolderSubFoldersAndFiles", "FullControl", "S-1-1-0"))};
  p.SmbConfig.SmbPermissionsInfo = record::Ptr<v2::SmbPermissionsInfo>(std::move(info));
  v2::ViewSharePermissions share;
  share.Permissions = {record::Ptr<v2::SmbPermission>(Permission("Allow", nullptr, "FullControl", "S-1-1-0"))};
  p.SmbConfig.SharePermissions = record::Ptr<v2::ViewSharePermissions>(std::move(share));

  if (auto pin = ReadPinning(ec)) p.ViewPinningConfig = record::Ptr<v2::ViewPinningConfig>(std::move(*pin));

  auto [view, err] = ec->Ctx->QuelbyService->CreateView(std::move(req));
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  PrintView(ec, view ? *view : v2::View{});
}

void UpdateView(ExecutionContext* ec) {
  std::optional<v2::View> found = getView(ec);
  if (!found) return;
  v2::View view = std::move(*found);
  v2::UpdateViewParam& p = view.UpdateViewParam;
  context::FillRecord(ec, &view);

  if (auto dedup = ec->GetBoolPtr("disable-inline-dedup")) {
    v2::StoragePolicyOverride o;
    o.DisableInlineDedupAndCompression = dedup;
    p.StoragePolicyOverride = record::Ptr<v2::StoragePolicyOverride>(std::move(o));
  }
  if (auto name = ec->GetStringPtr("qos-policy")) {
    v2::QoS qos;
    qos.PrincipalName = name;
    p.Qos = record::Ptr<v2::QoS>(std::move(qos));
  }

  // Quota: inheriting drops the view's own; otherwise the limits given
  // replace theirs and the others keep their stored values.
  std::optional<bool> inherit = ec->GetBoolPtr("quota-inherit");
  QuotaBytes hard = ReadQuota(ec, "quota");
  QuotaBytes alert = ReadQuota(ec, "quota-alert-limit");
  if (inherit && *inherit) {
    p.LogicalQuota.reset();
  } else if (hard.given || alert.given || inherit) {
    for (const QuotaBytes* q : {&hard, &alert})
      if (q->err) {
        output::Error(ec, *q->err);
        return;
      }
    v2::QuotaPolicy quota = p.LogicalQuota ? *p.LogicalQuota : v2::QuotaPolicy{};
    if (hard.given) quota.HardLimitBytes = hard.bytes;
    if (alert.given) quota.AlertLimitBytes = alert.bytes;
    p.LogicalQuota = record::Ptr<v2::QuotaPolicy>(std::move(quota));
  }

  Protocols protocols = ReadProtocols(ec, false);
  if (protocols.mismatch) {
    output::Error(ec, kUpdateModeLengthMessage);
    return;
  }
  if (protocols.unknownMode) {
    output::Error(ec, UnknownModeMessage(*protocols.unknownMode));
    return;
  }
  if (Given(ec, "protocol")) p.ProtocolAccess = std::move(protocols.list);

  if (auto use = ec->GetBoolPtr("use-file-extension-filter")) {
    if (!p.FileExtensionFilter) p.FileExtensionFilter.emplace();
    p.FileExtensionFilter->IsEnabled = use;
  }
  if (auto filter = ReadExtensionList(ec)) p.FileExtensionFilter = record::Ptr<v2::FileExtensionFilter>(*filter);

  auto [lock, lockErr] = getInputFileLockConfig(ec);
  if (lockErr) {
    output::Error(ec, lockErr.Message());
    return;
  }
  if (lock) {
    if (Given(ec, "clear-auto-lock")) lock->AutoLockAfterDurationIdleMsecs.reset();
    if (Given(ec, "clear-min-retention-time")) lock->MinRetentionDurationMsecs.reset();
    if (Given(ec, "clear-max-retention-time")) lock->MaxRetentionDurationMsecs.reset();
    if (Given(ec, "clear-expiry-timestamp")) lock->ExpiryTimestampMsecs.reset();
    p.FileLockConfig = record::Ptr<v2::FileLevelKepSafeConfig>(std::move(*lock));
  }

  if (auto av = ReadAntivirus(ec)) p.AntivirusScanConfig = record::Ptr<v2::AntivirusScanConfig>(std::move(*av));
  if (auto pin = ReadPinning(ec)) p.ViewPinningConfig = record::Ptr<v2::ViewPinningConfig>(std::move(*pin));

  auto [updated, err] = ec->Ctx->QuelbyService->UpdateView(std::move(view));
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  PrintView(ec, updated ? *updated : v2::View{});
}

}  // namespace quelby::cli::commands
