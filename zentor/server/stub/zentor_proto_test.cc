// The coordination protocol's schema: golden encodings of one message per
// family, read back independently by `protoc --decode_raw`, and the
// service's method order, options and default bodies.

#include <google/protobuf/stubs/callback.h>
#include <gtest/gtest.h>

#include "open_util/net/protorpc.h"
#include "open_util/net/protorpc.pb.h"
#include "testing/base/decode_raw.h"
#include "zentor/base/common.pb.h"
#include "zentor/base/error.pb.h"
#include "zentor/server/stub/zentor.pb.h"

namespace tarvex::zentor::server::stub {
namespace {

// Two lowercase digits per byte, high half first, so byte 0x0a gives "0a" and an empty input gives
// an empty string. The goldens are written in the same form.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  // The unsigned type matters: where plain char is signed, 0xff would be -1 and the shift below
  // would index before the start of kDigits.
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// One row of the golden table: a message builder with its expected bytes in hex and the expected
// text of a schema-less decode.
struct Golden {
  const char* family;
  // Deferred, so a message is built when the test reaches its row, inside that row's trace.
  std::function<std::string()> encode;
  const char* hex;
  // Holds field numbers instead of names, because the decoder sees only the bytes.
  const char* decoded;
};

// Builds the table on each call. Setters may run in any order, since the serializer writes known
// fields by ascending number; the expected strings follow the numbers.
std::vector<Golden> Goldens() {
  // Fills the two required ids. Rows capture this helper by value because their encoders run after
  // Goldens has returned; a reference would dangle.
  auto session = [](SessionInfo* info, int64_t id, int64_t incarnation) {
    info->set_session_id(id);
    info->set_master_incarnation_id(incarnation);
  };
  return {
      {"sessions: keep-alive answer",
       [] {
         KeepAliveResult r;
         auto* n = r.add_client_notifications();
         n->set_notification_id(7);
         // Field 5 with a length gives tag 5 * 8 + 2 = 0x2a. Its body "0a014c1009" is 5 bytes, and
         // together with the id "0807" the whole notification takes 9, hence "0a09" in front.
         n->mutable_lock_yield_notifications()->set_lock_name("L");
         n->mutable_lock_yield_notifications()->set_request_id(9);
         auto* w = r.add_client_notifications();
         w->set_notification_id(8);
         auto* lw = w->mutable_lock_watch_notifications();
         lw->set_lock_name("M");
         // Request id is field 5 and sequencer field 2, so although this is set second it comes
         // out as "2805", after "1002", "1803" and "2004".
         lw->set_request_id(5);
         lw->set_constituent_id(3);
         lw->set_session_id(4);
         lw->set_sequencer(2);
         lw->set_data("d");
         lw->set_is_exclusive(true);
         // An explicitly set false is still written, here as "3800": these fields track presence,
         // and a required field left unset would make the message incomplete.
         lw->set_is_acquired(false);
         return r.SerializeAsString();
       },
       "0a0908072a050a014c10090a1608081a120a014d100218032004280530013800420164",
       "1 {\n  1: 7\n  5 {\n    1: \"L\"\n    2: 9\n  }\n}\n"
       "1 {\n  1: 8\n  3 {\n    1: \"M\"\n    2: 2\n    3: 3\n    4: 4\n    5: 5\n"
       "    6: 1\n    7: 0\n    8: \"d\"\n  }\n}\n"},
      {"master",
       [] {
         GetMasterResult r;
         // The largest int64 has 63 bits, which fill nine varint groups of 7: eight ff bytes and a
         // final 7f.
         r.set_incarnation_id(9223372036854775807);
         r.set_ip_address("10.0.0.1");
         // 22222 splits into 7-bit groups 78, 45 and 1, lowest first; the continuation bit on the
         // first two makes "cead01".
         r.set_port(22222);
         return r.SerializeAsString();
       },
       "08ffffffffffffffff7f120831302e302e302e3118cead01",
       "1: 9223372036854775807\n2: \"10.0.0.1\"\n3: 22222\n"},
      {"keys",
       [session] {
         UpdateKeyArg a;
         session(a.mutable_session_info(), 12, 3);
         a.mutable_session_info()->set_tenant_id("t");
         a.set_key("k");
         // A negative int64 is encoded as its 64-bit two's complement, so -1 takes ten bytes, nine
         // ff and 01. The raw decoder cannot know the sign and prints 18446744073709551615.
         a.set_expected_version(-1);
         a.set_data("v");
         return a.SerializeAsString();
       },
       "0a07080c100322017412016b18ffffffffffffffffff01220176",
       "1 {\n  1: 12\n  2: 3\n  4: \"t\"\n}\n2: \"k\"\n3: 18446744073709551615\n4: \"v\"\n"},
      {"locks",
       [session] {
         AcquireLockArg a;
         session(a.mutable_session_info(), 1, 2);
         a.set_constituent_id(4);
         a.set_is_exclusive(true);
         a.set_lock_name("l");
         a.set_force(false);
         a.set_request_id(6);
         a.set_data("x");
         a.set_persistent(true);
         a.set_node_id(9);
         a.set_avoid_holder_of_lock("m");
         a.set_can_crash(true);
         // Enums travel as plain varints: field 12 has tag 12 * 8 = 0x60 and the value is 3.
         a.set_priority_type(LockPriority::kHighPriority);
         return a.SerializeAsString();
       },
       "0a04080110021004180122016c280030063a01784001480952016d58016003",
       "1 {\n  1: 1\n  2: 2\n}\n2: 4\n3: 1\n4: \"l\"\n5: 0\n6: 6\n7: \"x\"\n8: 1\n9: 9\n"
       "10: \"m\"\n11: 1\n12: 3\n"},
      {"liveness (ids not packed)",
       [session] {
         LookupConstituentStatsArg a;
         session(a.mutable_session_info(), 1, 2);
         a.set_name_space("ns");
         // Each id carries its own tag, giving "18051806". Packed encoding would give "1a020506",
         // so a change of that option breaks this row.
         a.add_constituent_ids(5);
         a.add_constituent_ids(6);
         return a.SerializeAsString();
       },
       "0a040801100212026e7318051806",
       "1 {\n  1: 1\n  2: 2\n}\n2: \"ns\"\n3: 5\n3: 6\n"},
      {"constituent statistics",
       [] {
         ConstituentStatsProto s;
         s.set_constituent_id(1);
         s.set_last_known_session_id(2);
         s.set_last_up_time_usecs(3);
         s.set_last_down_time_usecs(4);
         // Doubles are fixed 64-bit values, low byte first: 1.0 is 0x3ff0000000000000 and appears
         // as "000000000000f03f" after tag 0x29 (field 5, wire type 1).
         s.set_total_up_time_secs_5_min(1.0);
         // Field 12, so the tag is 12 * 8 + 1 = 0x61.
         s.set_total_up_count_1_week(2.0);
         return s.SerializeAsString();
       },
       "080110021803200429000000000000f03f610000000000000040",
       "1: 1\n2: 2\n3: 3\n4: 4\n5: 0x3ff0000000000000\n12: 0x4000000000000000\n"},
      {"op clocks",
       [session] {
         RecordOpClockArg a;
         session(a.mutable_session_info(), 1, 2);
         a.mutable_op_clock()->set_constituent_id(7);
         a.mutable_op_clock()->set_incarnation_id(3);
         a.mutable_op_clock()->set_operation_id(10);
         return a.SerializeAsString();
       },
       "0a0408011002120608071003180a",
       "1 {\n  1: 1\n  2: 2\n}\n2 {\n  1: 7\n  2: 3\n  3: 10\n}\n"},
      {"status pages",
       [] {
         ZentorLockInfoResp r;
         auto* info = r.add_lock_info_vec();
         info->set_lock_name("a");
         info->add_lock_holders()->set_client_name("c");
         // Index 0 is the holder added just above, so both strings land in one submessage of 12
         // bytes ("120c"), not in two holders.
         info->mutable_lock_holders(0)->set_client_ip_address("1.2.3.4");
         return r.SerializeAsString();
       },
       "0a110a0161120c0a01631207312e322e332e34",
       "1 {\n  1: \"a\"\n  2 {\n    1: \"c\"\n    2: \"1.2.3.4\"\n  }\n}\n"},
  };
}

// Checks each encoding twice from the same bytes: the hex pins the exact output, and the raw
// decode confirms that the hex means what the row says without relying on the generated classes.
TEST(ZentorProtoTest, GoldenEncodings) {
  for (const Golden& g : Goldens()) {
    SCOPED_TRACE(g.family);
    const std::string bytes = g.encode();
    // Expectations, not assertions, so one mismatching family does not hide the rest.
    EXPECT_EQ(Hex(bytes), g.hex);
    EXPECT_EQ(tarvex::testing::DecodeRaw(bytes), g.decoded);
  }
}

// Pins what callers address by index or inherit as a default: method positions, the Arg/Result
// naming rule and the service-wide options.
TEST(ZentorProtoTest, ServiceOrderAndOptions) {
  const google::protobuf::ServiceDescriptor* service = RpcService::descriptor();
  EXPECT_EQ(service->full_name(), "tarvex.zentor.server.stub.RpcService");
  // Must be fatal, because the fixed indices below reach 28, the last valid one for 29 methods.
  ASSERT_EQ(service->method_count(), 29);
  EXPECT_EQ(service->method(0)->name(), "GetMaster");
  EXPECT_EQ(service->method(5)->name(), "KeepAlive");
  EXPECT_EQ(service->method(6)->name(), "RegisterSession");
  EXPECT_EQ(service->method(17)->name(), "AtomicIncrement");
  EXPECT_EQ(service->method(28)->name(), "FetchCachedOpClocks");
  for (int i = 0; i < service->method_count(); ++i) {
    const auto* m = service->method(i);
    EXPECT_EQ(m->input_type()->name(), m->name() + "Arg");
    EXPECT_EQ(m->output_type()->name(), m->name() + "Result");
    // An empty options message means that no method overrides anything, so the service defaults
    // apply throughout.
    EXPECT_EQ(m->options().ByteSizeLong(), 0u) << m->name();
  }
  const auto& options = service->options();
  EXPECT_EQ(options.GetExtension(net::default_timeout_msecs), 10000);
  // Presence is checked beside the value, since an option that was never set could read false or 0
  // as well.
  EXPECT_TRUE(options.HasExtension(net::default_timeout_exponential_backoff));
  EXPECT_FALSE(options.GetExtension(net::default_timeout_exponential_backoff));
  EXPECT_TRUE(options.HasExtension(net::default_timeout_max_retries));
  EXPECT_EQ(options.GetExtension(net::default_timeout_max_retries), 0);
  EXPECT_TRUE(options.HasExtension(net::default_enable_retry_on_connection_termination));
  EXPECT_FALSE(options.GetExtension(net::default_enable_retry_on_connection_termination));
  EXPECT_FALSE(options.HasExtension(net::default_compression_type));
  // Resolves a timeout through a method that has no options of its own, showing that the service
  // default of 10000 is picked up.
  EXPECT_EQ(net::ProtoRpc::GetMethodTimeoutMsecs(service->method(8)), 10000);

  const google::protobuf::FileDescriptor* file = service->file();
  EXPECT_EQ(file->name(), "zentor/server/stub/zentor.proto");
  EXPECT_EQ(file->message_type_count(), 66);
  // Counts two levels below the top. Five messages in ClientNotification, one each in
  // FetchLockHoldersResult and FetchLiveResult, then LockInfo and its inner LockHolderInfo in
  // ZentorLockInfoResp, make 9. A third level would need another loop.
  int nested = 0;
  for (int i = 0; i < file->message_type_count(); ++i) {
    const auto* m = file->message_type(i);
    nested += m->nested_type_count();
    for (int j = 0; j < m->nested_type_count(); ++j) nested += m->nested_type(j)->nested_type_count();
  }
  EXPECT_EQ(nested, 9);
  EXPECT_EQ(file->message_type(file->message_type_count() - 1)->name(), "ZentorLockInfoResp");
}

// Prototypes are compared by address: the service must return the shared default instance of the
// type that belongs to the index, so 18 maps to TransformKey and 22 to FetchLive.
TEST(ZentorProtoTest, PrototypesFollowTheMethodIndex) {
  class Server : public RpcService {};
  Server server;
  const auto* service = RpcService::descriptor();
  EXPECT_EQ(&server.GetRequestPrototype(service->method(18)), &TransformKeyArg::default_instance());
  EXPECT_EQ(&server.GetResponsePrototype(service->method(22)), &FetchLiveResult::default_instance());
}

// A subclass that overrides nothing still compiles and answers calls, so a server can implement
// methods one at a time. The call must fail with the method's own name and must still complete.
TEST(ZentorProtoTest, UnimplementedMethodsFailWithTheirName) {
  class Server : public RpcService {};
  Server server;
  const auto* service = RpcService::descriptor();
  // The first method, KeepAlive and the last one sample both ends and the inside of the dispatch.
  for (int i : {0, 5, 28}) {
    auto rpc = net::ProtoRpc::CreatePtr(true);
    // Requests and responses are created from the service's own prototypes, since CallMethod casts
    // them to the concrete types of the chosen method.
    std::unique_ptr<google::protobuf::Message> req(server.GetRequestPrototype(service->method(i)).New());
    std::unique_ptr<google::protobuf::Message> resp(server.GetResponsePrototype(service->method(i)).New());
    int runs = 0;
    // The unary plus turns the lambda into a function pointer, which NewCallback needs to deduce
    // its arguments. The closure deletes itself after running, so nothing here frees it.
    server.CallMethod(service->method(i), rpc.get(), req.get(), resp.get(),
                      google::protobuf::NewCallback(+[](int* n) { ++*n; }, &runs));
    // Exactly one run, and before CallMethod returns: zero would leave a caller waiting, and a
    // second would use a deleted closure.
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(rpc->response().Status(), net::ProtoRpcStatus::kMethodError);
    // For index 0 this reads "Method GetMaster() not implemented."
    EXPECT_EQ(rpc->response().ErrorDetail(), "Method " + service->method(i)->name() + "() not implemented.");
  }
}

// Declared defaults are read without being stored or sent, and enum numbers outside the declared
// set are kept away from the typed field.
TEST(ZentorProtoTest, DefaultsAndClosedEnumerations) {
  UrisProto uris;
  EXPECT_EQ(uris.ByteSizeLong(), 0u);
  EXPECT_EQ(uris.base_uri(), "/zentor");
  EXPECT_EQ(uris.lookup_master_uri(), "/lookup_master");
  EXPECT_EQ(uris.lock_details_uri(), "/master/locks");
  uris.set_base_uri("/x");
  // Clearing brings back the declared default, not an empty string.
  uris.clear_base_uri();
  EXPECT_EQ(uris.base_uri(), "/zentor");
  EXPECT_EQ(RegisterLivenessResult().prior_registration_session_id(), -1);
  EXPECT_TRUE(RegisterLivenessArg().persist_constituent_stats());
  EXPECT_FALSE(RegisterLivenessArg().is_reregister());

  // operation_type 2 is no transform: an unknown field, so a required field is missing.
  TransformKeyArg t;
  // Byte 0x18 is field 3 as a varint and 0x02 its value. The partial parse is needed because the
  // other required fields are absent too, and a full parse would return false for that alone.
  ASSERT_TRUE(t.ParsePartialFromString(std::string("\x18\x02", 2)));
  EXPECT_FALSE(t.has_operation_type());
  EXPECT_FALSE(t.unknown_fields().empty());
  // priority 7 reads as absent (kNoPriority).
  AcquireLockArg a;
  // 0x60 is field 12 as a varint, followed by the value 7.
  ASSERT_TRUE(a.ParsePartialFromString(std::string("\x60\x07", 2)));
  EXPECT_FALSE(a.has_priority_type());
  EXPECT_EQ(a.priority_type(), LockPriority::kNoPriority);
  // 3 and 4 straddle the upper end of the valid priorities.
  EXPECT_TRUE(LockPriority::PriorityType_IsValid(3));
  EXPECT_FALSE(LockPriority::PriorityType_IsValid(4));
  EXPECT_EQ(TransformKeyOperation::kThrowNotImplementedError, 999);
}

}  // namespace
}  // namespace tarvex::zentor::server::stub
