/*
 * Turns the facade's calls into op objects and carries each op's error to the caller's done
 * callback. A call builds the op, makes a report closure that reads the op's error, and starts the
 * op with a completion that owns it until the report has run. The two sign-in calls are written
 * out because they deal with a connector context; the others are stamped out by macros over
 * StartRow. The calls share one piece of state, the muter, which ties the reports to the facade's
 * life except in the unmuted rows.
 */
#include "pellix/cloud/connectors/gcp/gcp_connector.h"

#include <glog/logging.h>

#include <utility>

#include "pellix/cloud/connectors/common/op_start.h"
#include "pellix/cloud/connectors/gcp/gcp_connector_context.h"
#include "pellix/cloud/connectors/gcp/ops/attach_disk_op.h"
#include "pellix/cloud/connectors/gcp/ops/create_disk_op.h"
#include "pellix/cloud/connectors/gcp/ops/create_snapshot_op.h"
#include "pellix/cloud/connectors/gcp/ops/create_vm_from_disks_op.h"
#include "pellix/cloud/connectors/gcp/ops/create_vm_from_image_op.h"
#include "pellix/cloud/connectors/gcp/ops/delete_cloud_function_op.h"
#include "pellix/cloud/connectors/gcp/ops/delete_disk_op.h"
#include "pellix/cloud/connectors/gcp/ops/delete_instance_op.h"
#include "pellix/cloud/connectors/gcp/ops/deploy_cloud_function_op.h"
#include "pellix/cloud/connectors/gcp/ops/detach_disk_op.h"
#include "pellix/cloud/connectors/gcp/ops/fetch_availability_zones_op.h"
#include "pellix/cloud/connectors/gcp/ops/fetch_disk_info_op.h"
#include "pellix/cloud/connectors/gcp/ops/fetch_instances_op.h"
#include "pellix/cloud/connectors/gcp/ops/fetch_project_info_op.h"
#include "pellix/cloud/connectors/gcp/ops/fetch_regions_op.h"
#include "pellix/cloud/connectors/gcp/ops/fetch_subnet_properties_op.h"
#include "pellix/cloud/connectors/gcp/ops/fetch_vm_info_op.h"
#include "pellix/cloud/connectors/gcp/ops/generate_ssh_keys_op.h"
#include "pellix/cloud/connectors/gcp/ops/get_cloud_function_info_op.h"
#include "pellix/cloud/connectors/gcp/ops/get_host_project_op.h"
#include "pellix/cloud/connectors/gcp/ops/list_projects_op.h"
#include "pellix/cloud/connectors/gcp/ops/list_serverless_vpc_locations_op.h"
#include "pellix/cloud/connectors/gcp/ops/list_subnets_op.h"
#include "pellix/cloud/connectors/gcp/ops/list_usable_subnets_op.h"
#include "pellix/cloud/connectors/gcp/ops/list_vpc_connectors_op.h"
#include "pellix/cloud/connectors/gcp/ops/list_vpc_op.h"
#include "pellix/cloud/connectors/gcp/ops/login_op.h"
#include "pellix/cloud/connectors/gcp/ops/stop_instance_op.h"
#include "pellix/cloud/connectors/gcp/ops/trigger_cloud_function_op.h"
#include "pellix/cloud/connectors/gcp/ops/update_instance_metadata_op.h"
#include "pellix/cloud/connectors/gcp/ops/update_project_metadata_op.h"
#include "pellix/cloud/connectors/gcp/ops/upload_file_to_storage_op.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;
using connectors::CompletionHolding;
using connectors::ErrorOf;

// Covers only reports that went through muter_.Wrap. The ops themselves are not stopped here; they
// live on through their own completions, and the unmuted rows may still call done later.
GcpConnector::~GcpConnector() {
  muter_.MuteCallbacks();
  // Muting has to come first: if the wait came first, a report could begin between its end and the
  // muting, and run while the facade is being destroyed.
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void GcpConnector::NewConnectorContext(NewConnectorContextParams params,
                                       NewConnectorContextDoneCb done) {
  // An empty done ends the process here, at the faulty call, rather than later on a runner when
  // the op reports.
  CHECK(done);
  // This answer comes on the calling thread before the method returns, with a null context, so the
  // caller must not hold a lock that done takes.
  if (!params.credentials) {
    done(nullptr, base::Error(ErrorProto::kInvalidRequest, "No GCP credentials"));
    return;
  }
  // Only the proxy strings are moved out of params; the runner and the credentials are copied
  // pointers, shared with the caller. An empty proxy_host makes a context without a proxy.
  auto context = std::make_shared<GcpConnectorContext>(
      "", -1, params.instance_id, params.closure_runner, params.credentials,
      std::move(params.proxy_host), params.proxy_port, std::move(params.proxy_username),
      std::move(params.proxy_password));
  // The sign-in runs on the new context's runner when the caller gave none;
  // the caller's context object is left as it is.
  misc::BaseOp::Context::PtrConst op_context = params.op_context;
  // A null op_context goes to the op as it is, and one that has a runner keeps it, even when
  // params.closure_runner is a different one.
  if (op_context && !op_context->closure_runner) {
    auto with_runner = std::make_shared<misc::BaseOp::Context>(*op_context);
    with_runner->closure_runner = context->closure_runner;
    op_context = std::move(with_runner);
  }
  auto op = std::make_shared<LoginOp>(op_context, context);
  if (params.op_id_refresh_listener) op->AddOpIdRefreshListener(std::move(params.op_id_refresh_listener));
  // The report uses a plain pointer because the completion around it already owns the op. It also
  // serves for the Start call below, where op has been moved from.
  LoginOp* raw = op.get();
  // Holds the context itself, so done receives it after a failed sign-in too; the error, not the
  // pointer, tells whether the sign-in worked.
  std::function<void()> report = [raw, context, done = std::move(done)] {
    done(context, ErrorOf(*raw));
  };
  // Only the report is muted, not the completion around it, so the op is still handed to its
  // runner for release after the facade has gone.
  muter_.Wrap(&report);
  raw->Start(CompletionHolding(std::move(op), std::move(report)), true, nullptr);
}

// Signs in again on a context the caller already has, which is why done gets just an error. The op
// takes over the references to both contexts in params.
void GcpConnector::RefreshAccessToken(RefreshAccessTokenParams params, DoneCb done) {
  CHECK(done);
  auto op = std::make_shared<LoginOp>(std::move(params.op_context),
                                      std::move(params.connector_context));
  LoginOp* raw = op.get();
  std::function<void()> report = [raw, done = std::move(done)] { done(ErrorOf(*raw)); };
  muter_.Wrap(&report);
  raw->Start(CompletionHolding(std::move(op), std::move(report)), true, nullptr);
}

namespace {

// Runs an operation's op class, built from its argument record. With
// kListener the record's operation-id refresh listener is registered on the
// op when set; with kMuted the caller's callback is muted with the facade,
// else the caller is told of the end also after the facade has gone (the
// completion touches only the op and the callback).
template <typename Op, bool kListener, bool kMuted, typename Params>
void StartRow(const thread::CallbackMuter& muter, Params params, GcpConnectorInterface::DoneCb done) {
  // Checked before the op is built, so a call without a callback starts nothing.
  CHECK(done);
  std::function<void()> listener;
  // The listener must be taken out before params is moved into the op on the next line. The
  // constexpr test also lets records without such a field compile.
  if constexpr (kListener) listener = std::move(params.op_id_refresh_listener);
  auto op = std::make_shared<Op>(std::move(params));
  // Registered before Start, so that the listener is in place for whatever the op does from its
  // first step.
  if (listener) op->AddOpIdRefreshListener(std::move(listener));
  Op* raw = op.get();
  std::function<void()> report = [raw, done = std::move(done)] { done(ErrorOf(*raw)); };
  // Left unwrapped, the report can run after the muter is gone; it must therefore never touch the
  // facade, only raw and done.
  if constexpr (kMuted) muter.Wrap(&report);
  raw->Start(CompletionHolding(std::move(op), std::move(report)), true, nullptr);
}

}  // namespace

// The facade's rows, by shape: plain, listener, and listener unmuted.
#define TARVEX_GCP_CONNECTOR_ROW(Operation, listener, muted)                 \
  void GcpConnector::Operation(Operation##Params params, DoneCb done) {     \
    StartRow<Operation##Op, listener, muted>(muter_, std::move(params), std::move(done)); \
  }
// The name alone selects the types: FetchRegions becomes GcpConnector::FetchRegions, takes
// FetchRegionsParams and runs StartRow<FetchRegionsOp, false, true>.
#define TARVEX_GCP_CONNECTOR_OP(Operation) TARVEX_GCP_CONNECTOR_ROW(Operation, false, true)
#define TARVEX_GCP_CONNECTOR_OP_WITH_LISTENER(Operation) TARVEX_GCP_CONNECTOR_ROW(Operation, true, true)
// With this shape the facade's destructor neither silences done nor waits for it, so whatever done
// captures must stay valid until the op ends.
#define TARVEX_GCP_CONNECTOR_OP_UNMUTED_WITH_LISTENER(Operation) \
  TARVEX_GCP_CONNECTOR_ROW(Operation, true, false)

// A new row needs a matching declaration in the header, and a Params record and an Op class with
// the same stem. A row with a listener also needs the op_id_refresh_listener field in its record,
// or StartRow does not compile.
TARVEX_GCP_CONNECTOR_OP(FetchRegions)
TARVEX_GCP_CONNECTOR_OP(FetchAvailabilityZones)
TARVEX_GCP_CONNECTOR_OP_WITH_LISTENER(ListProjects)
TARVEX_GCP_CONNECTOR_OP(FetchProjectInfo)
TARVEX_GCP_CONNECTOR_OP(UpdateProjectMetadata)
TARVEX_GCP_CONNECTOR_OP_WITH_LISTENER(UpdateInstanceMetadata)
TARVEX_GCP_CONNECTOR_OP_WITH_LISTENER(FetchInstances)
TARVEX_GCP_CONNECTOR_OP(FetchVMInfo)
TARVEX_GCP_CONNECTOR_OP(CreateVMFromDisks)
TARVEX_GCP_CONNECTOR_OP(DeleteSnapshot)
TARVEX_GCP_CONNECTOR_OP(DeleteDisk)
TARVEX_GCP_CONNECTOR_OP(FetchSnapshotInfo)
TARVEX_GCP_CONNECTOR_OP(FetchDiskInfo)
TARVEX_GCP_CONNECTOR_OP(CreateSnapshot)
TARVEX_GCP_CONNECTOR_OP(CreateDisk)
TARVEX_GCP_CONNECTOR_OP_WITH_LISTENER(AttachDisk)
TARVEX_GCP_CONNECTOR_OP_WITH_LISTENER(DetachDisk)
TARVEX_GCP_CONNECTOR_OP_WITH_LISTENER(CreateVMFromImage)
TARVEX_GCP_CONNECTOR_OP_WITH_LISTENER(DeleteInstance)
TARVEX_GCP_CONNECTOR_OP(StopInstance)
TARVEX_GCP_CONNECTOR_OP_WITH_LISTENER(FetchSubnetProperties)
TARVEX_GCP_CONNECTOR_OP_WITH_LISTENER(ListSubnets)
TARVEX_GCP_CONNECTOR_OP_WITH_LISTENER(ListVpc)
TARVEX_GCP_CONNECTOR_OP_WITH_LISTENER(GenerateSSHKeys)
TARVEX_GCP_CONNECTOR_OP_WITH_LISTENER(GetHostProject)
TARVEX_GCP_CONNECTOR_OP_WITH_LISTENER(ListUsableSubnets)
TARVEX_GCP_CONNECTOR_OP_UNMUTED_WITH_LISTENER(ListServerlessVPCLocations)
TARVEX_GCP_CONNECTOR_OP_UNMUTED_WITH_LISTENER(ListVPCConnectors)
TARVEX_GCP_CONNECTOR_OP_UNMUTED_WITH_LISTENER(UploadFileToStorage)
TARVEX_GCP_CONNECTOR_OP_UNMUTED_WITH_LISTENER(TriggerCloudFunction)
TARVEX_GCP_CONNECTOR_OP_UNMUTED_WITH_LISTENER(DeployCloudFunction)
TARVEX_GCP_CONNECTOR_OP_UNMUTED_WITH_LISTENER(GetCloudFunctionInfo)
TARVEX_GCP_CONNECTOR_OP_UNMUTED_WITH_LISTENER(DeleteCloudFunction)

#undef TARVEX_GCP_CONNECTOR_OP_UNMUTED_WITH_LISTENER
#undef TARVEX_GCP_CONNECTOR_OP_WITH_LISTENER
#undef TARVEX_GCP_CONNECTOR_OP
#undef TARVEX_GCP_CONNECTOR_ROW

}  // namespace tarvex::pellix::cloud::gcp
