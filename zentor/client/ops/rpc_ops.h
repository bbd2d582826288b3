// The client's session-bound requests, one operation class per RPC:
// X(Method, method_error). Method names the stub call of
// ZENTOR_STUB_METHODS (StubInterface::Method, its MethodArg and
// MethodResult); the operation is Client::MethodOp on Client::RpcOp
// (rpc_op.h), which waits for the session, fills session_info, sends
// through the master stub of the moment and handles the common errors.
// method_error says what kMethodError means to the request:
//   RETRY   a transient error, retried as the others;
//   ANSWER  an answer of its own (a fallback or an empty answer), given to
//           the operation's OnAnswer.
//
// Adding a request: one row here, then its class in the family's header,
//   class Client::MethodOp : public Client::RpcOp<Client::MethodOp>
// holding its parameters, with its two hooks: FillArg (the call's own
// fields) and OnAnswer (what the answer means to the caller; it finishes
// the operation). Made with Client::NewRpcOp<MethodOp>(...).
//
// Not rows: KeepAlive (a time-out argument of its own, its own connection,
// the pause lock, the crash deadline and its own retry delays:
// keepalive_op.h); the session road's GetMaster, ReserveSessionId and
// EstablishSession, sent before a session exists to a stub of their own
// choosing with retry rules of their own (get_master_op.h,
// establish_session_op.h; they share the send step, SendCall in
// client_base_op.h); and RegisterSession, no operation but one call
// to the local server, retried every 5 s until it succeeds (client.cc).
#pragma once

#define ZENTOR_CLIENT_RPC_OPS(X)      \
  X(CloseSession, RETRY)              \
  X(FindHealthySessions, ANSWER)      \
  X(RegisterLiveness, RETRY)          \
  X(WatchLiveness, RETRY)             \
  X(CancelWatchLiveness, RETRY)       \
  X(LookupConstituentHealth, RETRY)   \
  X(LookupConstituentStats, RETRY)    \
  X(FetchLive, RETRY)                 \
  X(AcquireLock, RETRY)               \
  X(ReleaseLock, RETRY)               \
  X(WatchLock, RETRY)                 \
  X(CancelWatchLock, RETRY)           \
  X(FetchLockHolders, RETRY)          \
  X(UpdateKey, RETRY)                 \
  X(LookupKey, RETRY)                 \
  X(DeleteKey, RETRY)                 \
  X(WatchKey, RETRY)                  \
  X(CancelWatchKey, RETRY)            \
  X(AtomicIncrement, ANSWER)          \
  X(TransformKey, ANSWER)             \
  X(RecordOpClock, RETRY)             \
  X(RemoveOpClock, RETRY)             \
  X(FetchOpClocks, RETRY)             \
  X(FetchCachedOpClocks, ANSWER)

// The operation class of a row, for declarations.
#define ZENTOR_CLIENT_DECLARE_RPC_OP(Method, method_error) class Method##Op;
