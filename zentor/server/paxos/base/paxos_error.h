// The names of the Paxos error types, and the conversion of a finished
// ProtoRpc into a Paxos error type and a detail text. Any thread.
#pragma once

#include <string>
#include <utility>

#include "zentor/server/paxos/base/paxos.pb.h"

namespace tarvex::net {
class ProtoRpc;
}

namespace tarvex::zentor::server_paxos {

class PaxosError {
 public:
  using Type = PaxosErrorProto_Type;
  static constexpr Type kNoError = PaxosErrorProto::kNoError;
  static constexpr Type kTransportError = PaxosErrorProto::kTransportError;
  static constexpr Type kUnresolvable = PaxosErrorProto::kUnresolvable;
  static constexpr Type kTimeout = PaxosErrorProto::kTimeout;
  static constexpr Type kRetry = PaxosErrorProto::kRetry;
  static constexpr Type kIncorrectNodeId = PaxosErrorProto::kIncorrectNodeId;
  static constexpr Type kProposerNotInView = PaxosErrorProto::kProposerNotInView;
  static constexpr Type kInstanceAlreadyChosen = PaxosErrorProto::kInstanceAlreadyChosen;
  static constexpr Type kPreviousInstanceUnchosen = PaxosErrorProto::kPreviousInstanceUnchosen;
  static constexpr Type kLeasedToAnotherNode = PaxosErrorProto::kLeasedToAnotherNode;
  static constexpr Type kPreempted = PaxosErrorProto::kPreempted;
  static constexpr Type kNoAcceptedValue = PaxosErrorProto::kNoAcceptedValue;
  static constexpr Type kAcceptedValueMismatch = PaxosErrorProto::kAcceptedValueMismatch;
  static constexpr Type kCannotGarbageCollect = PaxosErrorProto::kCannotGarbageCollect;
  static constexpr Type kNoValueForInstance = PaxosErrorProto::kNoValueForInstance;
  static constexpr Type kClusterIdMismatch = PaxosErrorProto::kClusterIdMismatch;
  static constexpr Type kEncryptionRequired = PaxosErrorProto::kEncryptionRequired;
  static constexpr Type Type_MIN = PaxosErrorProto::Type_MIN;
  static constexpr Type Type_MAX = PaxosErrorProto::Type_MAX;

  // The enumerator's own name ("kNoError", ...). Any other number ends the
  // process: callers pass only types they made or checked.
  static const char* ToString(Type type);
  // Whether the number is one of the types above.
  static bool IsValid(int value) { return PaxosErrorProto_Type_IsValid(value); }

  // The type and the detail of a finished RPC; kNoError and an empty text
  // on success. Every failure is logged once ("RPC to peer=..."). A peer
  // that answers with a status or application error this side does not
  // know is counted as a transport failure of that peer, never a crash.
  static std::pair<Type, std::string> ProtoRpcErrorConverter(const net::ProtoRpc& rpc);
};

}  // namespace tarvex::zentor::server_paxos
