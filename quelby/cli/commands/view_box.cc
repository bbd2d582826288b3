// Storage-domain commands: create, list, update (also the hidden settings),
// the client subnet whitelist and the removal mark; and the lookups of one
// storage domain that other commands share.
#include "quelby/cli/commands/view_box.h"

#include <cctype>
#include <limits>

#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/first_listed.h"
#include "quelby/cli/commands/client_subnet.h"
#include "quelby/cli/commands/cluster_partition.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/commands/vault.h"
#include "quelby/cli/commands/view_box_executors.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/cli/utils/printer.h"
#include "quelby/server/data/cluster_settings.rec.h"
#include "util/record/text.h"
#include "util/utils/string_util.h"
#include "util/utils/version_util.h"

namespace quelby::cli::commands {

using context::ExecutionContext;
namespace pub = server::data::public_;
using server::utils::ErrorCode;
using server::utils::MakeCommandError;

Built<std::optional<pub::ViewBox>> getViewBoxById(const ExecutionContext* ec, int64_t id) {
  pub::QueryViewBoxParams query;
  query.Ids.push_back(id);
  return FirstListed(
      ec->Ctx->QuelbyService->ListViewBoxes(query), record::GoSprintf("View Box having ID %d does not exist.", {id}),
      [id](const pub::ViewBox& b) -> std::optional<std::string> {
        if (b.Id && *b.Id == id) return std::nullopt;
        return record::GoSprintf("Incorrect View Box returned from the server. Requested: %d Returned: %d",
                                 {id, b.Id.value_or(0)});
      });
}

Built<std::optional<pub::ViewBox>> getViewBoxByName(const ExecutionContext* ec, const std::string& name) {
  pub::QueryViewBoxParams query;
  query.Names.push_back(name);
  return FirstListed(ec->Ctx->QuelbyService->ListViewBoxes(query),
                     record::GoSprintf("View Box having name %q does not exist.", {name}),
                     [&name](const pub::ViewBox& b) -> std::optional<std::string> {
                       const std::string& got = b.CreateViewBoxParams.Name.value_or("");
                       if (b.CreateViewBoxParams.Name && got == name) return std::nullopt;
                       return record::GoSprintf(
                           "Incorrect View Box returned from the server. Requested: %q Returned: %q", {name, got});
                     });
}

namespace {

namespace v2 = restApi::v2::models;

constexpr char kTemplateName[] = "view-box";

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A quota given in GiB as bytes; a negative value is no limit. False (and
// the error printed) when the bytes do not fit 64 bits.
bool QuotaBytes(const ExecutionContext* ec, const char* name, std::optional<int64_t>* bytes) {
  std::optional<int64_t> gib = ec->GetInt64Ptr(name);
  if (!gib || *gib < 0) {
    bytes->reset();
    return true;
  }
  if (*gib > std::numeric_limits<int64_t>::max() / util::utils::KGiBUnit) {
    output::Error(ec, record::GoSprintf("Invalid %s: %d GiB is too large.", {name, *gib}));
    return false;
  }
  *bytes = *gib * util::utils::KGiBUnit;
  return true;
}

// The quota limits of the given parameters in bytes, each present when it
// was given (a negative value is present as "remove").
struct QuotaInput {
  bool ok = true;
  bool any = false;
  std::optional<std::optional<int64_t>> hard, alert;
};
QuotaInput ReadQuota(const ExecutionContext* ec, const char* hard, const char* alert) {
  QuotaInput q;
  for (auto [name, out] : {std::pair{hard, &q.hard}, std::pair{alert, &q.alert}}) {
    if (!Given(ec, name)) continue;
    q.any = true;
    std::optional<int64_t> bytes;
    if (!QuotaBytes(ec, name, &bytes)) {
      q.ok = false;
      return q;
    }
    *out = bytes;
  }
  return q;
}

// The compression of a given level: "OFF", "LOW" or "HIGH" in any case. The
// error is printed for another text.
std::optional<pub::CompressionPolicy> CompressionLevel(const ExecutionContext* ec, const std::string& text) {
  const std::string level = Upper(text);
  if (level == "OFF") return pub::CompressionPolicy::kCompressionNone;
  if (level == "LOW") return pub::CompressionPolicy::kCompressionLow;
  if (level == "HIGH") return pub::CompressionPolicy::kCompressionHigh;
  output::Error(ec, record::GoSprintf("Invalid compression level: %s specified.", {text}));
  return std::nullopt;
}

// The cloud-spill target named by vault-id or vault-name; none when neither
// was given. False (the error printed) when the lookup fails.
bool CloudSpillVault(const ExecutionContext* ec, std::optional<int64_t>* id) {
  if (auto vaultId = ec->GetInt64Ptr("vault-id")) {
    auto r = getVaultById(ec, *vaultId);
    if (r.err || !r.value) {
      output::Error(ec, record::GoSprintf("Invalid Vault id %d: %v", {*vaultId, r.err ? r.err->Message : "<nil>"}));
      return false;
    }
    *id = r.value->Id;
  } else if (auto name = ec->GetStringPtr("vault-name")) {
    auto r = getVaultByName(ec, *name);
    if (r.err || !r.value) {
      output::Error(ec, record::GoSprintf("Invalid Vault name %s: %v", {*name, r.err ? r.err->Message : "<nil>"}));
      return false;
    }
    *id = r.value->Id;
  }
  return true;
}

// The storage domain named by id (when given) or name; the lookup's error
// is printed.
std::optional<pub::ViewBox> FetchViewBox(const ExecutionContext* ec) {
  Built<std::optional<pub::ViewBox>> r;
  if (auto id = ec->GetInt64Ptr("id")) {
    r = getViewBoxById(ec, *id);
  } else if (auto name = ec->GetStringPtr("name")) {
    r = getViewBoxByName(ec, *name);
  } else {
    r.err = MakeCommandError("Either id or name must be given.", ErrorCode::kAppError);
  }
  if (r.err) {
    output::Error(ec, r.err->Message);
    return std::nullopt;
  }
  return r.value;
}

void PrintViewBox(const ExecutionContext* ec, const record::Ptr<pub::ViewBox>& box) {
  output::Show(ec, kTemplateName, box ? *box : pub::ViewBox{}, KViewBoxDetailsTemplate);
}

pub::StoragePolicy& Policy(pub::ViewBox* box) {
  auto& policy = box->CreateViewBoxParams.StoragePolicy;
  if (!policy) policy.emplace();
  return *policy;
}

// Writes the given limits into the policy (made when missing): a limit that
// was not given keeps its value, a negative one is removed.
void ApplyQuota(const QuotaInput& q, record::Ptr<pub::QuotaPolicy>* policy) {
  if (!q.any) return;
  if (!*policy) policy->emplace();
  if (q.hard) (*policy)->HardLimitBytes = *q.hard;
  if (q.alert) (*policy)->AlertLimitBytes = *q.alert;
}

// dedup-delay-secs as update reads it: 32 bits. False (the error printed)
// for a value that does not fit.
bool DedupDelay(const ExecutionContext* ec, std::optional<int32_t>* delay) {
  if (!Given(ec, "dedup-delay-secs")) return true;
  auto [v, err] = util::utils::ParseToInt32(ec->ParamsMap->at("dedup-delay-secs"));
  if (err) {
    output::Error(ec, record::GoSprintf("Invalid value: %s specified for param: %s. Details: %v.",
                                     {ec->ParamsMap->at("dedup-delay-secs"), "dedup-delay-secs", err.Message()}));
    return false;
  }
  *delay = v;
  return true;
}

// The whitelist edits: the storage domain's list without the entries of
// subnet-ip, and how many were left out.
std::pair<record::Slice<pub::Subnet>, int> WithoutSubnet(const pub::ViewBox& box, const std::string& ip) {
  record::Slice<pub::Subnet> kept = record::Slice<pub::Subnet>::Empty();
  int dropped = 0;
  for (const pub::Subnet& s : box.CreateViewBoxParams.ClientSubnetWhiteList) {
    if (s.Ip && *s.Ip == ip) {
      ++dropped;
      continue;
    }
    kept.push_back(s);
  }
  return {std::move(kept), dropped};
}

void PrintWhitelist(const ExecutionContext* ec, const pub::ViewBox& box) {
  server::data::ClientSubnetWhitelist list;
  list.ClientSubnetWhitelist_ = box.CreateViewBoxParams.ClientSubnetWhiteList;
  output::Show(ec, kTemplateName, list, KClientSubnetWhitelistViewBoxDetailsTemplate);
}

void UpdateViewBoxSubnetWhitelist(ExecutionContext* ec, bool add) {
  if (auto unknown = add ? UnknownSubnetPermission(ec, false) : std::nullopt) {
    output::Error(ec, *unknown);
    return;
  }
  std::optional<pub::ViewBox> box = FetchViewBox(ec);
  if (!box) return;
  const std::string ip = ec->GetString("subnet-ip");
  auto [list, dropped] = WithoutSubnet(*box, ip);
  if (add) {
    if (dropped > 0) {
      output::Error(ec, MakeCommandError("Subnet " + ip + " already in the whitelist.\n", ErrorCode::kServerError).Message);
      return;
    }
    pub::Subnet s;
    context::FillRecord(ec, &s);
    list.push_back(std::move(s));
  } else if (dropped != 1) {
    output::Error(ec, "Subnet " + ip + " not found in the whitelist.\n");
    return;
  }
  box->CreateViewBoxParams.ClientSubnetWhiteList = std::move(list);
  auto [resp, err] = ec->Ctx->QuelbyService->UpdateViewBox(&*box);
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  PrintWhitelist(ec, resp ? *resp : pub::ViewBox{});
}

}  // namespace

void CreateViewBox(ExecutionContext* ec) {
  v2::CreateStorageDomainParam param;
  v2::StorageDomain& d = param.StorageDomain;

  if (auto unknown = UnknownSubnetPermission(ec, true)) {
    output::Error(ec, *unknown);
    return;
  }
  // The compression level is checked before anything is asked of the service.
  std::string compression = "None";
  if (auto text = ec->GetStringPtr("compression"); text && !text->empty()) {
    auto level = CompressionLevel(ec, *text);
    if (!level) return;
    compression = *level == pub::CompressionPolicy::kCompressionLow    ? "Low"
                  : *level == pub::CompressionPolicy::kCompressionHigh ? "High"
                                                                       : "None";
  }
  QuotaInput physical = ReadQuota(ec, "quota", "quota-alert-limit");
  if (!physical.ok) return;
  QuotaInput view = ReadQuota(ec, "default-view-quota", "default-view-quota-alert-limit");
  if (!view.ok) return;
  QuotaInput user = ReadQuota(ec, "default-user-quota", "default-user-quota-alert-limit");
  if (!user.ok) return;

  if (auto id = ec->GetInt64Ptr("cluster-partition-id")) {
    d.ClusterPartitionID = *id;
  } else {
    auto partition = getClusterPartitionByName(ec, ec->GetString("cluster-partition-name"));
    if (partition.err) {
      output::Error(ec, partition.err->Message);
      return;
    }
    d.ClusterPartitionID = partition.value->Id;
  }

  v2::StoragePolicy& policy = d.StoragePolicy.emplace();
  policy.DeduplicationParams.emplace();
  if (auto encrypt = ec->GetBoolPtr("encryption-enabled")) policy.EncryptionType = *encrypt ? "Strong" : "None";
  v2::CompressionParams& compress = policy.CompressionParams.emplace();
  compress.Type = compression;
  context::FillRecord(ec, &param);
  if (compression != "None" && !policy.DeduplicationCompressionDelaySecs) policy.DeduplicationCompressionDelaySecs = 0;

  std::optional<int64_t> vault;
  if (!CloudSpillVault(ec, &vault)) return;
  policy.CloudSpillVaultID = vault;

  if (physical.any) {
    auto& q = d.PhysicalQuota.emplace();
    q.HardLimitBytes = physical.hard.value_or(std::nullopt);
    q.AlertLimitBytes = physical.alert.value_or(std::nullopt);
  }
  if (view.any) {
    auto& q = d.DefaultViewQuota.emplace();
    q.HardLimitBytes = view.hard.value_or(std::nullopt);
    q.AlertLimitBytes = view.alert.value_or(std::nullopt);
  }
  auto percentage = ec->GetInt64Ptr("default-user-quota-alert-threshold-percentage");
  if (user.any || percentage) {
    auto& q = d.DefaultUserQuota.emplace();
    q.HardLimitBytes = user.hard.value_or(std::nullopt);
    q.AlertLimitBytes = user.alert.value_or(std::nullopt);
    q.AlertThresholdPercentage = percentage;
  }

  if (auto enabled = ec->GetBoolPtr("erasure-coding-enabled")) {
    v2::ErasureCodingParams& ecp = policy.ErasureCodingParams.emplace();
    ecp.Enabled = *enabled;
    if (auto inlined = ec->GetBoolPtr("inline-erasure-coding")) {
      ecp.InlineEnabled = *inlined;
      ecp.DelaySecs = *inlined ? 0 : 14400;
    }
    if (auto delay = ec->GetInt32Ptr("ec-delay-secs")) ecp.DelaySecs = *delay;
    ecp.NumCodedStripes = ec->GetInt32Ptr("ec-num-failures").value_or(0);
    ecp.NumDataStripes = ec->GetInt32Ptr("ec-num-data").value_or(0);
  }

  if (auto subnet = GetInputClientSubnetV2(ec)) {
    d.SubnetWhitelist.clear();
    d.SubnetWhitelist.push_back(record::MakePtr(*subnet));
  }

  auto [resp, err] = ec->Ctx->QuelbyService->CreateStorageDomain(param);
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  output::Show(ec, kTemplateName, resp ? *resp : v2::StorageDomain{}, KStorageDomainDetailsTemplate);
}

void ListViewBoxes(ExecutionContext* ec) {
  pub::QueryViewBoxParams query;
  context::FillRecord(ec, &query);
  auto [list, err] = ec->Ctx->QuelbyService->ListViewBoxes(query);
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  output::Show(ec, kTemplateName, list, KViewBoxDetailsTemplate);
}

namespace {

// A storage policy that compresses has a deduplication/compression delay (0
// when none is set).
void ZeroDelayWhenCompressing(pub::ViewBox* box) {
  auto& policy = box->CreateViewBoxParams.StoragePolicy;
  if (policy && policy->Compression && *policy->Compression != pub::CompressionPolicy::kCompressionNone &&
      !policy->DeduplicateCompressDelaySecs)
    policy->DeduplicateCompressDelaySecs = 0;
}

// The settings of update (all but the four of update-hidden) written into
// the fetched record; false when the command is to stop.
bool ApplyUpdateSettings(ExecutionContext* ec, std::optional<pub::CompressionPolicy> compression,
                         const QuotaInput& physical, const QuotaInput& view, const QuotaInput& user,
                         pub::ViewBox* box) {
  pub::CreateViewBoxParams& p = box->CreateViewBoxParams;
  if (compression) Policy(box).Compression = *compression;
  ZeroDelayWhenCompressing(box);

  if (Given(ec, "vault-id") || Given(ec, "vault-name")) {
    if (ec->Ctx->IsInteractiveMode && !utils::PromptForConfirmation(ec->Ctx->CmdLine, "update Vault")) return false;
    std::optional<int64_t> vault;
    if (!CloudSpillVault(ec, &vault)) return false;
    Policy(box).CloudSpillVaultId = vault;
  }

  ApplyQuota(physical, &p.PhysicalQuota);
  ApplyQuota(view, &p.DefaultViewQuotaPolicy);
  auto percentage = ec->GetInt64Ptr("default-user-quota-alert-threshold-percentage");
  if (user.any || percentage) {
    if (!p.DefaultUserQuotaPolicy) p.DefaultUserQuotaPolicy.emplace();
    pub::QuotaPolicy& q = *p.DefaultUserQuotaPolicy;
    if (user.hard) q.HardLimitBytes = *user.hard;
    if (user.alert) {
      q.AlertLimitBytes = *user.alert;
      q.AlertThresholdPercentage.reset();
    }
    if (percentage) {
      q.AlertThresholdPercentage = *percentage;
      q.AlertLimitBytes.reset();
    }
  }

  auto ecEnabled = ec->GetBoolPtr("erasure-coding-enabled");
  const bool ecOn = p.StoragePolicy && p.StoragePolicy->ErasureCodingInfo &&
                    p.StoragePolicy->ErasureCodingInfo->ErasureCodingEnabled.value_or(false);
  if (ecEnabled || ecOn) {
    auto& info = Policy(box).ErasureCodingInfo;
    if (!info) info.emplace();
    if (ecEnabled) info->ErasureCodingEnabled = *ecEnabled;
    if (auto inlined = ec->GetBoolPtr("inline-erasure-coding")) {
      info->InlineErasureCoding = *inlined;
      info->ErasureCodeDelaySecs = *inlined ? 0 : 14400;
    }
    if (auto v = ec->GetInt32Ptr("ec-num-failures")) info->NumCodedStripes = *v;
    if (auto v = ec->GetInt32Ptr("ec-num-data")) info->NumDataStripes = *v;
  }

  if (auto v = ec->GetStringPtr("active-directory-domain-name")) {
    p.AdDomainName = *v;
  } else if (ec->GetBool("remove-active-directory-domain-mapping")) {
    p.AdDomainName.reset();
    p.LdapProviderId.reset();
  }
  if (auto v = ec->GetInt64Ptr("ldap-id")) {
    p.LdapProviderId = *v;
  } else if (ec->GetBool("remove-ldap-provider-mapping")) {
    p.LdapProviderId.reset();
    p.AdDomainName.reset();
  }
  return true;
}

// The four settings of update-hidden written into the fetched record.
void ApplyHiddenSettings(ExecutionContext* ec, std::optional<int32_t> dedupDelay, pub::ViewBox* box) {
  pub::CreateViewBoxParams& p = box->CreateViewBoxParams;
  if (dedupDelay) Policy(box).DeduplicateCompressDelaySecs = *dedupDelay;
  // One delay per storage tier; only the third (the cloud tier) is used.
  if (std::vector<int32_t> delays = ec->GetInt32Slice("downtier-delay-threshold-secs"); delays.size() > 2)
    p.CloudDownWaterfallThresholdSecs = delays[2];
  ZeroDelayWhenCompressing(box);
}

}  // namespace

// update and update-hidden share this handler; each reads only the
// parameters of its own table.
void UpdateViewBox(ExecutionContext* ec) {
  const bool hidden = ec->Op.Name == "update-hidden";
  // What can be refused is refused before anything is asked of the service.
  std::optional<int32_t> dedupDelay;
  std::optional<pub::CompressionPolicy> compression;
  QuotaInput physical, view, user;
  if (hidden) {
    if (!DedupDelay(ec, &dedupDelay)) return;
  } else {
    if (auto text = ec->GetStringPtr("compression")) {
      compression = CompressionLevel(ec, *text);
      if (!compression) return;
    }
    physical = ReadQuota(ec, "quota", "quota-alert-limit");
    if (!physical.ok) return;
    view = ReadQuota(ec, "default-view-quota", "default-view-quota-alert-limit");
    if (!view.ok) return;
    user = ReadQuota(ec, "default-user-quota", "default-user-quota-alert-limit");
    if (!user.ok) return;
  }

  std::optional<pub::ViewBox> found = FetchViewBox(ec);
  if (!found) return;
  pub::ViewBox box = std::move(*found);
  context::FillRecord(ec, &box);
  if (hidden)
    ApplyHiddenSettings(ec, dedupDelay, &box);
  else if (!ApplyUpdateSettings(ec, compression, physical, view, user, &box))
    return;

  auto [resp, err] = ec->Ctx->QuelbyService->UpdateViewBox(&box);
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  PrintViewBox(ec, resp);
}

void AddSubnetToViewBoxWhitelist(ExecutionContext* ec) { UpdateViewBoxSubnetWhitelist(ec, true); }

void RemoveSubnetFromViewBoxWhitelist(ExecutionContext* ec) { UpdateViewBoxSubnetWhitelist(ec, false); }

void GetViewBoxSubnetWhitelist(ExecutionContext* ec) {
  if (std::optional<pub::ViewBox> box = FetchViewBox(ec)) PrintWhitelist(ec, *box);
}

void MarkViewBoxForRemoval(ExecutionContext* ec) {
  std::optional<pub::ViewBox> box = FetchViewBox(ec);
  if (!box) return;
  auto [ok, err] = ec->Ctx->QuelbyService->MarkViewBoxToDelete(&*box);
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  const std::string message =
      Given(ec, "id") ? record::GoSprintf("View Box ID: %d marked for removal.", {ec->GetInt64("id")})
                      : record::GoSprintf("View Box Name: %q marked for removal.", {ec->GetString("name")});
  utils::HandleSuccessMessage(message, ec->Ctx->PrintFormat, ec->Ctx->CmdLine);
}

}  // namespace quelby::cli::commands
