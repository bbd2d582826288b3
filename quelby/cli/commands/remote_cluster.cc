#include "quelby/cli/commands/remote_cluster.h"

#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/bandwidth_window.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/commands/view_box.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/cli/utils/printer.h"
#include "quelby/server/data/public/protection_job_enums.h"
#include "util/record/text.h"

namespace quelby::cli::commands {

using context::ExecutionContext;
using server::utils::ErrorCode;
using server::utils::MakeCommandError;
namespace pub = server::data::public_;

namespace {

// The encryption key and the secrets of the access credentials are never
// printed, in any output mode.
void DropSecrets(pub::RemoteCluster* rc) {
  auto& c = rc->CommonRemoteClusterParameters;
  c.EncryptionKey.reset();
  if (auto& creds = c.RemoteAccessCredentials) {
    creds->Password.reset();
    creds->PrivateKey.reset();
    creds->OtpCode.reset();
  }
}

void Print(const ExecutionContext* ec, pub::RemoteCluster rc) {
  DropSecrets(&rc);
  output::Show(ec, "remote-cluster", rc, KRemoteClusterDetailsTemplate);
}

// Sends the registration and prints what the service returns.
void Send(const ExecutionContext* ec, const pub::RegisterRemoteCluster& req) {
  auto [rc, err] = ec->Ctx->QuelbyService->UpdateRemoteCluster(&req);
  if (err) return output::Error(ec, err->Message);
  Print(ec, rc ? *rc : pub::RemoteCluster{});
}

// The request of a change: the registration's settings as the service
// returned them; password, validate-only flag and ports unset.
pub::RegisterRemoteCluster Resend(const pub::RemoteCluster& rc) {
  pub::RegisterRemoteCluster req;
  req.CommonRemoteClusterParameters = rc.CommonRemoteClusterParameters;
  return req;
}

// The registration of cluster-id; none once the failure has been printed.
std::optional<pub::RemoteCluster> Lookup(const ExecutionContext* ec) {
  auto found = getRemoteClusterById(ec, ec->GetInt64("cluster-id"));
  if (found.err) {
    output::Error(ec, found.err->Message);
    return std::nullopt;
  }
  return std::move(found.value);
}

template <class T>
bool SameOpt(const std::optional<T>& a, const std::optional<T>& b) {
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

bool SameTime(const record::Ptr<pub::TimeOfDay>& a, const record::Ptr<pub::TimeOfDay>& b) {
  if (!a || !b) return !a && !b;
  return SameOpt(a->Hour, b->Hour) && SameOpt(a->Minute, b->Minute);
}

bool SameDays(const record::Slice<pub::Day>& a, const record::Slice<pub::Day>& b) {
  if (a.IsNil() != b.IsNil() || a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The window of the parameters and the registration it is for; none once a
// failure has been printed.
std::optional<std::pair<pub::RemoteCluster, pub::BandwidthLimitOverride>> getBandwidthLimitOverrideWindow(
    const ExecutionContext* ec) {
  auto rc = Lookup(ec);
  if (!rc) return std::nullopt;
  if (!rc->CommonRemoteClusterParameters.BandwidthLimit) {
    output::Error(ec, "Error: Bandwidth Limit is not set for this Remote Cluster. Cannot override.");
    return std::nullopt;
  }
  pub::TimeOfAWeek week;
  for (const auto& d : ec->GetStringSlice("week-days")) {
    std::string err;
    pub::Day day = pub::GetWeekDayEnum(d, &err);
    if (!err.empty()) {
      output::Error(ec, err);
      return std::nullopt;
    }
    week.Days.push_back(day);
  }
  std::string err;
  auto start = getTimeOfDay(ec->GetString("start-time"), "Start", &err);
  auto end = start ? getTimeOfDay(ec->GetString("end-time"), "End", &err) : std::nullopt;
  if (!start || !end) {
    output::Error(ec, err);
    return std::nullopt;
  }
  week.StartTime = record::MakePtr(*start);
  week.EndTime = record::MakePtr(*end);
  pub::BandwidthLimitOverride window;
  context::FillRecord(ec, &window);
  window.TimePeriods = record::MakePtr(std::move(week));
  return std::make_pair(std::move(*rc), std::move(window));
}

}  // namespace

Built<pub::RemoteCluster> getRemoteClusterById(const ExecutionContext* ec, int64_t id) {
  Built<pub::RemoteCluster> out;
  pub::RemoteClusterParams params;
  params.ClusterIds = {id};
  auto [list, err] = ec->Ctx->QuelbyService->ListRemoteClusters(params);
  if (err) {
    out.err = err;
    return out;
  }
  if (list.empty() || !list[0].CommonRemoteClusterParameters.ClusterId) {
    out.err = MakeCommandError(record::GoSprintf("Remote Cluster having ID %d does not exist.", {id}),
                               ErrorCode::kServerError);
    return out;
  }
  int64_t got = *list[0].CommonRemoteClusterParameters.ClusterId;
  if (got != id) {
    out.err = MakeCommandError(
        record::GoSprintf("Incorrect Remote Cluster returned from the server. Requested: %d Returned: %d", {id, got}),
        ErrorCode::kServerError);
    return out;
  }
  out.value = list[0];
  return out;
}

Built<pub::ViewBox> getRemoteViewBoxById(const ExecutionContext* ec, int64_t id, int64_t remoteClusterId) {
  Built<pub::ViewBox> out;
  pub::QueryViewBoxParams query;
  query.Ids = {id};
  auto [list, err] = ec->Ctx->QuelbyService->ListRemoteViewBoxes(query, remoteClusterId);
  auto fail = [&](const std::string& m) { out.err = MakeCommandError(m, ErrorCode::kServerError); };
  if (err) {
    out.err = err;
  } else if (list.empty()) {
    fail(record::GoSprintf("View Box having ID: %d does not exist.", {id}));
  } else if (list.size() > 1) {
    fail(record::GoSprintf("Multiple View Boxes having ID %d were found.", {id}));
  } else if (list[0].Id != id) {
    fail(record::GoSprintf("Incorrect View Box returned from the server. Requested: %d Returned: %v",
                           {id, list[0].Id ? std::to_string(*list[0].Id) : "<nil>"}));
  } else {
    out.value = list[0];
  }
  return out;
}

Built<pub::ViewBox> getRemoteViewBoxByName(const ExecutionContext* ec, const std::string& name,
                                           int64_t remoteClusterId) {
  Built<pub::ViewBox> out;
  pub::QueryViewBoxParams query;
  query.Names = {name};
  auto [list, err] = ec->Ctx->QuelbyService->ListRemoteViewBoxes(query, remoteClusterId);
  auto fail = [&](const std::string& m) { out.err = MakeCommandError(m, ErrorCode::kServerError); };
  if (err) {
    out.err = err;
  } else if (list.empty()) {
    fail(record::GoSprintf("View Box having name %q does not exist.", {name}));
  } else if (list.size() > 1) {
    fail(record::GoSprintf("Multiple View Boxes having name %q were found.", {name}));
  } else if (list[0].CreateViewBoxParams.Name != name) {
    fail(record::GoSprintf("Incorrect View Box returned from the server. Requested: %q Returned: %q",
                           {name, list[0].CreateViewBoxParams.Name.value_or("")}));
  } else {
    out.value = list[0];
  }
  return out;
}

bool SameBandwidthWindow(const pub::BandwidthLimitOverride& a, const pub::BandwidthLimitOverride& b) {
  if (!SameOpt(a.BytesPerSecond, b.BytesPerSecond) || !SameOpt(a.IoRate, b.IoRate)) return false;
  if (!a.TimePeriods || !b.TimePeriods) return !a.TimePeriods && !b.TimePeriods;
  const pub::TimeOfAWeek& x = *a.TimePeriods;
  const pub::TimeOfAWeek& y = *b.TimePeriods;
  return SameDays(x.Days, y.Days) && SameTime(x.StartTime, y.StartTime) && SameTime(x.EndTime, y.EndTime) &&
         SameOpt(x.IsAllDay, y.IsAllDay);
}

void CreateRemoteCluster(ExecutionContext* ec) {
  pub::RegisterRemoteCluster req;
  auto& c = req.CommonRemoteClusterParameters;
  c.RemoteIps = Deduplicated(ec->GetStringSlice("remote-ips"));
  context::FillRecord(ec, &req);
  auto [rc, err] = ec->Ctx->QuelbyService->CreateRemoteCluster(std::move(req));
  if (err) return output::Error(ec, err->Message);
  Print(ec, rc ? *rc : pub::RemoteCluster{});
}

void ListRemoteClusters(ExecutionContext* ec) {
  pub::RemoteClusterParams params;
  context::FillRecord(ec, &params);
  auto [list, err] = ec->Ctx->QuelbyService->ListRemoteClusters(params);
  if (err) return output::Error(ec, err->Message);
  for (auto& rc : list) DropSecrets(&rc);
  output::Show(ec, "remote-cluster", list, KRemoteClusterDetailsTemplate);
}

void UpdateRemoteCluster(ExecutionContext* ec) {
  auto rc = Lookup(ec);
  if (!rc) return;
  pub::RegisterRemoteCluster req = Resend(*rc);
  auto& c = req.CommonRemoteClusterParameters;
  if (auto ips = ec->GetStringSlice("remote-ips"); !ips.empty()) c.RemoteIps = Deduplicated(ips);
  context::FillRecord(ec, &req);
  Send(ec, req);
}

void DeleteRemoteCluster(ExecutionContext* ec) {
  auto rc = Lookup(ec);
  if (!rc) return;
  auto [ok, err] = ec->Ctx->QuelbyService->DeleteRemoteCluster(&*rc);
  (void)ok;
  if (err) return output::Error(ec, err->Message);
  utils::HandleSuccessMessage(
      record::GoSprintf("Registration for Remote Cluster ID: %d is removed.", {ec->GetInt64("cluster-id")}),
      ec->Ctx->PrintFormat, ec->Ctx->CmdLine);
}

namespace {

// The parameter of the two spellings (the storage-domain and the view-box
// operations) that the operation declares, read as given.
std::optional<int64_t> DeclaredId(const ExecutionContext* ec, const char* a, const char* b) {
  return ec->GetInt64Ptr(ec->Declares(a) ? a : b);
}
std::optional<std::string> DeclaredName(const ExecutionContext* ec, const char* a, const char* b) {
  return ec->GetStringPtr(ec->Declares(a) ? a : b);
}

// The id of the local storage domain of the mapping parameters: looked up by
// id or by name (withIdLookup), or the id as given; none once a failure has
// been printed.
std::optional<int64_t> LocalId(const ExecutionContext* ec, bool withIdLookup) {
  auto id = DeclaredId(ec, "local-storage-domain-id", "local-view-box-id");
  if (id && !withIdLookup) return id;
  auto found = id ? getViewBoxById(ec, *id)
                  : getViewBoxByName(
                        ec, DeclaredName(ec, "local-storage-domain-name", "local-view-box-name").value_or(""));
  if (found.err) {
    output::Error(ec, found.err->Message);
    return std::nullopt;
  }
  return found.value && found.value->Id ? found.value->Id : std::optional<int64_t>(0);
}

// The same for the remote storage domain of the remote cluster.
std::optional<int64_t> RemoteId(const ExecutionContext* ec, int64_t remoteClusterId, bool withIdLookup) {
  auto id = DeclaredId(ec, "remote-storage-domain-id", "remote-view-box-id");
  if (id && !withIdLookup) return id;
  auto found = id ? getRemoteViewBoxById(ec, *id, remoteClusterId)
                  : getRemoteViewBoxByName(
                        ec, DeclaredName(ec, "remote-storage-domain-name", "remote-view-box-name").value_or(""),
                        remoteClusterId);
  if (found.err) {
    output::Error(ec, found.err->Message);
    return std::nullopt;
  }
  return found.value.Id.value_or(0);
}

}  // namespace

void AddViewBoxRemoteCluster(ExecutionContext* ec) {
  auto rc = Lookup(ec);
  if (!rc) return;
  pub::RegisterRemoteCluster req = Resend(*rc);
  auto local = LocalId(ec, true);
  if (!local) return;
  auto remote = RemoteId(ec, rc->CommonRemoteClusterParameters.ClusterId.value_or(0), true);
  if (!remote) return;
  pub::ViewBoxPairInfo pair;
  pair.LocalViewBoxId = local;
  pair.RemoteViewBoxId = remote;
  req.CommonRemoteClusterParameters.ViewBoxPairInfo.push_back(std::move(pair));
  Send(ec, req);
}

void DeleteViewBoxRemoteCluster(ExecutionContext* ec) {
  auto rc = Lookup(ec);
  if (!rc) return;
  pub::RegisterRemoteCluster req = Resend(*rc);
  auto local = LocalId(ec, false);
  if (!local) return;
  auto remote = RemoteId(ec, rc->CommonRemoteClusterParameters.ClusterId.value_or(0), false);
  if (!remote) return;
  auto& pairs = req.CommonRemoteClusterParameters.ViewBoxPairInfo;
  record::Slice<pub::ViewBoxPairInfo> kept;
  for (const auto& p : pairs)
    if ((p.LocalViewBoxId && *p.LocalViewBoxId != *local) || (p.RemoteViewBoxId && *p.RemoteViewBoxId != *remote))
      kept.push_back(p);
  if (kept.size() == pairs.size())
    return output::Error(ec, MakeCommandError(record::GoSprintf("View Box mapping Local View Box: %d --> Remote View Box :%d "
                                                       "could not be found.",
                                                       {*local, *remote}),
                                     ErrorCode::kServerError)
                        .Message);
  if (kept.empty()) kept.MakeNonNil();
  pairs = std::move(kept);
  Send(ec, req);
}

void ListRemoteViewBoxes(ExecutionContext* ec) {
  auto rc = Lookup(ec);
  if (!rc) return;
  pub::QueryViewBoxParams query;
  for (int64_t id : ec->GetInt64Slice("ids")) query.Ids.push_back(id);
  for (auto& n : ec->GetStringSlice("names")) query.Names.push_back(n);
  query.IncludeMarkedForRemoval = ec->GetBool("include-marked-for-removal");
  for (int64_t id : ec->GetInt64Slice("cluster-partition-ids")) query.ClusterPartitionIds.push_back(id);
  query.FetchStats = ec->GetBool("show-stats");
  query.IncludeHidden = ec->GetBool("include-internal");
  auto [list, err] =
      ec->Ctx->QuelbyService->ListRemoteViewBoxes(query, *rc->CommonRemoteClusterParameters.ClusterId);
  if (err) return output::Error(ec, err->Message);
  output::Show(ec, "view-box", list, KViewBoxDetailsTemplate);
}

void AddBandwidthLimitOverrideWindow(ExecutionContext* ec) {
  auto got = getBandwidthLimitOverrideWindow(ec);
  if (!got) return;
  auto& [rc, window] = *got;
  pub::RegisterRemoteCluster req = Resend(rc);
  auto& overrides = req.CommonRemoteClusterParameters.BandwidthLimit->BandwidthLimitOverrides;
  for (const auto& o : overrides)
    if (SameBandwidthWindow(o, window)) return output::Error(ec, "Error: Bandwidth limit override window exists already.");
  overrides.push_back(std::move(window));
  Send(ec, req);
}

void DeleteBandwidthLimitOverrideWindow(ExecutionContext* ec) {
  auto got = getBandwidthLimitOverrideWindow(ec);
  if (!got) return;
  auto& [rc, window] = *got;
  pub::RegisterRemoteCluster req = Resend(rc);
  auto& overrides = req.CommonRemoteClusterParameters.BandwidthLimit->BandwidthLimitOverrides;
  if (overrides.IsNil()) return output::Error(ec, "Error: Bandwidth limit override not found.");
  record::Slice<pub::BandwidthLimitOverride> kept;
  kept.MakeNonNil();
  for (const auto& o : overrides)
    if (!SameBandwidthWindow(o, window)) kept.push_back(o);
  if (kept.size() == overrides.size()) return output::Error(ec, "Error: Bandwidth limit override window does not exist.");
  overrides = std::move(kept);
  Send(ec, req);
}

}  // namespace quelby::cli::commands
