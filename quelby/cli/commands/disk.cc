// Disk listing, removal, capacity edits and the node-level disk operations
// the management service passes on to the node agent.
#include "quelby/cli/commands/disk.h"

#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/cluster_id.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/records/disk.rec.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/cli/utils/template_utils.h"
#include "util/record/text.h"

namespace quelby::cli::commands {

namespace agent = ::pellix::server::common;
namespace data = ::quelby::server::data;
using context::ExecutionContext;

namespace {

constexpr int64_t kGiB = int64_t{1} << 30;

template <class T, class... R>
void Print(ExecutionContext* ec, const T& value, const Template<R...>& templateText) {
  output::Show(ec, "disk", value, templateText);
}

template <class T, class... R>
void Answer(ExecutionContext* ec, std::pair<record::Ptr<T>, server::utils::MaybeError> result,
            const Template<R...>& templateText) {
  if (output::Failed(ec, result.second)) return;
  Print(ec, output::ValueOf(result.first), templateText);
}

// The cluster ID of a node-level operation; false (reported) on failure.
bool ClusterIdOf(ExecutionContext* ec, int64_t* id) {
  auto [clusterId, err] = getClusterId(ec);
  if (output::Failed(ec, err)) return false;
  *id = clusterId;
  return true;
}

// The reservations of all disks summed by component name, or the refusal.
std::optional<std::string> SumReservations(const record::Slice<data::DiskInternal>& disks,
                                           record::Map<int64_t>* totals) {
  for (const data::DiskInternal& d : disks)
    for (const data::DiskReservation& r : d.ReservationList) {
      if (!r.Component) return "Component name cannot be nil";
      // An entry without a byte count adds nothing.
      (*totals)[utils::ComponentName(static_cast<int64_t>(*r.Component))] += r.ReservedBytes.value_or(0);
    }
  return std::nullopt;
}

}  // namespace

void ListDisks(ExecutionContext* ec) {
  data::DiskParams params;
  context::FillRecord(ec, &params);
  auto [disks, err] = output::Service(ec)->ListDisks(params);
  if (output::Failed(ec, err)) return;
  if (!ec->GetBool("sum-disk-reservations")) {
    Print(ec, disks, KDiskDetailsTemplate);
    return;
  }
  DiskDetailsWithReservations summed;
  if (auto refusal = SumReservations(disks, &summed.TotalDiskReservations)) {
    output::Error(ec, *refusal);
    return;
  }
  summed.Disks = std::move(disks);
  Print(ec, summed, KDiskDetailsWithReservationTemplate);
}

void UpdateDisk(ExecutionContext* ec) {
  data::DiskInternal disk;
  context::FillRecord(ec, &disk);
  Answer(ec, output::Service(ec)->UpdateDisk(disk), KDiskDetailsTemplate);
}

void UpdateZorrelDiskReservation(ExecutionContext* ec) {
  const int64_t gib = ec->GetInt64("size-in-gigabytes");
  if (gib > INT64_MAX / kGiB || gib < INT64_MIN / kGiB) {
    output::Error(ec, record::GoSprintf("Invalid value %d for size-in-gigabytes: the size in bytes does not fit.",
                                        {static_cast<long long>(gib)}));
    return;
  }
  auto [disks, err] = output::Service(ec)->UpdateZorrelDiskReservation(gib * kGiB);
  if (output::Failed(ec, err)) return;
  Print(ec, disks, KDiskDetailsTemplate);
}

void MarkDiskForRemoval(ExecutionContext* ec) {
  data::DiskInternal disk;
  context::FillRecord(ec, &disk);
  const bool cancel = ec->GetBool("cancel");
  disk.CancelRemoval = cancel;
  auto [result, err] = output::Service(ec)->MarkDiskToDelete(disk);
  if (output::Failed(ec, err)) return;
  const data::DiskDeleteResult r = output::ValueOf(result);
  if (r.MarkDiskForRemoval) {
    const long long id = disk.Id.value_or(0);
    output::Success(ec, cancel ? record::GoSprintf("Disk ID:%d marked-for-removal is cancelled", {id})
                               : record::GoSprintf("Disk ID:%d marked for removal.", {id}));
    return;
  }
  if (r.ValidationChecks.empty()) {
    output::Error(ec, "Disk removal command unsuccessful with nil error returned.");
    return;
  }
  Print(ec, r, KDiskDeleteResponseTemplate);
  // Outside a validate-only run the disk was not marked: its pre-checks failed.
  if (!ec->GetBool("validate-only")) output::Refused();
}

void DiskMarkOffline(ExecutionContext* ec) {
  agent::DiskMarkOfflineReq req;
  if (!ClusterIdOf(ec, &req.ClusterId)) return;
  req.DiskId = ec->GetInt64("disk-id");
  req.Offline = ec->GetBool("offline");
  req.ClusterConfigUpdateDone = false;
  Answer(ec, output::Service(ec)->MarkDiskAsOffline(req), KDiskMarkOfflineTemplate);
}

void DiskForget(ExecutionContext* ec) {
  agent::DiskForgetReq req;
  if (!ClusterIdOf(ec, &req.ClusterId)) return;
  req.DiskId = ec->GetInt64("disk-id");
  req.DiskSerial = ec->GetString("disk-serial");
  Answer(ec, output::Service(ec)->ForgetDisk(req), KDiskForgetTemplate);
}

void DiskDiscover(ExecutionContext* ec) {
  agent::DiskDiscoverReq req;
  if (!ClusterIdOf(ec, &req.ClusterId)) return;
  req.NodeId = ec->GetInt64("node-id");
  Answer(ec, output::Service(ec)->DiscoverDisk(req), KDiskDiscoverTemplate);
}

void DiskAssimilate(ExecutionContext* ec) {
  agent::DiskAssimilateReq req;
  if (!ClusterIdOf(ec, &req.ClusterId)) return;
  context::FillRecord(ec, &req);
  Answer(ec, output::Service(ec)->AssimilateDisk(req), KDiskAssimilateTemplate);
}

void DiskIdentify(ExecutionContext* ec) {
  agent::DiskIdentifyReq req;
  if (!ClusterIdOf(ec, &req.ClusterId)) return;
  req.DiskId = ec->GetInt64("disk-id");
  req.NodeId = ec->GetInt64("node-id");
  req.DiskSerial = ec->GetString("disk-serial");
  req.IdentifyStatus = ec->GetBool("identify");
  auto [resp, err] = output::Service(ec)->IdentifyDisk(req);
  if (output::Failed(ec, err)) return;
  output::Success(ec, output::ValueOf(resp).Message);
}

void DiskExtend(ExecutionContext* ec) {
  agent::DiskExtendReq req;
  if (!ClusterIdOf(ec, &req.ClusterId)) return;
  req.NodeId = ec->GetInt64("node-id");
  Answer(ec, output::Service(ec)->ExtendDisks(req), KDiskExtendTemplate);
}

void DiskInventory(ExecutionContext* ec) {
  agent::DiskInventoryReq req;
  if (!ClusterIdOf(ec, &req.ClusterId)) return;
  req.NodeId = ec->GetInt64("node-id");
  Answer(ec, output::Service(ec)->ListDiskInventory(req), KDiskInventoryTemplate);
}

}  // namespace quelby::cli::commands
