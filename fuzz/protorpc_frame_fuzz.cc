// ProtoRpc frames from a peer: the bytes as a request frame to a server (plain,
// compressed or encrypted with the key of locator "k"), as the response frame
// of a plain and of an encrypted call, and as a SunRPC procedure-2 argument
// with its checksum trailer.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <google/protobuf/stubs/logging.h>

#include "open_util/base/encryption_pair.h"
#include "open_util/net/protorpc.h"
#include "open_util/net/protorpc_client.h"
#include "open_util/net/protorpc_server.h"
#include "open_util/net/protorpc_transport_sunrpc.h"
#include "open_util/net/testing/protorpc_test_service.pb.h"

namespace {

using namespace tarvex;
using namespace tarvex::net;

// Drives both ends of the RPC stack in one process, with transports that never touch a network.
// The input first goes to the request handler that the server registered, then comes back as the
// answer to a plain and to an encrypted client call, and last passes through the checksum check.
// Decoding may fail freely; what aborts is a request not answered exactly once or a call whose
// completion has not run when CallMethod returns.
class EchoImpl : public test::EchoService {
 public:
  void Echo(google::protobuf::RpcController*, const test::EchoArg* a, test::EchoRet* r,
            google::protobuf::Closure* done) override {
    r->set_text(a->text());
    done->Run();
  }
};

class HandlerTransport : public ProtoRpcServer::Transport {
 public:
  bool IsLocalClient() override { return false; }
  uint16_t ListenPort() const override { return 1; }
  // Keeps the server's handler so that the fuzz entry can call it directly, as if a frame had just
  // arrived.
  void RegisterRequestHandler(ProtoRpcServer::RequestHandler h) override { handler = std::move(h); }
  ProtoRpcServer::RequestHandler handler;
};

class AnswerTransport : public ProtoRpcClient::Transport {
 public:
  bool IsLocalServer() override { return false; }
  std::string ServerDescription() const override { return "fuzz"; }
  bool IsTransportSecure(const std::string&, const std::string&) const override { return false; }
  // Ignores the request and completes inline with the stored bytes, reported as a transport
  // success, so the client goes on to decode them.
  void SendRequest(ZeroCopyBuffer::Ptr, int, bool, ProtoRpcClient::DoneCb done,
                   ProtoRpcClient::TraceCb, const std::string&, const std::string&) override {
    done(ProtoRpcStatus::kNoError, "", nullptr, ZeroCopyBuffer::FromString(answer));
  }
  std::string answer;
};

// One key serves both the server's lookup and the client's provider. Its 16 bytes select AES-128.
AESEncryptorInterface::Ptr Key() {
  static AESEncryptorInterface::Ptr key = AESEncryptorInterface::CreatePtr(std::string(16, 'k'));
  return key;
}

struct Server {
  Server() {
    transport = std::make_shared<HandlerTransport>();
    server = std::make_unique<ProtoRpcServer>(
        transport, nullptr, nullptr,
        [](const std::string& loc, std::function<void(AESEncryptorInterface::Ptr)> cb) {
          // Any locator but "k" gets a null key, which exercises the unknown-key path.
          cb(loc == "k" ? Key() : nullptr);
        });
    server->ExportService(std::make_shared<EchoImpl>());
  }
  std::shared_ptr<HandlerTransport> transport;
  std::unique_ptr<ProtoRpcServer> server;
};

void CallWithAnswer(const std::string& bytes, bool encrypted) {
  auto transport = std::make_shared<AnswerTransport>();
  transport->answer = bytes;
  // Left empty for a plain call; only an encrypted one supplies a key pair.
  ProtoRpcClient::EncryptionPairProvider keys;
  if (encrypted) {
    keys = []() { return std::make_shared<EncryptionPair>(EncryptionPair{"k", Key()}); };
  }
  ProtoRpcClient client(transport, 1, -1, nullptr, -1, keys);
  test::EchoArg arg;
  arg.set_text("fuzz");
  test::EchoRet ret;
  auto call = ProtoRpc::CreatePtr(false);
  bool ran = false;
  // NewCallback needs a plain function pointer, hence the + on the lambda. The closure writes to a
  // local, so it must run before this function returns.
  client.CallMethod(test::EchoService::descriptor()->FindMethodByName("Compressed"), call.get(),
                    &arg, &ret, google::protobuf::NewCallback(+[](bool* b) { *b = true; }, &ran));
  if (!ran) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every rejected frame logs; quiet, the fuzzer runs several times faster.
  FLAGS_minloglevel = 3;
  google::protobuf::SetLogHandler(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built on the first input and kept for the life of the process, so later inputs skip the setup.
  static Server* s = new Server();
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  int answers = 0;
  s->transport->handler(
      ZeroCopyBuffer::FromString(bytes), nullptr,
      [&answers](ZeroCopyBuffer::Ptr response, std::function<void()> done) {
        // Counted by reference to a local, so the answer has to arrive before the handler returns.
        ++answers;
        if (done) done();
      },
      nullptr);
  // Every request is answered once, with a result or an error frame.
  if (answers != 1) abort();

  CallWithAnswer(bytes, false);
  CallWithAnswer(bytes, true);

  // A separate buffer, since the check edits its argument in place.
  ZeroCopyBuffer arg(0);
  arg.Append(bytes);
  ValidateAndEraseChecksum(2, &arg);
  return 0;
}
