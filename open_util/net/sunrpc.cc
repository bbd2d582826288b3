/*
 * Holds one ONC RPC call as a shared record, decodes and encodes its messages, and hands sending
 * over to functions set from outside. On the server, Request::Parse splits a message into header
 * and arguments, and MakeSuccessReply answers under the same xid. On the client, Response::Parse
 * decodes into a header_body_ that must be set beforehand. Each send_func_ is used up by one Send.
 */
#include "open_util/net/sunrpc.h"

#include <cstdlib>
#include <cstring>

#include <glog/logging.h>

#include "open_util/base/monotonic_time.h"

namespace tarvex::net {

namespace {
// SunRpc's constructor is protected, so std::make_shared needs this derived class with a public
// one.
class SunRpcImpl : public SunRpc {
 public:
  SunRpcImpl(bool is_server, int64_t id) : SunRpc(is_server, id) {}
};
}  // namespace

// xdr_free releases only what decoding allocated inside the message; the struct itself came from
// calloc and needs its own free.
void SunRpc::CallMsgDestroyer::operator()(rpc_msg* msg) const {
  xdr_free(reinterpret_cast<xdrproc_t>(xdr_callmsg), reinterpret_cast<char*>(msg));
  free(msg);
}

void SunRpc::AuthUnixParmsDestroyer::operator()(authunix_parms* parms) const {
  xdr_free(reinterpret_cast<xdrproc_t>(xdr_authunix_parms), reinterpret_cast<char*>(parms));
  free(parms);
}

SunRpc::SunRpc(bool is_server, int64_t rpc_id)
    : is_server_(is_server),
      rpc_id_(rpc_id),
      request_(std::make_shared<Request>(this)),
      response_(std::make_shared<Response>(this)),
      destructor_runner_(std::make_shared<Runner>(std::function<void()>([] {}))) {}

SunRpc::Ptr SunRpc::CreatePtr(bool is_server, int64_t rpc_id) {
  return std::make_shared<SunRpcImpl>(is_server, rpc_id);
}

bool SunRpc::Request::Parse(ZeroCopyBuffer::PtrConst message) {
  CHECK(owner_->is_server_);
  header_body_zcbuf_ = std::move(message);
  // Zeroed memory matters: XDR allocates buffers for null pointers, and after a failed decode the
  // destroyer meets nulls, not garbage.
  call_msg_.reset(static_cast<rpc_msg*>(calloc(1, sizeof(rpc_msg))), CallMsgDestroyer());
  auto xdr = header_body_zcbuf_->MakeParserXDR();
  if (!xdr_callmsg(xdr.get(), call_msg_.get())) return false;
  // Arguments start here. With empty credential and verifier the header is ten 4-byte words, so
  // Args() begins at byte 40.
  header_length_ = xdr_getpos(xdr.get());
  const opaque_auth& cred = call_msg_->rm_call.cb_cred;
  if (cred.oa_flavor == AUTH_UNIX) {
    auth_unix_parms_.reset(static_cast<authunix_parms*>(calloc(1, sizeof(authunix_parms))),
                           AuthUnixParmsDestroyer());
    XDR mem;
    xdrmem_create(&mem, cred.oa_base, cred.oa_length, XDR_DECODE);
    bool ok = xdr_authunix_parms(&mem, auth_unix_parms_.get());
    xdr_destroy(&mem);
    return ok;
  }
  return true;
}

ZeroCopyBuffer::Ptr SunRpc::Request::Args() const {
  return header_body_zcbuf_->MakeClone(header_length_);
}

void SunRpc::Request::Send(std::function<void()> done_cb, int32_t timeout_msecs) {
  CHECK(send_func_);
  // The long long factor avoids 32-bit overflow: 3,000,000 ms is 3,000,000,000 us. Zero or less
  // sets no deadline.
  if (timeout_msecs > 0) deadline_usecs_ = MonotonicTime::NowUsecs() + timeout_msecs * 1000LL;
  auto fn = std::move(send_func_);
  // A moved-from std::function has no guaranteed state; clearing it makes a second Send fail the
  // CHECK.
  send_func_ = nullptr;
  fn(owner_->shared_from_this(), std::move(done_cb));
}

bool SunRpc::Response::Parse(ZeroCopyBuffer::PtrConst message) {
  CHECK(!owner_->is_server_);
  reply_zcbuf_ = std::move(message);
  CHECK(header_body_);
  auto xdr = reply_zcbuf_->MakeParserXDR();
  // True means only that the reply decoded; a reply in which the server denies the call also
  // decodes.
  return xdr_replymsg(xdr.get(), header_body_.get());
}

void SunRpc::Response::Send(ZeroCopyBuffer::PtrConst reply) {
  CHECK(send_func_);
  // A null reply keeps whatever reply_zcbuf_ already holds.
  if (reply) reply_zcbuf_ = std::move(reply);
  auto fn = std::move(send_func_);
  send_func_ = nullptr;
  fn(owner_->shared_from_this());
}

ZeroCopyBuffer::Ptr SunRpc::MakeSuccessReply(xdrproc_t results_xdr, const void* results) const {
  rpc_msg reply{};
  reply.rm_xid = request_->call_msg_->rm_xid;
  reply.rm_direction = REPLY;
  reply.rm_reply.rp_stat = MSG_ACCEPTED;
  reply.acpted_rply.ar_verf = _null_auth;
  reply.acpted_rply.ar_stat = SUCCESS;
  reply.acpted_rply.ar_results.where = static_cast<caddr_t>(const_cast<void*>(results));
  reply.acpted_rply.ar_results.proc =
      results_xdr ? results_xdr : reinterpret_cast<xdrproc_t>(xdr_void);
  auto out = std::make_shared<ZeroCopyBuffer>();
  auto xdr = out->MakeSerializerXDR();
  CHECK(xdr_replymsg(xdr.get(), &reply));
  return out;
}

std::ostream& operator<<(std::ostream& os, SunRpc::Status status) {
  switch (status) {
    case SunRpc::kResponseAwaited: return os << "kResponseAwaited";
    case SunRpc::kResponseParsed: return os << "kResponseParsed";
    case SunRpc::kResponseParseError: return os << "kResponseParseError";
    case SunRpc::kConnectionError: return os << "kConnectionError";
    case SunRpc::kTimeout: return os << "kTimeout";
    case SunRpc::kRequestTooLarge: return os << "kRequestTooLarge";
    case SunRpc::kResponseTooLarge: return os << "kResponseTooLarge";
  }
  return os << "Unknown SunRpc status " << static_cast<int32_t>(status);
}

}  // namespace tarvex::net
