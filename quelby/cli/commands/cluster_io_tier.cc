// IO-preference tiers: for each kind of IO and several services, the
// ordered storage tiers to prefer, and the usage thresholds for moving data
// down a tier. The tier names are an interface: the deployment tool sends
// update-io-pref-tier to new cloud clusters.
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/io_tier.h"

#include <set>

#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/commands/node_info.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/utils/printer.h"
#include "util/record/text.h"
#include "util/utils/string_util.h"

namespace quelby::cli::commands {

using context::ExecutionContext;
using restApi::v1::models::IoPreferentialTier;

namespace {

using TierList = record::Slice<std::optional<std::string>>;

// The tier parameters in the order they are read, with the list each sets.
struct TierParam {
  const char* name;
  TierList IoPreferentialTier::*field;
};
constexpr TierParam kTierParams[] = {
    {"random-io-pref-tiers", &IoPreferentialTier::RandomIOPreferentialTier},
    {"zorrel-io-pref-tiers", &IoPreferentialTier::ZorrelIOPreferentialTier},
    {"wendle-io-pref-tiers", &IoPreferentialTier::WendleIOPreferentialTier},
    {"seq-io-pref-tiers", &IoPreferentialTier::SequentialIOPreferentialTier},
    {"hollin-io-pref-tiers", &IoPreferentialTier::HollinIOPreferentialTier},
    {"hollin-wal-io-pref-tiers", &IoPreferentialTier::HollinWalIOPreferentialTier},
    {"calvex-io-pref-tiers", &IoPreferentialTier::CalvexIOPreferentialTier},
    {"kelvo-io-pref-tiers", &IoPreferentialTier::KelvoIOPreferentialTier},
    {"ospryn-io-pref-tiers", &IoPreferentialTier::OsprynIOPreferentialTier},
    {"rindle-io-pref-tiers", &IoPreferentialTier::RindleIOPreferentialTier},
};

void PrintTiers(ExecutionContext* ec, const record::Ptr<IoPreferentialTier>& t) {
  output::Show(ec, "cluster", t ? *t : IoPreferentialTier{}, KIOPrefTierTemplate);
}

}  // namespace

std::pair<std::vector<std::string>, server::utils::MaybeError> getStorageTiersFromTierNames(const std::vector<std::string>& names) {
  std::set<std::string> seen;
  for (const auto& n : names)
    if (!seen.insert(n).second)
      return {{}, server::utils::MakeCommandError(
                      record::GoSprintf("Duplicate storage tiers are not allowed :%v.", {ListForm(names)}),
                      server::utils::ErrorCode::kServerError)};
  static const std::pair<const char*, const char*> kNames[] = {
      {"PCIeSSD", "kPcieSsd"},  {"kPcieSsd", "kPcieSsd"}, {"SATA-SSD", "kSataSsd"}, {"SSD", "kSataSsd"},
      {"kSataSsd", "kSataSsd"}, {"SATA-HDD", "kSataHdd"}, {"HDD", "kSataHdd"},      {"kSataHdd", "kSataHdd"},
      {"CLOUD", "kCloud"},      {"kCloud", "kCloud"},
  };
  std::vector<std::string> out;
  for (const auto& n : names) {
    const char* value = nullptr;
    for (const auto& [name, v] : kNames)
      if (n == name) value = v;
    if (!value)
      return {{}, server::utils::MakeCommandError(record::GoSprintf("Undefined storage tier %q.", {n}),
                                                  server::utils::ErrorCode::kServerError)};
    out.push_back(value);
  }
  return {out, std::nullopt};
}

void GetClusterIOPrefTier(ExecutionContext* ec) {
  auto [resp, err] = ec->Ctx->QuelbyService->GetClusterIOPrefTier();
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  PrintTiers(ec, resp);
}

void UpdateClusterIOPrefTier(ExecutionContext* ec) {
  auto [resp, err] = ec->Ctx->QuelbyService->GetClusterIOPrefTier();
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  IoPreferentialTier tiers = resp ? *resp : IoPreferentialTier{};
  for (const TierParam& p : kTierParams) {
    // List and text parameters alike are comma-separated lists.
    std::vector<std::string> names = util::utils::Split(ec->GetString(p.name), ",", true, true);
    if (names.empty()) continue;
    auto [values, merr] = getStorageTiersFromTierNames(names);
    if (merr) {
      output::Error(ec, merr->Message);
      return;
    }
    TierList list = TierList::Empty();
    for (auto& v : values) list.push_back(v);
    tiers.*p.field = std::move(list);
  }
  std::vector<int32_t> thresholds = ec->GetInt32Slice("downtier-percent-thresholds");
  if (!thresholds.empty()) {
    tiers.DownTierUsagePercentThresholds = record::Slice<int32_t>::Empty();
    for (int32_t t : thresholds) tiers.DownTierUsagePercentThresholds.push_back(t);
  }
  auto [updated, uerr] = ec->Ctx->QuelbyService->UpdateClusterIOPrefTier(tiers);
  if (uerr) {
    output::Error(ec, uerr->Message);
    return;
  }
  PrintTiers(ec, updated);
}

}  // namespace quelby::cli::commands
