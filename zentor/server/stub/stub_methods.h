// The 29 calls of the coordination stub, in the slot order of
// StubInterface: X(Name, kind). Name is the RpcService method (argument
// NameArg, result NameResult); kind says how the stub sends it:
//   READ      may be re-sent by the RPC layer (the service's options say no),
//   MUTATING  never re-sent after a connection loss: the server ran it, or
//             its ProtoRpc call id lets the server answer a duplicate;
//   KEEPALIVE the caller's own time-out, on a connection of its own.
#pragma once

#define ZENTOR_STUB_METHODS(X)         \
  X(ReserveSessionId, MUTATING)        \
  X(EstablishSession, MUTATING)        \
  X(FindHealthySessions, READ)         \
  X(CloseSession, MUTATING)            \
  X(RegisterSession, MUTATING)         \
  X(KeepAlive, KEEPALIVE)              \
  X(GetMaster, READ)                   \
  X(RegisterLiveness, MUTATING)        \
  X(WatchLiveness, MUTATING)           \
  X(CancelWatchLiveness, MUTATING)     \
  X(LookupConstituentHealth, READ)     \
  X(LookupConstituentStats, READ)      \
  X(FetchLive, READ)                   \
  X(AcquireLock, MUTATING)             \
  X(ReleaseLock, MUTATING)             \
  X(WatchLock, MUTATING)               \
  X(CancelWatchLock, MUTATING)         \
  X(FetchLockHolders, READ)            \
  X(UpdateKey, MUTATING)               \
  X(LookupKey, READ)                   \
  X(DeleteKey, MUTATING)               \
  X(WatchKey, MUTATING)                \
  X(CancelWatchKey, MUTATING)          \
  X(AtomicIncrement, MUTATING)         \
  X(TransformKey, MUTATING)            \
  X(RecordOpClock, MUTATING)           \
  X(RemoveOpClock, MUTATING)           \
  X(FetchOpClocks, READ)               \
  X(FetchCachedOpClocks, READ)
