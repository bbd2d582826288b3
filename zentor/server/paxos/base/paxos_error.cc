/*
 * Turns the outcome of a finished RPC into a Paxos error type with a detail text, and error types
 * into names for the log. The converter leaves at once on success; otherwise it maps the transport
 * status, or the application error carried by the response, to a type and logs the result through
 * ToString. Since ToString ends the process on an unknown number, the converter has to settle on a
 * defined type before it logs.
 */
#include "zentor/server/paxos/base/paxos_error.h"

#include <glog/logging.h>

#include "open_util/net/protorpc.h"
#include "open_util/net/transport_endpoint.h"

namespace tarvex::zentor::server_paxos {

// The switch has no default, which lets a compiler warn when an enumerator lacks a case. A number
// without a case, such as 16, falls through to the fatal log.
const char* PaxosError::ToString(Type type) {
  switch (type) {
    case kNoError: return "kNoError";
    case kTransportError: return "kTransportError";
    case kUnresolvable: return "kUnresolvable";
    case kTimeout: return "kTimeout";
    case kRetry: return "kRetry";
    case kIncorrectNodeId: return "kIncorrectNodeId";
    case kProposerNotInView: return "kProposerNotInView";
    case kInstanceAlreadyChosen: return "kInstanceAlreadyChosen";
    case kPreviousInstanceUnchosen: return "kPreviousInstanceUnchosen";
    case kLeasedToAnotherNode: return "kLeasedToAnotherNode";
    case kPreempted: return "kPreempted";
    case kNoAcceptedValue: return "kNoAcceptedValue";
    case kAcceptedValueMismatch: return "kAcceptedValueMismatch";
    case kCannotGarbageCollect: return "kCannotGarbageCollect";
    case kNoValueForInstance: return "kNoValueForInstance";
    case kClusterIdMismatch: return "kClusterIdMismatch";
    case kEncryptionRequired: return "kEncryptionRequired";
  }
  // The text is the same whatever number came in, and the death tests match it. The return after
  // it is not reached; it gives the function a value on this path.
  LOG(FATAL) << "Invalid error kErrorCount";
  return "";
}

std::pair<PaxosError::Type, std::string> PaxosError::ProtoRpcErrorConverter(const net::ProtoRpc& rpc) {
  const net::ProtoRpc::Response& response = rpc.response();
  // Kept as an int so that a status number outside the enum can reach the default branch and be
  // logged as a number.
  const int status = response.Status();
  if (status == net::ProtoRpcStatus::kNoError) return {kNoError, std::string()};

  std::string detail = response.HasErrorDetail() ? response.ErrorDetail() : std::string();
  // The suffix is for the branch messages, which mention a detail when there is one: "no Prepare"
  // becomes ", detail: no Prepare". The closing log line prints the plain detail instead.
  const std::string detail_suffix = detail.empty() ? std::string() : ", detail: " + detail;
  Type type = kTransportError;
  switch (status) {
    case net::ProtoRpcStatus::kTimeout:
      type = kTimeout;
      break;
    case net::ProtoRpcStatus::kTransportError:
      type = kTransportError;
      break;
    // A peer lacking the service or the method gives kRetry, not kTransportError, so callers can
    // tell it from a broken connection.
    case net::ProtoRpcStatus::kServiceError:
      LOG(ERROR) << "Peer reported that service is not implemented" << detail_suffix;
      type = kRetry;
      break;
    case net::ProtoRpcStatus::kMethodError:
      LOG(ERROR) << "Peer reported that method is not implemented" << detail_suffix;
      type = kRetry;
      break;
    case net::ProtoRpcStatus::kAppError: {
      const int32_t err = response.AppError();
      // kNoError is itself a valid enumerator, so it is excluded by hand; otherwise a failed RPC
      // would be returned as a success. IsValid rejects gaps such as 16 as well as numbers out of
      // range.
      if (err != kNoError && IsValid(err)) {
        type = static_cast<Type>(err);
      } else {
        // A peer that breaks the protocol fails this call only.
        LOG(ERROR) << "Peer returned the undefined application error " << err << detail_suffix;
        // Passing the raw number on would make ToString below end this process because of what a
        // peer sent.
        type = kTransportError;
      }
      break;
    }
    default:
      LOG(ERROR) << "Unrecognized status " << status << detail_suffix;
      type = kTransportError;
      break;
  }

  std::string peer = "self (or timeout)";
  // Either pointer may be null, for example on a time-out without a connection; the placeholder
  // text then stays.
  if (rpc.connection() && rpc.connection()->remote_endpoint()) {
    peer = rpc.connection()->remote_endpoint()->ToString();
  }
  // Every failure reaches this line, so a branch that logged its own message above yields two
  // lines. The detail is printed before the return moves it away.
  LOG(INFO) << "RPC to peer=" << peer << " service=" << rpc.request().GetServiceName()
            << " method=" << rpc.request().GetMethodName() << " returned error=" << ToString(type)
            << " Error Detail: " << detail;
  return {type, std::move(detail)};
}

}  // namespace tarvex::zentor::server_paxos
