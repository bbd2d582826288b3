// Frame layout, the receiver checks of server and client, and the SunRPC
// checksum trailer.

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>

#include "open_util/net/protorpc_client.h"
#include "open_util/net/protorpc_server.h"
#include "open_util/net/protorpc_transport_sunrpc.h"
#include "open_util/net/testing/protorpc_test_service.pb.h"
#include "testing/base/bounded_wait.h"

namespace tarvex::net {
namespace {

using test::EchoArg;
using test::EchoRet;

// Gives the length prefix of a frame, most significant byte first: 18 becomes 00 00 00 12 in hex.
std::string Be32(uint32_t v) {
  const uint32_t be = htonl(v);
  return std::string(reinterpret_cast<const char*>(&be), 4);
}

// What `protoc --decode_raw` makes of the bytes.
std::string DecodeRaw(const std::string& bytes) {
  char tmpl[] = "/tmp/protorpc_frame_test.XXXXXX";
  const int fd = mkstemp(tmpl);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
  // Runs through the shell, so protoc has to be on the PATH; if it is not, the nonzero exit status
  // fails the pclose check below.
  FILE* p = popen(("protoc --decode_raw < " + std::string(tmpl)).c_str(), "r");
  std::string out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0);
  unlink(tmpl);
  return out;
}

// The call object's own rules: timeouts and deadlines, the response's error
// fields, the id text and the id hash and comparison.
TEST(ProtoRpcCallTest, TimeoutsDeadlinesAndErrorFields) {
  // Puts the flags back when the test ends, even if it stops early, so the override cannot leak
  // into other tests.
  gflags::FlagSaver saver;
  auto rpc = ProtoRpc::CreatePtr(false);
  ProtoRpc::Request* req = rpc->mutable_request();
  // Without a timeout both values are -1 and the call never times out, however late the clock.
  EXPECT_EQ(req->TimeoutMsecs(), -1);
  EXPECT_EQ(req->DeadlineUsecs(), -1);
  EXPECT_FALSE(req->HasTimedOut(1));
  EXPECT_FALSE(req->HasTimedOut(int64_t{1} << 62));

  // The process-wide override replaces any timeout the caller sets.
  const struct {
    // Only a positive override takes effect: 250 replaces the caller's 10000, while 0 and -1 leave
    // it alone.
    int32_t flag;
    int32_t stored;
  } overrides[] = {{250, 250}, {0, 10000}, {-1, 10000}};
  for (const auto& o : overrides) {
    FLAGS_protorpc_override_request_timeout_msecs = o.flag;
    req->SetTimeoutMsecs(10000);
    EXPECT_EQ(req->TimeoutMsecs(), o.stored) << o.flag;
  }
  FLAGS_protorpc_override_request_timeout_msecs = -1;

  // A client call's deadline counts from its send time.
  const int64_t sent = 1700000000000000;
  req->mutable_header()->set_client_send_time_usecs(sent);
  req->SetTimeoutMsecs(1000);
  // 1000 ms are 1000000 usecs after the send time. The deadline itself already counts as timed
  // out, one microsecond earlier does not.
  EXPECT_EQ(req->DeadlineUsecs(), sent + 1000000);
  EXPECT_FALSE(req->HasTimedOut(sent + 999999));
  EXPECT_TRUE(req->HasTimedOut(sent + 1000000));
  // Allowing 5 s of clock difference between client and server.
  EXPECT_FALSE(req->HasPotentiallyTimedOut(sent - 4000001));
  // The deadline is sent + 1000000; moving it 5000000 earlier gives sent - 4000000 as the first
  // moment that counts.
  EXPECT_TRUE(req->HasPotentiallyTimedOut(sent - 4000000));

  // The progress interval is written only when it differs from the current one.
  req->SetMinProgressNotificationIntervalSecs(5);
  // 5 is the default, so setting it leaves the field out of the header and off the wire.
  EXPECT_FALSE(req->header().has_min_progress_notification_interval_secs());
  req->SetMinProgressNotificationIntervalSecs(7);
  EXPECT_EQ(req->MinProgressNotificationIntervalSecs(), 7);

  ProtoRpc::Response* resp = rpc->mutable_response();
  // Sets the status as well as the code, so the call counts as failed without a separate step.
  resp->SetAppError(7);
  resp->SetErrorDetail("busy");
  EXPECT_EQ(resp->Status(), ProtoRpcStatus::kAppError);
  EXPECT_TRUE(rpc->Failed());
  EXPECT_EQ(rpc->ErrorText(), "busy");
  // Clears status, application error and detail together; a leftover detail would otherwise
  // describe an error that is no longer there.
  resp->ClearError();
  EXPECT_EQ(resp->Status(), ProtoRpcStatus::kNoError);
  EXPECT_EQ(resp->AppError(), 0);
  EXPECT_FALSE(resp->HasErrorDetail());
  EXPECT_FALSE(rpc->Failed());
  // Giving a reason also moves the status to kMethodError.
  resp->SetMethodErrorReason(ProtoRpcStatus::kEncryptionKeyNotFound);
  EXPECT_EQ(resp->Status(), ProtoRpcStatus::kMethodError);
  EXPECT_TRUE(resp->HasMethodErrorReason());
  // Wrapping one side in std::string makes this compare the text and not two pointers. A number
  // without a status name gives null.
  EXPECT_EQ(ProtoRpc::Response::StatusString(ProtoRpcStatus::kTransportError), std::string("kTransportError"));
  EXPECT_EQ(ProtoRpc::Response::StatusString(9), nullptr);

  // Reset gives fresh request and response.
  rpc->Reset();
  EXPECT_EQ(rpc->request().TimeoutMsecs(), -1);
  EXPECT_EQ(rpc->response().Status(), ProtoRpcStatus::kNoError);
  EXPECT_EQ(rpc->request().GetProtoRpcIdString(), "(0, 0)");
  // The pointer stays good for the rest of the test because no further Reset replaces the request
  // that owns the id.
  ProtoRpcId* id = rpc->mutable_request()->mutable_header()->mutable_protorpc_id();
  id->set_incarnation_id(123);
  id->set_request_id(45);
  EXPECT_EQ(rpc->request().GetProtoRpcIdString(), "(123, 45)");

  // Ids that differ only in their constituent hash and compare alike.
  ProtoRpcId a = *id;
  a.set_cluster_id(9);
  ProtoRpcId b = a;
  b.set_constituent_id(4);
  // Equal ids must have equal hashes for a hash map to find them, so the hasher has to ignore the
  // constituent just as the comparator does.
  EXPECT_EQ(ProtoRpc::ProtoRpcIdHasher()(a), ProtoRpc::ProtoRpcIdHasher()(b));
  EXPECT_TRUE(ProtoRpc::ProtoRpcIdComparator()(a, b));
  ProtoRpcId c = a;
  // An unset cluster id differs from 9. It is then set back, so that the request id, 46 against
  // 45, is the only difference in the last check.
  c.clear_cluster_id();
  EXPECT_FALSE(ProtoRpc::ProtoRpcIdComparator()(a, c));
  c.set_cluster_id(9);
  c.set_request_id(46);
  EXPECT_FALSE(ProtoRpc::ProtoRpcIdComparator()(a, c));
}

// Client-only and server-only operations on the wrong side end the process.
TEST(ProtoRpcCallDeathTest, SideChecks) {
  // EXPECT_DEATH runs its statement in a child process, so both objects are still usable here
  // after each failed check.
  auto server = ProtoRpc::CreatePtr(true);
  auto client = ProtoRpc::CreatePtr(false);
  EXPECT_DEATH(server->Failed(), "Check failed: !is_server_");
  EXPECT_DEATH(server->Reset(), "Check failed: !is_server_");
  EXPECT_DEATH(client->SetFailed("x"), "Check failed: is_server_");
  // The call is refused on the server side too, but with another message; on a client the side
  // check stops it first.
  EXPECT_DEATH(server->NotifyOnCancel(nullptr), "Operation not supported");
  EXPECT_DEATH(client->NotifyOnCancel(nullptr), "Check failed: is_server_");
  // The one call here made on the proper side: it turns the text into the error detail under
  // kMethodError.
  server->SetFailed("no such thing");
  EXPECT_EQ(server->response().Status(), ProtoRpcStatus::kMethodError);
  EXPECT_EQ(server->response().ErrorDetail(), "no such thing");
  EXPECT_FALSE(server->IsCanceled());
}

TEST(ProtoRpcFrameTest, GoldenRequestAndResponseFrames) {
  ProtoRpcRequestHeader h;
  h.set_service_name("s.S");
  h.set_method_name("M");
  h.mutable_protorpc_id()->set_incarnation_id(1);
  h.mutable_protorpc_id()->set_request_id(2);
  h.set_client_send_time_usecs(3);
  h.set_arg_proto_size(0);
  // The length is given because the bytes end in a zero, which would cut a plain C string short.
  // They add up as 5 for the service, 3 for the method, 6 for the nested id and 2 for each of the
  // two numbers, 18 in all. Field 6 is written although it is 0, since it was set explicitly.
  const std::string header_bytes("\x0a\x03s.S\x12\x01M\x1a\x04\x08\x01\x10\x02\x20\x03\x30\x00", 18);
  EXPECT_EQ(ProtoRpc::MakeFrame(h)->ToString(), Be32(18) + header_bytes);
  EXPECT_EQ(DecodeRaw(header_bytes),
            "1: \"s.S\"\n2: \"M\"\n3 {\n  1: 1\n  2: 2\n}\n4: 3\n6: 0\n");
  // Reads as 5 although the frame above has no such field: the value comes from the default.
  EXPECT_EQ(h.min_progress_notification_interval_secs(), 5);

  ProtoRpcResponseHeader r;
  r.set_status(ProtoRpcStatus::kAppError);
  r.set_app_error(7);
  // The prefix counts only the 4 header bytes: field 1 holds status 5 and field 4 the application
  // error 7.
  EXPECT_EQ(ProtoRpc::MakeFrame(r)->ToString(), Be32(4) + std::string("\x08\x05\x20\x07", 4));
  EXPECT_EQ(DecodeRaw("\x08\x05\x20\x07"), "1: 5\n4: 7\n");
}

// Keeps the frames the client sends and answers each with a scripted one.
class ScriptedTransport : public ProtoRpcClient::Transport {
 public:
  bool IsLocalServer() override { return false; }
  std::string ServerDescription() const override { return "scripted"; }
  bool IsTransportSecure(const std::string&, const std::string&) const override { return false; }
  void SendRequest(ZeroCopyBuffer::Ptr frame, int, bool, ProtoRpcClient::DoneCb done,
                   ProtoRpcClient::TraceCb, const std::string&, const std::string&) override {
    frames.push_back(frame);
    // Answers inside SendRequest, so a test can look at the result as soon as CallMethod returns.
    // The transport itself reports success; an error in the call therefore comes from the client's
    // own checks of the frame.
    done(ProtoRpcStatus::kNoError, "", nullptr, ZeroCopyBuffer::FromString(answer));
  }
  std::vector<ZeroCopyBuffer::Ptr> frames;
  std::string answer;
};

TEST(ProtoRpcFrameTest, RequestBodyIsCompressedThenEncrypted) {
  auto transport = std::make_shared<ScriptedTransport>();
  transport->answer = ProtoRpc::MakeFrame(ProtoRpcResponseHeader())->ToString();
  auto key = AESEncryptorInterface::CreatePtr(std::string(16, 'k'));
  // The client asks this function for a key and its locator. The locator goes into the request
  // header so that the receiver can look up the same key.
  ProtoRpcClient client(transport, 1, -1, nullptr, -1, [key]() {
    return std::make_shared<EncryptionPair>(EncryptionPair{"loc", key});
  });
  EchoArg arg;
  arg.set_text(std::string(1000, 'a'));
  EchoRet ret;
  auto call = ProtoRpc::CreatePtr(false);
  bool ran = false;
  client.CallMethod(test::EchoService::descriptor()->FindMethodByName("Compressed"), call.get(),
                    &arg, &ret, google::protobuf::NewCallback(+[](bool* b) { *b = true; }, &ran));
  // The closure has to have run already, since the scripted transport answers at once.
  ASSERT_TRUE(ran);
  // An empty response with a body expected: sizes 0 match an empty body.
  EXPECT_EQ(call->response().Status(), ProtoRpcStatus::kNoError);
  ASSERT_EQ(transport->frames.size(), 1u);
  ZeroCopyBuffer frame(0);
  // Works on a copy, because ParseFrameHeader removes the prefix and header from the buffer it is
  // given. What is left in frame is the body.
  frame.Append(*transport->frames[0], 0, -1);
  ProtoRpcRequestHeader h;
  ASSERT_EQ(ProtoRpc::ParseFrameHeader(&frame, &h), 0);
  // The size in the header is that of the serialized argument before compression and encryption,
  // not the number of bytes on the wire.
  EXPECT_EQ(h.arg_proto_size(), arg.ByteSizeLong());
  EXPECT_EQ(h.encryption_key_locator(), "loc");
  // Undoes the steps in reverse. Decrypting first and getting valid compressed data proves that
  // the client compressed before it encrypted.
  auto plain = key->Decrypt(frame.GetIOVecArray());
  ASSERT_TRUE(plain);
  auto unzipped = plain->UnCompress(CompressionProto::kZSTD);
  ASSERT_TRUE(unzipped);
  EXPECT_EQ(unzipped->ToString(), arg.SerializeAsString());
}

TEST(ProtoRpcFrameTest, ClientResponseChecks) {
  ProtoRpcResponseHeader with_result;
  // Promises 3 result bytes. Two bytes then fail the size check, while three bytes of garbage pass
  // it and fail in the parser.
  with_result.set_result_proto_size(3);
  ProtoRpcResponseHeader negative;
  negative.set_result_payload_size(-1);
  // Each answer is broken in one place. The prefix is read as signed, so a set top bit means a
  // negative length, and a prefix of 9 with 2 bytes behind it runs past the end.
  struct Row {
    const char* name;
    std::string answer;
    std::string error;
  } rows[] = {
      {"three bytes", "abc", "Response is less than 4 bytes."},
      {"negative length", std::string("\x80\x00\x00\x00", 4), "Response header size is negative."},
      {"length past the end", Be32(9) + "ab", "Response is too short."},
      {"garbage header", Be32(2) + "\xff\xff", "Parsing of response header failed."},
      {"negative size", ProtoRpc::MakeFrame(negative)->ToString(),
       "Negative result protobuf or payload size."},
      {"size mismatch", ProtoRpc::MakeFrame(with_result)->ToString() + "ab",
       "Size of response buffer does not match result protobuf+payload size."},
      {"bad result", ProtoRpc::MakeFrame(with_result)->ToString() + "\xff\xff\xff",
       "Parsing of result protobuf failed."},
  };
  for (const Row& row : rows) {
    // A new transport and client for each row, so that one failure cannot affect the next.
    auto transport = std::make_shared<ScriptedTransport>();
    transport->answer = row.answer;
    ProtoRpcClient client(transport);
    EchoArg arg;
    EchoRet ret;
    auto call = ProtoRpc::CreatePtr(false);
    bool ran = false;
    client.CallMethod(test::EchoService::descriptor()->FindMethodByName("Echo"), call.get(), &arg,
                      &ret, google::protobuf::NewCallback(+[](bool* b) { *b = true; }, &ran));
    // The closure has to run on a bad answer as well, or the caller would wait forever.
    EXPECT_TRUE(ran) << row.name;
    EXPECT_EQ(call->response().Status(), ProtoRpcStatus::kTransportError) << row.name;
    EXPECT_EQ(call->response().ErrorDetail(), row.error) << row.name;
  }
}

class EchoImpl : public test::EchoService {
 public:
  // Runs done before returning, so the response is produced within the handler's call to the
  // service.
  void Echo(google::protobuf::RpcController*, const EchoArg* a, EchoRet* r,
            google::protobuf::Closure* done) override {
    r->set_text(a->text());
    done->Run();
  }
};

// Hands frames straight to the server's handler.
class FakeServerTransport : public ProtoRpcServer::Transport {
 public:
  bool IsLocalClient() override { return false; }
  uint16_t ListenPort() const override { return 4242; }
  // Keeps the handler that the server registers; Send can only be used after that has happened.
  void RegisterRequestHandler(ProtoRpcServer::RequestHandler h) override { handler = std::move(h); }

  // Delivers one frame and waits until the server has answered it. Returns the parsed response
  // header and, if body is given, the bytes that follow it.
  ProtoRpcResponseHeader Send(const std::string& frame,
                              const ProtoRpcServer::RpcFilterInterface* filter = nullptr,
                              std::string* body = nullptr) {
    std::promise<std::string> answer;
    handler(ZeroCopyBuffer::FromString(frame), nullptr,
            [&answer](ZeroCopyBuffer::Ptr response, std::function<void()> done) {
              // The response is copied into a string before done is run, so the test keeps nothing
              // that belongs to the server.
              answer.set_value(response->ToString());
              if (done) done();
            },
            filter);
    ZeroCopyBuffer response(0);
    response.Append(::tarvex::testing::AwaitOrAbort(answer.get_future()));
    ProtoRpcResponseHeader h;
    EXPECT_EQ(ProtoRpc::ParseFrameHeader(&response, &h), 0);
    // Parsing has taken the header off the front, so only the body remains.
    if (body) *body = response.ToString();
    return h;
  }
  ProtoRpcServer::RequestHandler handler;
};

// Refuses every method, which makes the filter the sole reason a valid frame is turned away.
class DenyAll : public ProtoRpcServer::RpcFilterInterface {
 public:
  bool IsApiAllowed(const std::string&, const std::string&) const override { return false; }
};

// A complete header for an Echo call with an empty argument. Tests change single fields, so that a
// refusal can be traced to that field.
ProtoRpcRequestHeader EchoHeader() {
  ProtoRpcRequestHeader h;
  h.set_service_name("tarvex.net.test.EchoService");
  h.set_method_name("Echo");
  h.mutable_protorpc_id()->set_incarnation_id(1);
  h.mutable_protorpc_id()->set_request_id(1);
  h.set_client_send_time_usecs(1);
  h.set_arg_proto_size(0);
  return h;
}

std::string Frame(const ProtoRpcRequestHeader& h, const std::string& body = "") {
  return ProtoRpc::MakeFrame(h)->ToString() + body;
}

TEST(ProtoRpcFrameTest, ServerReceiverChecks) {
  auto transport = std::make_shared<FakeServerTransport>();
  auto key = AESEncryptorInterface::CreatePtr(std::string(16, 'k'));
  ProtoRpcServer server(transport, nullptr, nullptr,
                        [key](const std::string& loc, std::function<void(AESEncryptorInterface::Ptr)> cb) {
                          // Only the locator "good" finds a key. A null key makes the server
                          // answer that the key was not found.
                          cb(loc == "good" ? key : nullptr);
                        });
  auto impl = std::make_shared<EchoImpl>();
  thread::CallbackMuter service_muter;
  server.ExportService(impl, &service_muter);
  EchoArg arg;
  arg.set_text("hi");
  const std::string arg_bytes = arg.SerializeAsString();

  // Builds a header that differs from the valid one by a single edit.
  auto with = [](std::function<void(ProtoRpcRequestHeader*)> edit) {
    ProtoRpcRequestHeader h = EchoHeader();
    edit(&h);
    return h;
  };
  const ProtoRpcRequestHeader sized = with([&](auto* h) { h->set_arg_proto_size(arg_bytes.size()); });
  DenyAll deny;
  // Rows cover the stages a request passes: the prefix, the header, the service and method lookup,
  // the key, decryption, decompression, the sizes and the filter. The extra byte "x" is refused
  // because the header announces no payload that would account for it.
  struct Row {
    const char* name;
    std::string frame;
    ProtoRpcStatus::Type status;
    std::string error;
    int reason;  // -1: none
    const ProtoRpcServer::RpcFilterInterface* filter = nullptr;
  } rows[] = {
      {"three bytes", "abc", ProtoRpcStatus::kTransportError, "Request buffer is smaller than 4 bytes.", -1},
      {"empty header", Be32(0), ProtoRpcStatus::kTransportError, "Parsing of request header failed.", -1},
      {"negative length", std::string("\x80\x00\x00\x01", 4), ProtoRpcStatus::kTransportError,
       "Request header size is negative.", -1},
      {"length past the end", Be32(100) + "abc", ProtoRpcStatus::kTransportError,
       "Request header size is larger than request buffer.", -1},
      {"unknown method", Frame(with([](auto* h) { h->set_method_name("Nope"); })),
       ProtoRpcStatus::kMethodError, "Method Nope not found.", ProtoRpcStatus::kMethodNotFound},
      {"unknown service", Frame(with([](auto* h) { h->set_service_name("x.Y"); })),
       ProtoRpcStatus::kServiceError, "Service x.Y not found.", -1},
      {"argument size past the body", Frame(with([](auto* h) { h->set_arg_proto_size(50); })),
       ProtoRpcStatus::kTransportError, "Argument protobuf size is incorrect.", -1},
      {"garbage argument", Frame(with([](auto* h) { h->set_arg_proto_size(2); }), "\xff\xff"),
       ProtoRpcStatus::kTransportError, "Parsing of argument protobuf failed.", -1},
      {"one byte too many", Frame(sized, arg_bytes + "x"), ProtoRpcStatus::kTransportError,
       "Incorrect payload size.", -1},
      {"unknown key", Frame(with([](auto* h) { h->set_encryption_key_locator("bad"); })),
       ProtoRpcStatus::kMethodError, "Encryption key not found",
       ProtoRpcStatus::kEncryptionKeyNotFound},
      {"undecryptable", Frame(with([](auto* h) { h->set_encryption_key_locator("good"); }), "garbage"),
       ProtoRpcStatus::kTransportError, "Unable to decrypt request", -1},
      {"uncompressable",
       Frame(with([](auto* h) { h->set_compression_type(CompressionProto::kZSTD); }), "garbage"),
       ProtoRpcStatus::kTransportError, "Unable to uncompress request", -1},
      {"filtered", Frame(sized, arg_bytes), ProtoRpcStatus::kTransportError,
       "Unexpected api on transport.", -1, &deny},
  };
  for (const Row& row : rows) {
    // One server takes the whole list, so a refused frame must not keep it from answering the next
    // one.
    ProtoRpcResponseHeader h = transport->Send(row.frame, row.filter);
    EXPECT_EQ(h.status(), row.status) << row.name;
    EXPECT_EQ(h.error_detail(), row.error) << row.name;
    // Folds an absent reason into -1, so that a reason nobody expected fails the row too.
    EXPECT_EQ(h.has_method_error_reason() ? h.method_error_reason() : -1, row.reason) << row.name;
    EXPECT_FALSE(h.has_protorpc_id()) << row.name;
  }

  std::string body;
  // The same frame as in the filtered row, now without the filter, has to go through.
  ProtoRpcResponseHeader ok = transport->Send(Frame(sized, arg_bytes), nullptr, &body);
  EXPECT_EQ(ok.status(), ProtoRpcStatus::kNoError);
  EchoRet ret;
  ASSERT_TRUE(ret.ParseFromString(body));
  EXPECT_EQ(ret.text(), "hi");
  // The reply has no payload, so the result's size equals the whole body.
  EXPECT_EQ(ok.result_proto_size(), body.size());

  // A muted service is answered as an unknown one.
  service_muter.MuteCallbacks();
  // Repeats the frame that has just succeeded, so muting is the only thing that changed.
  ProtoRpcResponseHeader muted = transport->Send(Frame(sized, arg_bytes));
  EXPECT_EQ(muted.status(), ProtoRpcStatus::kServiceError);
  EXPECT_EQ(muted.error_detail(), "Service tarvex.net.test.EchoService not found.");
  EXPECT_EQ(server.GetListenPorts(), std::vector<uint16_t>({4242}));
}

TEST(ProtoRpcFrameTest, UsageAccountingReturnsToZero) {
  // Switched on before the server is built and off again after the calls, because the flag is
  // process-wide.
  FLAGS_protorpc_server_track_memory_usage = true;
  auto transport = std::make_shared<FakeServerTransport>();
  ProtoRpcServer server(transport);
  server.ExportService(std::make_shared<EchoImpl>());
  EchoArg arg;
  const std::string arg_bytes = arg.SerializeAsString();
  ProtoRpcRequestHeader h = EchoHeader();
  h.set_arg_proto_size(arg_bytes.size());
  // An empty argument serializes to no bytes, so the 5 payload bytes are the whole body. The peak
  // of 5 expected below shows that the frame's prefix and header are not counted.
  h.set_arg_payload_size(5);
  EXPECT_EQ(transport->Send(Frame(h, arg_bytes + "12345")).status(), ProtoRpcStatus::kNoError);
  // Refused before accounting: not counted.
  EXPECT_EQ(transport->Send("abc").status(), ProtoRpcStatus::kTransportError);
  FLAGS_protorpc_server_track_memory_usage = false;
  const auto usage = server.method_to_usage_bytes_map();
  const auto& u = usage.at("tarvex.net.test.EchoService.Echo");
  // The current counters go back to 0 once a call is over, while the maximum keeps the peak.
  EXPECT_EQ(u.request_bytes, 0);
  EXPECT_EQ(u.max_request_bytes, 5);
  EXPECT_EQ(u.response_bytes, 0);
  EXPECT_GT(u.max_response_bytes, 0);
  const auto active = server.active_rpc_count_map();
  // Both frames leave a single client entry, and its count for the method is back at 0.
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active.at("local_transport").at("tarvex.net.test.EchoService.Echo"), 0);
}

TEST(ProtoRpcChecksumTest, TrailerLayoutAndValidation) {
  ZeroCopyBuffer frame(0);
  frame.Append(std::string("123456789"));
  MaybeAddChecksum(2, &frame);
  // CRC-32C of "123456789" is 0xE3069283, least significant byte first.
  EXPECT_EQ(frame.ToString(), std::string("123456789\x08\x01\x12\x04\x83\x92\x06\xe3\x00\x00\x00\x08", 21));
  // Success also removes the trailer, so the caller gets back just the original bytes.
  EXPECT_TRUE(ValidateAndEraseChecksum(2, &frame));
  EXPECT_EQ(frame.ToString(), "123456789");

  // A trailer must be refused if it is too short for its length, claims more bytes than there are,
  // carries a sum that does not match the data, or names type 0. The explicit 17 counts 9 data and
  // 8 trailer bytes, and keeps the zero byte in the last row from ending the string.
  struct Row {
    const char* name;
    std::string bytes;
  } bad[] = {
      {"three bytes", "abc"},
      {"length past the end", "ab" + Be32(100)},
      {"wrong crc", std::string("12345678X\x08\x01\x12\x04\x83\x92\x06\xe3", 17) + Be32(8)},
      {"unknown type", std::string("123456789\x08\x00\x12\x04\x83\x92\x06\xe3", 17) + Be32(8)},
  };
  for (const Row& row : bad) {
    ZeroCopyBuffer b(0);
    b.Append(row.bytes);
    EXPECT_FALSE(ValidateAndEraseChecksum(2, &b)) << row.name;
  }
  ZeroCopyBuffer plain(0);
  plain.Append(std::string("x"));
  // With 1 in place of 2 as the first argument no trailer is added.
  MaybeAddChecksum(1, &plain);
  EXPECT_EQ(plain.ToString(), "x");
}

}  // namespace
}  // namespace tarvex::net
