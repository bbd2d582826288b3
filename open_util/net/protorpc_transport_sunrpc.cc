/*
 * Carries ProtoRpc messages over SunRPC, or hands them to TLS transports when the port calls for
 * that. The SunRPC procedure number selects the framing: 1 sends the bare payload, 2 adds a CRC32C
 * trailer. A client tries procedures until the server accepts one and then stays with it; the
 * server answers in the framing the request used. On both sides callbacks are wrapped in muter_,
 * which the destructor mutes and drains before it tears anything down. Certificate reloads reach
 * the TLS transports through raw pointers kept next to the owning ones.
 */
#include "open_util/net/protorpc_transport_sunrpc.h"

#include <arpa/inet.h>
#include <glog/logging.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <unordered_map>

#include "open_util/base/crc32c_sse42.h"
#include "open_util/net/sunrpc_listen_ports.h"
#include "open_util/net/protorpc_tls_hooks.h"
#include "open_util/net/tls_transport_hooks.h"

DEFINE_bool(protorpc_client_enable_checksums, true, "Toggle the protorpc checksum functionality.");
DEFINE_bool(sunrpc_server_transport_disable_checksum_procedure_for_test, false,
            "Test only flag used for testing backwards compatibility.");
DEFINE_bool(protorpc_client_inject_request_checksum_errors_for_test, false,
            "When set, we will inject checksum errors in unit tests when sending requests.");
DEFINE_bool(protorpc_server_inject_result_checksum_errors_for_test, false,
            "When set, we will inject checksum errors in unit tests when sending responses.");
// Looked up once per process by DisableChecksumMarkerFilePresent, so creating or deleting the file
// later changes nothing until a restart.
DEFINE_string(protorpc_checksum_marker_file, "/home/tarvex/data/pellix/disable_protorpc_checksum",
              "Marker file whose presence switches ProtoRpc checksums off.");
DEFINE_int64(fizz_num_connections_per_client, 1,
             "Specifies how many concurrent connections to be opened between a client and server "
             "pair. Only used with Fizz transport to improve concurrency");
// With 0 connections the Fizz loop in LoadTLSTransport would add no transport, and the client
// constructor would abort on its CHECK.
DEFINE_validator(fizz_num_connections_per_client,
                 [](const char*, int64_t value) { return value >= 1; });
DEFINE_int64(protorpc_reload_certs_in_debug_builds_secs, 3600,
             "The amount the time to trigger the alarm to reload certificates in debug builds.");
DEFINE_int32(protorpc_random_sleep_min_secs, 2,
             "Specifies the min value of the random time a server/client has  to wait before cert "
             "reload to avoid mass connection reset.");
DEFINE_int32(protorpc_random_sleep_max_secs, 600,
             "Specifies the max value of the random time a server/client has  to wait before cert "
             "reload to avoid mass connection reset.");

namespace tarvex::net {

namespace {

// The same routine encodes and decodes, so the one pointer serves for arguments and results on
// both sides.
xdrproc_t ZcbufXdr() { return reinterpret_cast<xdrproc_t>(&ZeroCopyBuffer::XDRZeroCopyBuffer); }

// The process-wide map from SunRPC server to its ProtoRpc transport.
struct ServerMap {
  thread::SpinLock lock;
  // Holds raw pointers and owns neither side; a transport adds itself in its constructor and takes
  // itself out in its destructor.
  std::unordered_map<const SunRpcServer*, ServerProtoRpcTransportSunRpc*> map;
};
ServerMap* GetServerMap() {
  static ServerMap* m = new ServerMap();
  return m;
}

// Delay of the next certificate reload of the QA cycle, in milliseconds.
int ReloadDelayMsecs() {
  ACMRandom rng(ACMRandom::HostnamePidTimeSeed());
  const int32_t lo = FLAGS_protorpc_random_sleep_min_secs;
  const int32_t hi = std::max(lo, FLAGS_protorpc_random_sleep_max_secs);
  const int64_t secs = rng.Uniform(lo, hi) + FLAGS_protorpc_reload_certs_in_debug_builds_secs;
  // The product is computed in 64 bits and clamped, because an int of milliseconds ends at
  // 2147483647, about 24.8 days. Larger flag values would overflow it, and negative sums become 0.
  return static_cast<int>(std::clamp<int64_t>(secs * 1000, 0, INT32_MAX));
}

// Both transport constructors call this, and call_once keeps it to one pair of log lines per
// process. The result is only logged; it selects no code path here.
void PrintCRC32HwCapabilitiesOnce() {
  static std::once_flag once;
  std::call_once(once, []() {
    LOG(INFO) << "Has SSE42 " << (__builtin_cpu_supports("sse4.2") ? "yes" : "no");
    LOG(INFO) << "Has PCLMUL " << (__builtin_cpu_supports("pclmul") ? "yes" : "no");
  });
}

}  // namespace

// Feeds the result of one segment into the next, so the value depends on the bytes and not on how
// the buffer is split up. An empty buffer gives 0.
uint32_t ComputeCRC32c(const ZeroCopyBuffer& zcbuf) {
  uint32_t crc = 0;
  for (const iovec& v : zcbuf.GetIOVecArray()) {
    crc = crc32c::Extend(crc, static_cast<const char*>(v.iov_base), v.iov_len);
  }
  return crc;
}

bool AreChecksumsEqual(uint32_t value, const std::string& bytes) {
  if (bytes.size() != 4) return false;
  for (int i = 0; i < 4; ++i) {
    // Byte i holds the bits from 8*i up, lowest byte first: 0x11223344 matches the bytes 44 33 22
    // 11. The cast to uint8_t keeps bytes above 0x7f from being sign-extended and failing the
    // comparison.
    if (static_cast<uint8_t>(bytes[i]) != ((value >> (8 * i)) & 0xff)) return false;
  }
  return true;
}

// Appends the serialized record and then its length as 4 bytes in network order, so the buffer
// reads payload, record, length. The length goes last because the receiver finds the record from
// the end. Must run once per buffer, since a second call would checksum the first trailer as
// payload.
void MaybeAddChecksum(uint64_t procedure, ZeroCopyBuffer* zcbuf, bool) {
  CHECK(zcbuf);
  if (procedure == 1) return;
  if (procedure != 2) {
    LOG(ERROR) << "Control should not reach here.";
    return;
  }
  const uint32_t crc = ComputeCRC32c(*zcbuf);
  ProtoRpcChecksum record;
  record.set_type(ProtoRpcChecksum::kCRC32);
  char le[4];
  for (int i = 0; i < 4; ++i) le[i] = static_cast<char>((crc >> (8 * i)) & 0xff);
  record.set_checksum(std::string(le, 4));
  const std::string bytes = record.SerializeAsString();
  const uint32_t be = htonl(static_cast<uint32_t>(bytes.size()));
  zcbuf->Append(bytes);
  zcbuf->Append(std::string(reinterpret_cast<const char*>(&be), 4));
}

// Undoes MaybeAddChecksum from the back. With 22 bytes whose last four say 8, the length is read
// at offset 18 and erased, the record is taken from offset 10, and the remaining 10 bytes are
// checked. The buffer is shortened on the way, so after a false return it may no longer hold the
// received message and must not be used as such.
bool ValidateAndEraseChecksum(uint64_t procedure, ZeroCopyBuffer* zcbuf) {
  if (procedure == 1) return true;
  CHECK_EQ(procedure, 2u) << "Control should not reach here.";
  // Too short even for the length field; the offset below would fall before the start of the
  // buffer.
  if (zcbuf->size() <= 3) return false;
  uint32_t be = 0;
  zcbuf->CopyToBuffer(&be, zcbuf->size() - 4, 4);
  zcbuf->Erase(zcbuf->size() - 4, 4);
  const uint32_t n = ntohl(be);
  if (n > zcbuf->size()) return false;
  ZeroCopyBuffer::Ptr tail = zcbuf->Extract(zcbuf->size() - n, n);
  ProtoRpcChecksum record;
  if (!record.ParseFromString(tail->ToString())) return false;
  if (record.type() != ProtoRpcChecksum::kCRC32) return false;
  if (!AreChecksumsEqual(ComputeCRC32c(*zcbuf), record.checksum())) return false;
  VLOG(100) << "Checksum validation succeeded.";
  return true;
}

bool DisableChecksumMarkerFilePresent() {
  static const bool present = []() {
    struct stat st;
    const bool found = stat(FLAGS_protorpc_checksum_marker_file.c_str(), &st) == 0;
    if (found) LOG(WARNING) << "Marker file to disable protorpc checksums found.";
    return found;
  }();
  return present;
}

std::vector<uint64_t> ConstructServerTransportSupportedProcedures() {
  // The test flag gives a server of the older kind, without checksums.
  if (FLAGS_sunrpc_server_transport_disable_checksum_procedure_for_test) return {1};
  // 2 carries checksums and 1 does not; keeping 1 lets clients without checksums go on working.
  return {2, 1};
}

namespace {
// Set when Singleton first runs, so SingletonIfCreated can tell whether a registry exists without
// making one.
std::atomic<SunRpcTransportMetricsRegistry*> metrics_registry{nullptr};
}  // namespace

SunRpcTransportMetricsRegistry* SunRpcTransportMetricsRegistry::Singleton() {
  static SunRpcTransportMetricsRegistry* r = [] {
    auto* made = new SunRpcTransportMetricsRegistry();
    metrics_registry.store(made);
    return made;
  }();
  return r;
}

SunRpcTransportMetricsRegistry* SunRpcTransportMetricsRegistry::SingletonIfCreated() {
  return metrics_registry.load();
}

// Prometheus text format, with HELP and TYPE once and then one sample per side. The server count
// grows in HandleRequest and the client count in HandleResponse, when a checksum does not
// validate.
std::string SunRpcTransportMetricsRegistry::ExportText() const {
  return "# HELP sunrpc_transport_checksum_errors Exports the checksum errors discovered.\n"
         "# TYPE sunrpc_transport_checksum_errors counter\n"
         "sunrpc_transport_checksum_errors{component=\"sunrpc_transport\",type=\"server\"} " +
         std::to_string(server_errors()) +
         "\n"
         "sunrpc_transport_checksum_errors{component=\"sunrpc_transport\",type=\"client\"} " +
         std::to_string(client_errors()) + "\n";
}

// ---------------------------------------------------------------------------
// Client.

struct ClientProtoRpcTransportSunRpc::InFlight {
  SunRpc::Ptr call;
  // The call is created with raw pointers to both buffers, so they are kept here until
  // HandleResponse has finished with the call.
  ZeroCopyBuffer::Ptr request;
  ZeroCopyBuffer::Ptr result;
};

// server_port_ reads through client_ because the argument has already been moved from. Without a
// TLS override the constructor returns early, the transport vectors stay empty and SendRequest
// uses SunRPC for every call.
ClientProtoRpcTransportSunRpc::ClientProtoRpcTransportSunRpc(
    std::shared_ptr<SunRpcClient> client, std::shared_ptr<TransportModeDecider> decider,
    uint64_t program, uint64_t version)
    : client_(std::move(client)),
      server_port_(client_->server_port()),
      program_(program),
      version_(version),
      checksums_disabled_(DisableChecksumMarkerFilePresent()),
      whitelist_(NativeSunrpcWhitelist::GetOrCreateSingleton()),
      random_(ACMRandom::HostnamePidTimeSeed()) {
  PrintCRC32HwCapabilitiesOnce();
  LOG(INFO) << "Server ip : " << client_->server_addr().ToString()
            << " Server port: " << server_port_;
  if (decider) {
    transport_mode_ = decider->GetTransportMode(TcpEndpoint(client_->server_addr(), server_port_));
  }
  if (!TlsTransportHooks::ShouldOverrideWithTLSTransport(server_port_)) return;
  VLOG(1) << "Underlying client transport supports encryption.";
  TLSTransportInterface::TrustChainPtr cred_content =
      ProtoRpcTlsHooks::GetGrpcClientParams(/*use_node_identity=*/false);
  CHECK(cred_content) << "no client credentials for the TLS transport";
  // Loaded before the watch is registered, because ReloadCerts walks the vector without a lock and
  // it must not grow any more by then.
  LoadTLSTransport(client_->server_addr().ToString(), server_port_, cred_content);
  std::function<void()> on_change = [this]() {
    LOG(INFO) << "Reloading creds for fizz transport to: " << ServerDescription();
    ReloadCerts();
  };
  muter_.Wrap(&on_change);
  cert_watch_id_ =
      ProtoRpcTlsHooks::RegisterCertFileChanges(cred_content->filepath_to_watch, std::move(on_change));
  CHECK(!tls_transport_vec_.empty()) << "no TLS transport for port " << server_port_;
  CHECK(!tls_transport_raw_ptr_vec_.empty());
}

ClientProtoRpcTransportSunRpc::~ClientProtoRpcTransportSunRpc() {
  // ReloadCerts may be running on another thread and walks the raw pointers, so it has to be
  // finished before the vectors are cleared.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  if (cert_watch_id_ != -1 && !ProtoRpcTlsHooks::CancelCertFileWatch(cert_watch_id_)) {
    LOG(ERROR) << "Unexpected.";
  }
  tls_transport_raw_ptr_vec_.clear();
  tls_transport_vec_.clear();
}

void ClientProtoRpcTransportSunRpc::LoadTLSTransport(
    const std::string& address, uint16_t port,
    const TLSTransportInterface::TrustChainPtr& trust_chain) {
  thread::ScopedSpinLocker l(&lock_);
  CHECK(tls_transport_vec_.empty());
  auto add = [this, &address, port](std::shared_ptr<ProtoRpcClient::Transport> transport) {
    CHECK(transport) << "the TLS module made no transport for " << address << ":" << port;
    auto* tls = dynamic_cast<TLSTransportInterface*>(transport.get());
    CHECK(tls) << "a TLS transport that cannot reload certificates";
    // Both vectors are filled in step: the first owns the transport, the second keeps the reload
    // interface of the same object, so ReloadCerts needs no cast.
    tls_transport_vec_.push_back(std::move(transport));
    tls_transport_raw_ptr_vec_.push_back(tls);
  };
  // Fizz wins when it is enabled and has a port for this one; 0 means there is none and leaves the
  // choice to gRPC. If neither has a port nothing is added, and the constructor's CHECK stops the
  // process.
  const uint16_t fizz_port =
      ProtoRpcTlsHooks::ShouldUseFizzForTLSTransport() ? ProtoRpcTlsHooks::GetFizzPort(port) : 0;
  if (fizz_port != 0) {
    // The endpoint's own text: an IPv4 server keeps its dotted form.
    const std::string endpoint = TcpEndpoint(client_->server_addr(), fizz_port).ToString();
    LOG(INFO) << "Using Fizz transport for connection " << endpoint
              << " instead of sunrpc port: " << port << ". "
              << (port == 11111 ? "Replication rpcs may still use sunrpc over 11111." : "");
    for (int64_t i = 0; i < FLAGS_fizz_num_connections_per_client; ++i) {
      add(ProtoRpcTlsHooks::MakeFizzClientTransport(
          endpoint, client_->ConstructSunRpcConnectionParams(), trust_chain,
          client_->event_driver()));
    }
    return;
  }
  if (const uint16_t grpc_port = ProtoRpcTlsHooks::GetGrpcPort(port)) {
    const std::string endpoint = TcpEndpoint(client_->server_addr(), grpc_port).ToString();
    LOG(INFO) << "Using GRPC transport for connection " << endpoint
              << " instead of sunrpc port: " << port;
    add(ProtoRpcTlsHooks::MakeGrpcClientTransport(endpoint, trust_chain));
  }
}

void ClientProtoRpcTransportSunRpc::ReloadCerts() {
  TLSTransportInterface::TrustChainPtr cred_content =
      ProtoRpcTlsHooks::GetGrpcClientParams(/*use_node_identity=*/false);
  if (!cred_content) {
    // Renewed files that cannot be read yet: the next change brings them.
    LOG(ERROR) << "No client credentials to reload for " << ServerDescription()
               << "; keeping the current ones";
    return;
  }
  for (TLSTransportInterface* tls : tls_transport_raw_ptr_vec_) tls->ReloadCerts(cred_content);
}

// Each run queues the next one with a freshly drawn delay, and the first reload also waits for
// one. The cycle has no stop call; it ends when the destructor mutes the wrapped closure.
void ClientProtoRpcTransportSunRpc::ReloadCertsInQaBuilds() {
  std::function<void()> fn = [this]() {
    VLOG(1) << "Reloading certs in client.";
    ReloadCerts();
    ReloadCertsInQaBuilds();
  };
  muter_.Wrap(&fn);
  client_->event_driver()->Add(std::move(fn), ReloadDelayMsecs());
}

std::string ClientProtoRpcTransportSunRpc::ServerDescription() const {
  return client_->server_addr().ToString() + ":" + std::to_string(server_port_);
}

// The answer depends on the method: even with TLS transports loaded, one that the whitelist forces
// onto plain SunRPC counts as not secure.
bool ClientProtoRpcTransportSunRpc::IsTransportSecure(const std::string& service_name,
                                                      const std::string& method_name) const {
  if (tls_transport_vec_.empty()) return false;
  return !whitelist_->ShouldForceSunRpcForPerformance(service_name, method_name, server_port_);
}

// Chooses the path for one request: TLS if loaded and not overruled, else SunRPC. While no
// procedure is negotiated, it also prepares a retry that calls this method again with a copy of
// the frame. Example: with 2 and 1 left to try and a server that knows only 1, the first attempt
// sends 2, HandleResponse gets PROC_UNAVAIL, drops 2 and queues the retry, which sends 1.
void ClientProtoRpcTransportSunRpc::SendRequest(ZeroCopyBuffer::Ptr frame, int timeout_msecs,
                                                bool retry, ProtoRpcClient::DoneCb done,
                                                ProtoRpcClient::TraceCb trace,
                                                const std::string& service_name,
                                                const std::string& method_name) {
  if (!tls_transport_vec_.empty()) {
    const bool forced =
        whitelist_->ShouldForceSunRpcForPerformance(service_name, method_name, server_port_);
    // The whitelist can force a method onto SunRPC, but a transport_mode_ of 1 overrules it and
    // keeps TLS.
    if (!forced || transport_mode_ == 1) {
      const size_t pick = static_cast<size_t>(random_.Next()) % tls_transport_vec_.size();
      tls_transport_vec_[pick]->SendRequest(std::move(frame), timeout_msecs, retry,
                                            std::move(done), std::move(trace), service_name,
                                            method_name);
      return;
    }
  }
  uint64_t procedure = 1;
  std::function<void()> retry_fn;
  if (FLAGS_protorpc_client_enable_checksums && !checksums_disabled_) {
    // 0 means that no procedure has succeeded yet; afterwards the atomic read is enough and
    // negotiator_lock_ is not taken.
    procedure = negotiated_procedure_.load();
    if (procedure == 0) {
      {
        thread::ScopedSpinLocker l(&negotiator_lock_);
        procedure = remaining_procedures_to_try_.empty() ? 0 : remaining_procedures_to_try_.front();
      }
      if (procedure == 0) {
        // Never inline: the caller may hold its own locks.
        std::function<void()> fail = [done = std::move(done)]() {
          done(ProtoRpcStatus::kTransportError, "Procedure negotiation incomplete.", nullptr,
               nullptr);
        };
        muter_.Wrap(&fail);
        client_->event_driver()->Add(std::move(fail));
        return;
      }
      // Cloned before MaybeAddChecksum changes frame; a retry with the changed one would send the
      // first trailer as part of the payload.
      ZeroCopyBuffer::Ptr copy = frame->MakeClone(int64_t{0}, int64_t{-1});
      retry_fn = [this, copy, timeout_msecs, retry, done, trace, service_name, method_name]() {
        SendRequest(copy, timeout_msecs, retry, done, trace, service_name, method_name);
      };
      muter_.Wrap(&retry_fn);
    }
  }
  MaybeAddChecksum(procedure, frame.get());
  auto entry = std::make_shared<InFlight>();
  entry->request = std::move(frame);
  entry->result = std::make_shared<ZeroCopyBuffer>(0);
  entry->call = client_->CreateSunRpc(program_, version_, procedure, entry->request.get(),
                                      ZcbufXdr(), entry->result.get(), ZcbufXdr(), nullptr, retry,
                                      std::move(trace));
  std::list<std::shared_ptr<InFlight>>::iterator pos;
  {
    thread::ScopedSpinLocker l(&lock_);
    // The list keeps pos valid while other requests are added and finished, so the completion can
    // remove its own entry without a search.
    pos = in_flight_.insert(in_flight_.end(), entry);
  }
  std::function<void()> completion = [this, pos, done = std::move(done), procedure,
                                      retry_fn = std::move(retry_fn)]() {
    HandleResponse(pos, done, procedure, retry_fn);
  };
  muter_.Wrap(&completion);
  // If the completion runs before this call returns, it removes the list entry; the local entry
  // pointer keeps the SunRpc alive until then.
  entry->call->SendRequest(std::move(completion), timeout_msecs);
}

void ClientProtoRpcTransportSunRpc::HandleResponse(
    std::list<std::shared_ptr<InFlight>>::iterator pos, const ProtoRpcClient::DoneCb& done,
    uint64_t procedure, std::function<void()> retry) {
  std::shared_ptr<InFlight> entry;
  {
    thread::ScopedSpinLocker l(&lock_);
    // Moved out under the lock and kept to the end, because the checksum test and done still use
    // its buffers without the lock.
    entry = std::move(*pos);
    in_flight_.erase(pos);
  }
  std::shared_ptr<const TcpConnectionHandle> handle = entry->call->connection_handle();
  switch (entry->call->status()) {
    case SunRpc::kResponseParsed: {
      const rpc_msg* reply = entry->call->response()->header_body().get();
      if (!reply || reply->rm_reply.rp_stat != MSG_ACCEPTED) {
        done(ProtoRpcStatus::kTransportError, "Server refused to accept our request.", handle,
             nullptr);
        return;
      }
      const accept_stat stat = reply->acpted_rply.ar_stat;
      if (stat == SUCCESS) {
        uint64_t current = negotiated_procedure_.load();
        // Raises the value and never lowers it. If one request succeeds with 2 while another
        // succeeds with 1, the result is 2 in either order. A failed exchange reloads current, so
        // the loop ends as soon as another thread has stored the same or a higher number.
        while (current < procedure) {
          if (negotiated_procedure_.compare_exchange_weak(current, procedure)) {
            LOG(INFO) << "Negotiated to procedure " << procedure
                      << " for connection to: " << ServerDescription();
            break;
          }
        }
        // Checked after the negotiation step: SUCCESS already shows that the server knows the
        // procedure, even if the payload turns out damaged.
        if (ValidateAndEraseChecksum(procedure, entry->result.get())) {
          done(ProtoRpcStatus::kNoError, "", handle, entry->result);
        } else {
          SunRpcTransportMetricsRegistry::Singleton()->IncrementClientErrorCount();
          LOG(ERROR) << "Response checksum mismatch encountered at client side "
                     << "when communicating with: " << ServerDescription();
          done(ProtoRpcStatus::kTransportError, "Response checksum validation failed at client.",
               handle, nullptr);
        }
        return;
      }
      if (stat == PROC_UNAVAIL) {
        LOG(WARNING) << "Procedure " << procedure
                     << " is not available at server: " << ServerDescription();
        {
          thread::ScopedSpinLocker l(&negotiator_lock_);
          auto& v = remaining_procedures_to_try_;
          // Several requests may have tried the same procedure at once; erasing a number that is
          // already gone does nothing, and each still has its own retry.
          v.erase(std::remove(v.begin(), v.end(), procedure), v.end());
        }
        // Set only for requests sent while nothing was negotiated. The retry goes through the
        // event driver, so a chain of refusals does not nest calls.
        if (retry) {
          client_->event_driver()->Add(std::move(retry));
        } else {
          done(ProtoRpcStatus::kTransportError, "Procedure negotiation incomplete.", handle,
               nullptr);
        }
        return;
      }
      if (stat == SYSTEM_ERR) {
        // Our server's answer to a call over its message size limit.
        done(ProtoRpcStatus::kTransportError, kProtoRpcServerRefusedLargeRequestError, handle,
             nullptr);
        return;
      }
      if (stat == GARBAGE_ARGS) {
        done(ProtoRpcStatus::kTransportError,
             "Could not parse request on server, or checksum failure.", handle, nullptr);
        return;
      }
      done(ProtoRpcStatus::kTransportError, "Server refused to accept our request.", handle,
           nullptr);
      return;
    }
    case SunRpc::kResponseParseError:
      done(ProtoRpcStatus::kTransportError, "Error while parsing the response.", handle, nullptr);
      return;
    case SunRpc::kConnectionError:
      done(ProtoRpcStatus::kTransportError,
           "Connection error while communicating with the server.", handle, nullptr);
      return;
    case SunRpc::kTimeout:
      done(ProtoRpcStatus::kTimeout, "Timeout while communicating with the server.", handle,
           nullptr);
      return;
    case SunRpc::kRequestTooLarge:
      done(ProtoRpcStatus::kTransportError, kProtoRpcRequestTooLargeError, handle, nullptr);
      return;
    case SunRpc::kResponseTooLarge:
      done(ProtoRpcStatus::kTransportError, kProtoRpcResponseTooLargeError, handle, nullptr);
      return;
    default:
      LOG(DFATAL) << "Unexpected status";
      done(ProtoRpcStatus::kTransportError, "Unexpected status", handle, nullptr);
  }
}

// ---------------------------------------------------------------------------
// Server.

ServerProtoRpcTransportSunRpc::ServerProtoRpcTransportSunRpc(std::shared_ptr<SunRpcServer> server,
                                                             uint64_t program, uint64_t version)
    : server_(std::move(server)),
      program_(program),
      version_(version),
      supported_procedures_(ConstructServerTransportSupportedProcedures()) {
  PrintCRC32HwCapabilitiesOnce();
  {
    ServerMap* m = GetServerMap();
    thread::ScopedSpinLocker l(&m->lock);
    // A later transport for the same server replaces the entry, which is why the destructor
    // compares before erasing.
    m->map[server_.get()] = this;
  }
  uint16_t port = server_->listen_port();
  if (port == 0) {
    port = RecordedSunRpcListenPort(server_.get());
    LOG(INFO) << "Found sunrpc port for the current transport through "
              << "connection multiplexer: " << port;
    if (port == 0) return;
  }
  MaybeInitializeGrpcOverride(port);
}

ServerProtoRpcTransportSunRpc::~ServerProtoRpcTransportSunRpc() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  {
    ServerMap* m = GetServerMap();
    thread::ScopedSpinLocker l(&m->lock);
    auto it = m->map.find(server_.get());
    if (it != m->map.end() && it->second == this) m->map.erase(it);
  }
  if (request_handler_) server_->UnregisterService(program_, version_);
  if (cert_watch_id_ != -1 && !ProtoRpcTlsHooks::CancelCertFileWatch(cert_watch_id_)) {
    LOG(ERROR) << "Unexpected.";
  }
  filter_.reset();
  tls_transport_raw_ptr_ = nullptr;
  tls_transport_.reset();
  request_handler_ = nullptr;
}

ServerProtoRpcTransportSunRpc* ServerProtoRpcTransportSunRpc::GetProtoRpcTransportUsingSunRpcServer(
    const SunRpcServer* server) {
  ServerMap* m = GetServerMap();
  thread::ScopedSpinLocker l(&m->lock);
  auto it = m->map.find(server);
  return it == m->map.end() ? nullptr : it->second;
}

bool ServerProtoRpcTransportSunRpc::IsProcedureSupported(uint64_t procedure) const {
  return std::find(supported_procedures_.begin(), supported_procedures_.end(), procedure) !=
         supported_procedures_.end();
}

// Works in either order with RegisterRequestHandler: whichever comes second passes the handler to
// the TLS listener, both under setup_mu_. A further call returns at once when a listener exists,
// so filter and certificate watch are set up once.
void ServerProtoRpcTransportSunRpc::MaybeInitializeGrpcOverride(uint16_t port) {
  std::lock_guard<std::mutex> l(setup_mu_);
  if (tls_transport_ || !TlsTransportHooks::ShouldOverrideWithTLSTransport(port)) return;
  filter_ = std::make_unique<AllowedSunrpcFilterForSplitPort>(
      port, NativeSunrpcWhitelist::GetOrCreateSingleton());
  TLSTransportInterface::TrustChainPtr ssl_cred_content = ProtoRpcTlsHooks::GetGrpcServerParams();
  CHECK(ssl_cred_content) << "no server credentials for the TLS listener";
  LoadTLSTransport(port, ssl_cred_content);
  std::function<void()> on_change = [this]() { ReloadCerts(); };
  muter_.Wrap(&on_change);
  cert_watch_id_ = ProtoRpcTlsHooks::RegisterCertFileChanges(ssl_cred_content->filepath_to_watch,
                                                             std::move(on_change));
  CHECK(tls_transport_) << "no TLS listener for port " << port;
  CHECK(tls_transport_raw_ptr_);
  if (request_handler_) tls_transport_->RegisterRequestHandler(request_handler_);
}

void ServerProtoRpcTransportSunRpc::LoadTLSTransport(
    uint16_t port, const TLSTransportInterface::TrustChainPtr& trust_chain) {
  CHECK(!tls_transport_);
  if (FLAGS_force_sunrpc_port_for_tls) {
    LOG(INFO) << "Stopping sunrpc server so that we can re-use the port " << port << " for TLS.";
    // Has to come before a listener is made, which could not bind the port while the SunRPC server
    // still holds it.
    server_->Stop();
  }
  std::shared_ptr<ProtoRpcServer::Transport> listener;
  const uint16_t fizz_port =
      ProtoRpcTlsHooks::ShouldUseFizzForTLSTransport() ? ProtoRpcTlsHooks::GetFizzPort(port) : 0;
  if (fizz_port != 0) {
    LOG(INFO) << "Server using fizz tranport over port: " << fizz_port
              << " Original sunrpc port: " << port;
    listener = ProtoRpcTlsHooks::MakeFizzServerTransport(
        fizz_port, server_->params(), server_->ConstructSunRpcConnectionParams(), trust_chain,
        server_->event_driver());
  } else if (const uint16_t grpc_port = ProtoRpcTlsHooks::GetGrpcPort(port)) {
    LOG(INFO) << "Overriding the server transport with TLS. Listening for "
              << "connections on port " << grpc_port << " instead of sunrpc port " << port;
    listener =
        ProtoRpcTlsHooks::MakeGrpcServerTransport(grpc_port, server_->num_shards(), trust_chain);
  }
  if (!listener) return;
  auto* tls = dynamic_cast<TLSTransportInterface*>(listener.get());
  CHECK(tls) << "TLS listener for port " << port << " cannot reload certificates";
  tls_transport_ = std::move(listener);
  tls_transport_raw_ptr_ = tls;
}

void ServerProtoRpcTransportSunRpc::ReloadCerts() {
  TLSTransportInterface::TrustChainPtr cred_content = ProtoRpcTlsHooks::GetGrpcServerParams();
  if (!cred_content) {
    // Renewed files that cannot be read yet: the next change brings them.
    LOG(ERROR) << "No server credentials to reload; keeping the current ones";
    return;
  }
  TLSTransportInterface* tls;
  {
    std::lock_guard<std::mutex> l(setup_mu_);
    // Only the pointer is read under the lock; the reload runs outside it, so a slow one does not
    // hold up RegisterRequestHandler.
    tls = tls_transport_raw_ptr_;
  }
  if (tls) tls->ReloadCerts(cred_content);
}

void ServerProtoRpcTransportSunRpc::ReloadCertsInQaBuilds() {
  std::function<void()> fn = [this]() {
    VLOG(1) << "Reloading certs in server.";
    ReloadCerts();
    ReloadCertsInQaBuilds();
  };
  muter_.Wrap(&fn);
  server_->event_driver()->Add(std::move(fn), ReloadDelayMsecs());
}

void ServerProtoRpcTransportSunRpc::RegisterRequestHandler(ProtoRpcServer::RequestHandler handler) {
  std::lock_guard<std::mutex> l(setup_mu_);
  // Stored before RegisterService, because calls may arrive as soon as the service is known and
  // HandleRequest aborts without a handler.
  request_handler_ = std::move(handler);
  if (tls_transport_) tls_transport_->RegisterRequestHandler(request_handler_);
  std::function<void(SunRpc::Ptr)> fn = [this](SunRpc::Ptr call) { HandleRequest(std::move(call)); };
  muter_.Wrap(&fn);
  server_->RegisterService(program_, version_, std::move(fn));
}

void ServerProtoRpcTransportSunRpc::ReplyWithAcceptStatus(const SunRpc::Ptr& call,
                                                          accept_stat status) {
  call->SendResponse(
      SunRpcServer::MakeAcceptedErrorReply(call->request()->call_msg()->rm_xid, status, 1, 1));
}

void ServerProtoRpcTransportSunRpc::HandleRequest(SunRpc::Ptr call) {
  const uint64_t procedure = call->request()->call_msg()->rm_call.cb_proc;
  // Sent before the arguments are looked at; a client that is still negotiating takes this answer
  // as the signal to try its next procedure.
  if (!IsProcedureSupported(procedure)) return ReplyWithAcceptStatus(call, PROC_UNAVAIL);
  auto arg = std::make_shared<ZeroCopyBuffer>(0);
  {
    ZeroCopyBuffer::Ptr args = call->request()->Args();
    auto xdr = args->MakeParserXDR();
    if (!ZeroCopyBuffer::XDRZeroCopyBuffer(xdr.get(), arg.get())) {
      return ReplyWithAcceptStatus(call, GARBAGE_ARGS);
    }
  }
  if (!ValidateAndEraseChecksum(procedure, arg.get())) {
    SunRpcTransportMetricsRegistry::Singleton()->IncrementServerErrorCount();
    const auto& conn = call->connection_handle();
    LOG(ERROR) << "Request checksum mismatch encountered at server side. Client is: "
               << (conn ? conn->remote_endpoint()->ToString() : std::string());
    return ReplyWithAcceptStatus(call, GARBAGE_ARGS);
  }
  // The closure holds call, which keeps it alive until the handler answers, however late. The
  // procedure is kept too, so the response gets a trailer exactly when the request had one.
  ProtoRpcServer::ResponseSender sender = [this, call, procedure](ZeroCopyBuffer::Ptr response,
                                                                  std::function<void()> done) {
    if (done) {
      // Attached before SendResponse, since the response is handed off there; unlike in the local
      // transport, done is not called directly.
      call->response()->written_runner_ =
          std::make_shared<const SunRpc::Runner>(std::move(done));
    }
    SendResponse(std::move(response), call, procedure);
  };
  muter_.Wrap(&sender);
  CHECK(request_handler_);
  // filter_ is passed as a raw pointer and is null without a TLS override.
  request_handler_(std::move(arg), call->connection_handle(), std::move(sender), filter_.get());
}

void ServerProtoRpcTransportSunRpc::SendResponse(ZeroCopyBuffer::Ptr response, SunRpc::Ptr call,
                                                 uint64_t procedure) {
  // The trailer goes on before MakeSuccessReply takes the buffer. A null response aborts inside
  // MaybeAddChecksum.
  MaybeAddChecksum(procedure, response.get());
  call->SendResponse(call->MakeSuccessReply(ZcbufXdr(), response.get()));
}

}  // namespace tarvex::net
