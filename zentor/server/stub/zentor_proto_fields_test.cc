// The coordination protocol's messages field by field against the compiled
// descriptors: numbers, labels, types, declaration order and the defaults an
// unset field reads.
#include <gtest/gtest.h>

#include "testing/base/schema_rows.h"
#include "zentor/server/stub/zentor.pb.h"

namespace tarvex::zentor {
namespace {

using ::tarvex::testing::ExpectFields;
using ::tarvex::testing::MessageRows;

// Each row reads name, number, label, type, default. Rows stand in declaration order, not by
// number: ClientNotification has lock_yield_notifications = 5 ahead of ns_watch_notifications = 4,
// and LockWatchNotification runs 1, 5, 3, 4, 2, 8, 6, 7. Gaps are part of the contract:
// SessionInfo goes from 2 to 4, ReleaseLockArg from 1 to 3, and FetchOpClocksResult starts at 2.
// Renumbering a row to close a gap would describe a different wire format. Types of this package
// are written without its prefix, nested ones with their parent, as in
// ClientNotification.KeyWatchNotification; types from elsewhere carry the full name, as in
// tarvex.OpClock.
const MessageRows kMessages[] = {
    {"tarvex.zentor.server.stub.SessionInfo",
     {
         {"session_id", 1, "required", "int64", ""},
         {"master_incarnation_id", 2, "required", "int64", ""},
         {"tenant_id", 4, "optional", "string", ""},
     }},
    {"tarvex.zentor.server.stub.GetMasterArg",
     {
         {"previous_incarnation_id", 1, "required", "int64", ""},
     }},
    {"tarvex.zentor.server.stub.GetMasterResult",
     {
         {"incarnation_id", 1, "required", "int64", ""},
         {"ip_address", 2, "required", "string", ""},
         {"port", 3, "required", "int32", ""},
     }},
    {"tarvex.zentor.server.stub.ReserveSessionIdArg",
     {
         {"master_incarnation_id", 1, "required", "int64", ""},
     }},
    {"tarvex.zentor.server.stub.ReserveSessionIdResult",
     {
         {"session_id", 1, "required", "int64", ""},
     }},
    {"tarvex.zentor.server.stub.EstablishSessionArg",
     {
         {"master_incarnation_id", 1, "required", "int64", ""},
         {"client_name", 2, "optional", "string", ""},
         {"client_healthz_port", 3, "optional", "int32", ""},
         {"client_session_timeout_msecs", 4, "optional", "int64", ""},
         {"session_id", 5, "optional", "int64", ""},
         {"tenant_id", 6, "optional", "string", ""},
     }},
    {"tarvex.zentor.server.stub.EstablishSessionResult",
     {
         {"session_id", 1, "required", "int64", ""},
     }},
    {"tarvex.zentor.server.stub.FindHealthySessionsArg",
     {
         {"session_info", 1, "required", "SessionInfo", ""},
         {"sessions", 2, "repeated", "int64", ""},
     }},
    {"tarvex.zentor.server.stub.FindHealthySessionsResult",
     {
         {"healthy_sessions", 1, "repeated", "int64", ""},
     }},
    {"tarvex.zentor.server.stub.CloseSessionArg",
     {
         {"session_info", 1, "required", "SessionInfo", ""},
         {"session_id_to_expire", 2, "required", "int64", ""},
     }},
    {"tarvex.zentor.server.stub.RegisterSessionArg",
     {
         {"session_id", 1, "required", "int64", ""},
         {"exec_name", 2, "required", "bytes", ""},
     }},
    {"tarvex.zentor.server.stub.KeepAliveArg",
     {
         {"session_info", 1, "required", "SessionInfo", ""},
         {"highest_processed_notification_id", 2, "required", "int64", ""},
         {"max_keepalive_hold_time_ms", 3, "required", "int64", ""},
     }},
    {"tarvex.zentor.server.stub.KeepAliveResult",
     {
         {"client_notifications", 1, "repeated", "ClientNotification", ""},
     }},
    {"tarvex.zentor.server.stub.ClientNotification",
     {
         {"notification_id", 1, "optional", "int64", ""},
         {"lock_acquired_notifications", 2, "optional", "ClientNotification.LockAcquiredNotification", ""},
         {"lock_watch_notifications", 3, "optional", "ClientNotification.LockWatchNotification", ""},
         {"lock_yield_notifications", 5, "optional", "ClientNotification.LockYieldNotification", ""},
         {"ns_watch_notifications", 4, "optional", "ClientNotification.NamespaceWatchNotification", ""},
         {"key_watch_notification", 6, "optional", "ClientNotification.KeyWatchNotification", ""},
     }},
    {"tarvex.zentor.server.stub.ClientNotification.LockAcquiredNotification",
     {
         {"lock_name", 1, "required", "string", ""},
         {"request_id", 2, "optional", "int64", ""},
         {"sequencer", 3, "required", "int64", ""},
     }},
    {"tarvex.zentor.server.stub.ClientNotification.LockWatchNotification",
     {
         {"lock_name", 1, "required", "string", ""},
         {"request_id", 5, "optional", "int64", ""},
         {"constituent_id", 3, "required", "int64", ""},
         {"session_id", 4, "required", "int64", ""},
         {"sequencer", 2, "required", "int64", ""},
         {"data", 8, "optional", "bytes", ""},
         {"is_exclusive", 6, "required", "bool", ""},
         {"is_acquired", 7, "required", "bool", ""},
     }},
    {"tarvex.zentor.server.stub.ClientNotification.LockYieldNotification",
     {
         {"lock_name", 1, "required", "string", ""},
         {"request_id", 2, "optional", "int64", ""},
     }},
    {"tarvex.zentor.server.stub.ClientNotification.NamespaceWatchNotification",
     {
         {"ns", 1, "required", "string", ""},
         {"constituent_id", 2, "required", "int64", ""},
         {"session_id", 3, "required", "int64", ""},
         {"is_alive", 4, "required", "bool", ""},
         {"data", 5, "optional", "bytes", ""},
         {"request_id", 6, "optional", "int64", ""},
     }},
    {"tarvex.zentor.server.stub.ClientNotification.KeyWatchNotification",
     {
         {"key", 1, "required", "string", ""},
         {"version", 2, "required", "int64", ""},
         {"value", 3, "optional", "bytes", ""},
         {"request_id", 4, "optional", "int64", ""},
     }},
    {"tarvex.zentor.server.stub.UpdateKeyArg",
     {
         {"session_info", 1, "required", "SessionInfo", ""},
         {"key", 2, "required", "string", ""},
         {"expected_version", 3, "required", "int64", ""},
         {"data", 4, "required", "bytes", ""},
     }},
    {"tarvex.zentor.server.stub.UpdateKeyResult",
     {
         {"value_at_server", 1, "optional", "bytes", ""},
     }},
    {"tarvex.zentor.server.stub.LookupKeyArg",
     {
         {"session_info", 1, "required", "SessionInfo", ""},
         {"key", 2, "required", "string", ""},
     }},
    {"tarvex.zentor.server.stub.LookupKeyResult",
     {
         {"data", 1, "optional", "bytes", ""},
         {"current_version", 2, "required", "int64", ""},
     }},
    {"tarvex.zentor.server.stub.DeleteKeyArg",
     {
         {"session_info", 1, "required", "SessionInfo", ""},
         {"key", 2, "required", "string", ""},
         {"expected_version", 3, "required", "int64", ""},
     }},
    {"tarvex.zentor.server.stub.WatchKeyArg",
     {
         {"session_info", 1, "required", "SessionInfo", ""},
         {"key", 2, "required", "string", ""},
         {"request_id", 3, "required", "int64", ""},
     }},
    {"tarvex.zentor.server.stub.WatchKeyResult",
     {
         {"current_version", 1, "required", "int64", ""},
         {"data", 2, "optional", "bytes", ""},
     }},
    {"tarvex.zentor.server.stub.AtomicIncrementArg",
     {
         {"session_info", 1, "required", "SessionInfo", ""},
         {"key", 2, "required", "string", ""},
         {"incr", 3, "required", "int64", ""},
     }},
    {"tarvex.zentor.server.stub.AtomicIncrementResult",
     {
         {"result", 1, "required", "int64", ""},
     }},
    {"tarvex.zentor.server.stub.SetGreaterThanOrEqualToArg",
     {
         {"floor", 1, "required", "int64", ""},
     }},
    {"tarvex.zentor.server.stub.SetGreaterThanOrEqualToResult",
     {
         {"result", 1, "required", "int64", ""},
     }},
    {"tarvex.zentor.server.stub.TransformKeyArg",
     {
         {"session_info", 1, "required", "SessionInfo", ""},
         {"key", 2, "required", "string", ""},
         {"operation_type", 3, "required", "tarvex.zentor.TransformKeyOperation.Type", ""},
         {"set_greater_than_or_equal_to_arg", 4, "optional", "SetGreaterThanOrEqualToArg", ""},
     }},
    {"tarvex.zentor.server.stub.TransformKeyResult",
     {
         {"set_greater_than_or_equal_to_res", 1, "optional", "SetGreaterThanOrEqualToResult", ""},
     }},
    {"tarvex.zentor.server.stub.AcquireLockArg",
     {
         {"session_info", 1, "required", "SessionInfo", ""},
         {"constituent_id", 2, "required", "int64", ""},
         {"is_exclusive", 3, "required", "bool", ""},
         {"lock_name", 4, "required", "string", ""},
         {"force", 5, "required", "bool", ""},
         {"request_id", 6, "required", "int64", ""},
         {"data", 7, "optional", "bytes", ""},
         {"persistent", 8, "optional", "bool", ""},
         {"node_id", 9, "optional", "int64", ""},
         {"avoid_holder_of_lock", 10, "optional", "string", ""},
         {"can_crash", 11, "optional", "bool", ""},
         {"priority_type", 12, "optional", "tarvex.zentor.LockPriority.PriorityType", ""},
     }},
    {"tarvex.zentor.server.stub.ReleaseLockArg",
     {
         {"session_info", 1, "required", "SessionInfo", ""},
         {"lock_name", 3, "required", "string", ""},
         {"request_id", 4, "required", "int64", ""},
     }},
    {"tarvex.zentor.server.stub.FetchLockHoldersResult",
     {
         {"lock_holders", 1, "repeated", "FetchLockHoldersResult.LockHolder", ""},
         {"is_exclusive", 2, "required", "bool", ""},
     }},
    {"tarvex.zentor.server.stub.FetchLockHoldersResult.LockHolder",
     {
         {"constituent_id", 1, "required", "int64", ""},
         {"session_id", 2, "required", "int64", ""},
         {"sequencer", 4, "required", "int64", ""},
         {"data", 5, "optional", "bytes", ""},
     }},
    {"tarvex.zentor.server.stub.RegisterLivenessArg",
     {
         {"session_info", 1, "required", "SessionInfo", ""},
         {"name_space", 2, "required", "string", ""},
         {"constituent_id", 3, "required", "int64", ""},
         {"data", 4, "optional", "bytes", ""},
         {"is_reregister", 5, "optional", "bool", "false"},
         {"persist_constituent_stats", 6, "optional", "bool", "true"},
     }},
    {"tarvex.zentor.server.stub.RegisterLivenessResult",
     {
         {"prior_registration_session_id", 1, "optional", "int64", "-1"},
     }},
    {"tarvex.zentor.server.stub.WatchLivenessArg",
     {
         {"session_info", 1, "required", "SessionInfo", ""},
         {"name_space", 2, "required", "string", ""},
         {"request_id", 3, "required", "int64", ""},
     }},
    {"tarvex.zentor.server.stub.FetchLiveArg",
     {
         {"session_info", 1, "required", "SessionInfo", ""},
         {"name_space", 2, "required", "string", ""},
         {"cookie", 3, "required", "int64", ""},
     }},
    {"tarvex.zentor.server.stub.FetchLiveResult",
     {
         {"next_cookie", 1, "required", "int64", ""},
         {"constituents", 2, "repeated", "FetchLiveResult.ConstituentInfo", ""},
     }},
    {"tarvex.zentor.server.stub.FetchLiveResult.ConstituentInfo",
     {
         {"constituent_id", 1, "required", "int64", ""},
         {"session_id", 2, "required", "int64", ""},
         {"data", 3, "optional", "bytes", ""},
     }},
    {"tarvex.zentor.server.stub.LookupConstituentHealthResult",
     {
         {"is_alive", 1, "required", "bool", ""},
         {"session_id", 2, "optional", "int64", ""},
         {"data", 3, "optional", "bytes", ""},
     }},
    {"tarvex.zentor.server.stub.RecordOpClockArg",
     {
         {"session_info", 1, "required", "SessionInfo", ""},
         {"op_clock", 2, "required", "tarvex.OpClock", ""},
     }},
    {"tarvex.zentor.server.stub.RemoveOpClockArg",
     {
         {"session_info", 1, "required", "SessionInfo", ""},
         {"constituent_id", 2, "required", "int64", ""},
     }},
    {"tarvex.zentor.server.stub.FetchOpClocksArg",
     {
         {"session_info", 1, "required", "SessionInfo", ""},
         {"cookie", 2, "required", "int64", ""},
     }},
    {"tarvex.zentor.server.stub.FetchCachedOpClocksArg",
     {
         {"session_info", 1, "required", "SessionInfo", ""},
         {"cookie", 2, "optional", "int64", ""},
         {"duration_secs", 3, "optional", "int64", ""},
     }},
    {"tarvex.zentor.server.stub.FetchOpClocksResult",
     {
         {"next_cookie", 2, "required", "int64", ""},
         {"op_clocks", 3, "repeated", "tarvex.OpClock", ""},
     }},
    {"tarvex.zentor.server.stub.UrisProto",
     {
         {"base_uri", 1, "optional", "string", "/zentor"},
         {"lookup_master_uri", 2, "optional", "string", "/lookup_master"},
         {"lock_details_uri", 3, "optional", "string", "/master/locks"},
     }},
    {"tarvex.zentor.server.stub.ZentorMasterInfo",
     {
         {"ip_address", 1, "optional", "string", ""},
         {"port", 2, "optional", "int32", ""},
     }},
    {"tarvex.zentor.server.stub.ZentorLockInfoReq",
     {
         {"lock_names", 1, "repeated", "string", ""},
     }},
    {"tarvex.zentor.server.stub.ZentorLockInfoResp",
     {
         {"lock_info_vec", 1, "repeated", "ZentorLockInfoResp.LockInfo", ""},
     }},
    {"tarvex.zentor.server.stub.ZentorLockInfoResp.LockInfo",
     {
         {"lock_name", 1, "required", "string", ""},
         {"lock_holders", 2, "repeated", "ZentorLockInfoResp.LockInfo.LockHolderInfo", ""},
     }},
    {"tarvex.zentor.server.stub.ZentorLockInfoResp.LockInfo.LockHolderInfo",
     {
         {"client_name", 1, "optional", "string", ""},
         {"client_ip_address", 2, "optional", "string", ""},
     }},
};

// Walks the table once and hands each message to the shared helper, so a schema change is covered
// by editing rows, not this body. An empty default in a row stands for a field that declares none,
// while is_reregister spells out "false" although an undeclared bool reads false too. The rows
// with a default text are is_reregister, persist_constituent_stats, prior_registration_session_id
// and the three URIs of UrisProto.
TEST(ZentorProtoFields, NumbersLabelsTypesAndDefaults) {
  // The schema's code is linked, which puts its file into the generated pool.
  ASSERT_NE(server::stub::SessionInfo::descriptor(), nullptr);
  // Messages are named by string in the table, so a renamed or moved message does not break the
  // build here; it shows up only when this loop runs. Nested messages have rows of their own,
  // since a parent's row gives just the type name of the nested field.
  for (const MessageRows& m : kMessages) ExpectFields(m);
}

}  // namespace
}  // namespace tarvex::zentor
