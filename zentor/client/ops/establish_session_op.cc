/*
 * Brings up a client session as a chain of callbacks: find a master, reserve a session id,
 * establish the session, then optionally compare this node with the stored cluster configuration.
 * The steps pass results on through fields: the reserved id and retry count here, the master stub,
 * master incarnation id and session id in the owner. A step that fails before the session exists
 * can go back through RetryOp to StartImpl, while a failed configuration lookup repeats just that
 * lookup. One alarm covers all those restarts, and a finish without error starts the keep-alives.
 */
#include "zentor/client/ops/establish_session_op.h"

#include <errno.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "configs/cluster_config.h"
#include "configs/cluster_config.pb.h"
#include "open_util/base/string_util.h"
#include "open_util/net/ip6_address.h"
#include "util/base/json_util.h"
#include "util/proto/text.h"
#include "zentor/base/error.h"
#include "zentor/base/utils.h"
#include "zentor/client/ops/client_base_op.h"
#include "zentor/client/ops/keepalive_op.h"

DEFINE_int64(zentor_client_session_setup_timeout_override_secs, 0,
             "Flag to override the default session setup timeout.");
DEFINE_bool(zentor_test_client_session_timeout, false,
            "Set to true if the client side session timeout is being tested.");

namespace tarvex::zentor::client {

using server::stub::EstablishSessionArg;
using server::stub::EstablishSessionResult;
using server::stub::LookupKeyArg;
using server::stub::LookupKeyResult;
using server::stub::ReserveSessionIdArg;
using server::stub::ReserveSessionIdResult;

namespace {

// The flag wins only when positive: with 30 in the parameters, a flag of 5 gives 5, while 0 or a
// negative flag gives 30.
int64_t SetupTimeoutSecs(int64_t params_secs) {
  return FLAGS_zentor_client_session_setup_timeout_override_secs > 0
             ? FLAGS_zentor_client_session_setup_timeout_override_secs
             : params_secs;
}

// A millisecond delay as the runners take it.
int ClampMs(int64_t ms) {
  // Limits the value to 0..INT_MAX before narrowing, because a plain cast could turn a long delay
  // negative. 30000 passes unchanged, -5 becomes 0, and 3000000000 becomes 2147483647.
  return static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(ms, INT_MAX)));
}

}  // namespace

Client::EstablishSessionOp::EstablishSessionOp(misc::BaseOp::Context::PtrConst context,
                                               Client* owner)
    : misc::BaseOp(std::move(context), true),
      owner_(owner),
      timeout_secs_(SetupTimeoutSecs(owner->params_.session_setup_timeout_secs)) {
  // The callbacks below read and write the owner's fields without a lock, which relies on this
  // operation running on the owner's own component.
  CHECK(runner_.get() == owner_->encapsulated_component_.get())
      << "cr_.get() == owner_->encapsulated_component_.get()";
  // The alarm is armed from a pre-start callback, not in StartImpl, because RetryOp calls
  // StartImpl again. Armed there, each restart would add another alarm instead of sharing one
  // limit for the whole establishment.
  pre_start_impl_cbs_.push_back([this] {
    owner_->encapsulated_component_->Add(Wrapped(std::function<void()>([this] {
                                           const std::string text = StringPrintf(
                                               "Client session could not be established. "
                                               "Waited for %ld sec.",
                                               static_cast<long>(timeout_secs_));
                                           if (mem_tracer_) mem_tracer_->Print(0, text);
                                           // The error must be set before Finish, since the finish
                                           // callback below reads it to decide whether keep-alives
                                           // may start.
                                           error_ = ErrorProto::kTimeout;
                                           error_detail_ = text;
                                           Finish();
                                         })),
                                         ClampMs(timeout_secs_ * 1000));
  });
  // A failed establishment has no session to keep alive, so the callback leaves on any error.
  // Otherwise the new operation gets the same context and owner, and takes over from the session
  // id already stored in the owner.
  finish_cbs_.push_back(Wrapped(std::function<void()>([this] {
    if (error_ != ErrorProto::kNoError) return;
    auto keepalive = std::make_shared<KeepAliveOp>(context_, owner_);
    keepalive->Start(nullptr, true, keepalive);
  })));
}

// Muting comes first so that no further callback starts, and the wait then covers one that is
// already running. The callbacks capture this, so members must not go away under them.
Client::EstablishSessionOp::~EstablishSessionOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

std::string Client::EstablishSessionOp::ClientName(const std::string& prefix,
                                                   const std::string& program,
                                                   const std::string& host,
                                                   int32_t healthz_port) {
  std::string name = prefix + program + ":" + (host.empty() ? std::string("::1") : host);
  if (healthz_port > 0) name += ":" + std::to_string(healthz_port);
  return name;
}

// Shared by full restarts and by repeated configuration lookups, so both wait equally long.
int64_t Client::EstablishSessionOp::BackOffMs() const {
  return Utils::IsZentorInTestMode() ? 100 : owner_->retry_delay_ms_;
}

// Entry point of the first attempt and of each restart. It leaves session_id_ and num_retries_
// alone, which is how progress survives a restart.
void Client::EstablishSessionOp::StartImpl() {
  TracePrintf(true, "Will talk to local zentor server at port %d.",
              owner_->node_config_->zentor_port());
  // Seconds become milliseconds here, so 2 gives 2000. The delay is applied again after a restart.
  const int64_t delay_ms = owner_->params_.simulated_session_establishment_delay_secs * 1000;
  if (mem_tracer_) mem_tracer_->Print(0, "Discovering the master.");
  // num_retries_ picks whom to ask: -1, the starting value, means the default master endpoint, and
  // 0 and up step through the nodes of the cached cluster configuration.
  owner_->DiscoverAndUpdateMasterInfo(
      Wrapped(ErrorCb([this, delay_ms](ErrorType error) { MasterDiscovered(error, delay_ms); })),
      num_retries_);
}

// The discovery error is traced but does not stop the chain. Whether a master is known is decided
// later from the owner's incarnation id, so an id from an earlier discovery can still be used.
void Client::EstablishSessionOp::MasterDiscovered(ErrorType error, int64_t delay_ms) {
  const std::string endpoint = owner_->GetEndptStr();
  if (!endpoint.empty()) {
    const bool valid = owner_->master_stub_ && owner_->master_stub_->remote_endpoint();
    TracePrintf(true, "Master was discovered at :  %s stub valid  : %d Error : %d",
                endpoint.c_str(), valid ? 1 : 0, static_cast<int>(error));
  }
  if (delay_ms != 0) {
    LOG(INFO) << "Will send reserve_session_id after simulated_session_establishment_delay_secs = "
              << owner_->params_.simulated_session_establishment_delay_secs;
  }
  // Even a delay of 0 goes through the component's queue, so the request is not sent from inside
  // the discovery callback.
  owner_->encapsulated_component_->Add(
      Wrapped(std::function<void()>([this] { SendReserveSessionIdRpc(); })), ClampMs(delay_ms));
}

void Client::EstablishSessionOp::SendReserveSessionIdRpc() {
  if (mem_tracer_) mem_tracer_->Print(0, "SendReserveSessionIdRpc");
  // An id reserved before a restart is used again instead of reserving a second one. The value 0
  // means nothing is reserved.
  if (session_id_ > 0) {
    SendEstablishSessionRpc();
    return;
  }
  // A negative incarnation id means no master has been recorded. The counter moves on before the
  // restart so that the next discovery asks another candidate: -1 becomes 0, then 1, and so on.
  if (owner_->master_incarnation_id_ < 0) {
    if (mem_tracer_) mem_tracer_->Print(0, "No master found. Retrying.");
    ++num_retries_;
    RetryOp();
    return;
  }
  auto arg = std::make_shared<ReserveSessionIdArg>();
  arg->set_master_incarnation_id(owner_->master_incarnation_id_);
  TracePrintf(true, "Sending to : %s", owner_->GetEndptStr().c_str());
  // The muter goes along with the call, so a reply that arrives after this operation is gone does
  // not reach the lambda's captured this.
  SendCall(&muter_, runner_.get(), owner_->master_stub_.get(), &StubInterface::ReserveSessionId,
           std::shared_ptr<const ReserveSessionIdArg>(std::move(arg)),
           [this](ErrorType error, std::shared_ptr<std::string> detail,
                  std::shared_ptr<ReserveSessionIdResult> result) {
             SendReserveSessionIdRpcDoneCb(error, detail, result);
           });
}

void Client::EstablishSessionOp::SendReserveSessionIdRpcDoneCb(
    ErrorType error, const std::shared_ptr<std::string>& detail,
    const std::shared_ptr<ReserveSessionIdResult>& result) {
  if (mem_tracer_) mem_tracer_->Print(0, "SendReserveSessionIdRpcDoneCb");
  // A method error is not retried. Establishment goes ahead with session id 0, that is, without a
  // reservation; if that fails too, the restart asks for a reservation again because 0 does not
  // count as one.
  if (error == ErrorProto::kMethodError) {
    TracePrintf(true, "ReserveSessionId rpc returned error: %s",
                Error::ToString(error, detail).c_str());
    session_id_ = 0;
    SendEstablishSessionRpc();
    return;
  }
  // num_retries_ stays as it is here: a master was known and the call failed, so the restart puts
  // its discovery question to the same candidate.
  if (error != ErrorProto::kNoError) {
    TracePrintf(true, "ReserveSessionId rpc returned error: %s",
                Error::ToString(error, detail).c_str());
    RetryOp();
    return;
  }
  session_id_ = result->session_id();
  // Zero is taken to mean no reservation in this class, so a successful reply carrying zero or
  // less aborts the process.
  CHECK(session_id_ > 0) << "session_id_ > 0";
  LOG(INFO) << "Reserved session id for session:" << session_id_;
  SendEstablishSessionRpc();
}

void Client::EstablishSessionOp::SendEstablishSessionRpc() {
  if (mem_tracer_) mem_tracer_->Print(0, "SendEstablishSessionRpc");
  // Tested again although the reservation step has the same test, because that step jumps here
  // before its own test when an id is already reserved.
  if (owner_->master_incarnation_id_ < 0) {
    if (mem_tracer_) mem_tracer_->Print(0, "No master found. Retrying.");
    ++num_retries_;
    RetryOp();
    return;
  }
  // Zero is allowed here, unlike after a successful reservation, because the method error path
  // arrives with it.
  CHECK_GE(session_id_, 0);
  auto arg = std::make_shared<EstablishSessionArg>();
  arg->set_session_id(session_id_);
  arg->set_master_incarnation_id(owner_->master_incarnation_id_);
  arg->set_tenant_id(owner_->params_.tenant_id);
  if (owner_->params_.client_healthz_port > 0) {
    arg->set_client_healthz_port(owner_->params_.client_healthz_port);
  }
  // An empty host is passed on as it is, and ClientName then puts in the loopback address. Only a
  // found address goes through the host formatting.
  std::string host = Utils::GetNonVipIpAddress();
  if (host.empty()) {
    LOG(ERROR) << "Unable to find local ip address, setting loopback ip for zentor client_name.";
  } else {
    host = net::GetFormattedHost(host);
  }
  arg->set_client_name(ClientName(owner_->params_.client_name_prefix,
                                  program_invocation_short_name, host,
                                  owner_->params_.client_healthz_port));
  // With the test flag the master is told 86400000 ms, which is 24 hours, while the owner keeps
  // its own shorter or longer value. The client's deadlines therefore still follow
  // session_timeout_ms_.
  arg->set_client_session_timeout_msecs(FLAGS_zentor_test_client_session_timeout
                                            ? 86400000
                                            : owner_->session_timeout_ms_);
  TracePrintf(true, "Sending to : %s", owner_->GetEndptStr().c_str());
  SendCall(&muter_, runner_.get(), owner_->master_stub_.get(), &StubInterface::EstablishSession,
           std::shared_ptr<const EstablishSessionArg>(std::move(arg)),
           [this](ErrorType error, std::shared_ptr<std::string> detail,
                  std::shared_ptr<EstablishSessionResult> result) {
             EstablishSessionRpcDoneCb(error, detail, result);
           });
}

void Client::EstablishSessionOp::EstablishSessionRpcDoneCb(
    ErrorType error, const std::shared_ptr<std::string>& detail,
    const std::shared_ptr<EstablishSessionResult>& result) {
  if (mem_tracer_) mem_tracer_->Print(0, "EstablishSessionRpcDoneCb");
  if (error != ErrorProto::kNoError) {
    TracePrintf(true, "EstablishSession rpc returned error: %s",
                Error::ToString(error, detail).c_str());
    RetryOp();
    return;
  }
  // The id must be in the owner before LookupClusterConfig runs, because that request takes its
  // session info from the owner.
  owner_->session_id_.exchange(result->session_id());
  LOG(INFO) << "Established zentor session " << result->session_id();
  struct stat st;
  // Only the existence of the file matters here; its content is not read. Absence ends the
  // operation successfully, while any other stat error aborts, even when the membership check is
  // switched off.
  if (stat(owner_->node_config_->cluster_id_filepath().c_str(), &st) != 0) {
    PCHECK(errno == ENOENT) << "Check failed: errno == ENOENT ";
    Finish();
    return;
  }
  if (!owner_->params_.check_cluster_config_membership) {
    Finish();
    return;
  }
  LookupClusterConfig();
}

// Builds a fresh request on each call, so a repeated lookup carries the owner's current session
// info and goes to its current master stub.
void Client::EstablishSessionOp::LookupClusterConfig() {
  auto arg = std::make_shared<LookupKeyArg>();
  owner_->SetSessionInfo(arg->mutable_session_info());
  arg->set_key(owner_->node_config_->cluster_config_key());
  SendCall(&muter_, runner_.get(), owner_->master_stub_.get(), &StubInterface::LookupKey,
           std::shared_ptr<const LookupKeyArg>(std::move(arg)),
           [this](ErrorType error, std::shared_ptr<std::string> detail,
                  std::shared_ptr<LookupKeyResult> result) {
             CheckClusterConfigMembershipAndFinish(error, detail, result);
           });
}

void Client::EstablishSessionOp::CheckClusterConfigMembershipAndFinish(
    ErrorType error, const std::shared_ptr<std::string>& detail,
    const std::shared_ptr<LookupKeyResult>& result) {
  if (error == ErrorProto::kClientSessionNotFound) {
    owner_->NotifyUnhealthySession();
    return;
  }
  if (error != ErrorProto::kNoError && error != ErrorProto::kNonExistent) {
    // The session exists: only the lookup is tried again.
    TracePrintf(true, "LookupKey rpc returned error: %s", Error::ToString(error, detail).c_str());
    // Going through RetryOp here would establish another session on top of the existing one. The
    // setup alarm is still running, so these repeats are limited by it too.
    owner_->encapsulated_component_->Add(
        Wrapped(std::function<void()>([this] { LookupClusterConfig(); })),
        ClampMs(BackOffMs()));
    return;
  }
  const std::string& key = owner_->node_config_->cluster_config_key();
  auto proto = std::make_shared<configs::ClusterConfigProto>();
  // The order of the tests matters: with kNonExistent the result is not touched, and the data is
  // parsed only if present. Parsing fills proto, which the membership loop then reads.
  if (error == ErrorProto::kNonExistent || !result->has_data() ||
      !proto->ParseFromString(result->data())) {
    // Nothing to check against: a missing or corrupt configuration must
    // stay repairable through this client.
    LOG(ERROR) << "Cluster configuration key " << key << " is "
               << (error == ErrorProto::kNonExistent ? "absent" : "not a cluster configuration")
               << "; not checking this node's membership.";
    Finish();
    return;
  }
  const int64_t node_id = JsonUtil::ReadIdFromJson(owner_->node_config_->node_id_filepath());
  bool found = false;
  for (const auto& node : proto->node_vec()) {
    if (node.id() == node_id) {
      found = true;
      break;
    }
  }
  if (!found) {
    // LOG(FATAL) ends the process, so the code below can rely on the node being in the
    // configuration.
    LOG(FATAL) << "Node with id " << node_id << " not found in cluster config!" << "\n"
               << " Cluster Config: " << ::util::proto::CompactText(*proto);
  }
  // Zero stands for an id not yet known, so a value the owner already has is kept.
  if (owner_->node_id_ == 0) owner_->node_id_ = node_id;
  // A negative version in the reply is raised to 0 before the configuration object is built.
  configs::ClusterConfig config(key, proto, std::max<int64_t>(0, result->current_version()));
  if (config.IsAppNode(node_id)) {
    LOG(INFO) << "Treating this node as App node for zentor session.";
    // The flag is only ever raised here. For a node that is not an app node it keeps the value it
    // had.
    owner_->is_app_node_ = true;
  }
  Finish();
}

// Waits, then runs the whole chain from discovery. Callers that want a different discovery
// candidate must raise num_retries_ before calling this.
void Client::EstablishSessionOp::RetryOp() {
  const int64_t delay = BackOffMs();
  TracePrintf(true, "Backing off by %ld ms", static_cast<long>(delay));
  owner_->encapsulated_component_->Add(Wrapped(std::function<void()>([this] { StartImpl(); })),
                                       ClampMs(delay));
}

}  // namespace tarvex::zentor::client
