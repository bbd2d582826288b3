// Replies and error bodies from the Azure and GCP APIs as the connectors
// read them: Azure's deployment error cleaner, the log masker, a listing's
// next-page link and the blob service's XML; Google's error envelopes and
// operation links; and the decoding of a JSON reply into each reply message
// of both connectors. The first byte picks the reader (and the message); the
// rest is the body. Nothing may end the process.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "fuzz/fuzz_support.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/azure/ops/azure_connector_base_op.h"
#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"
#include "pellix/cloud/connectors/azure/ops/cluster_op_base.h"
#include "pellix/cloud/connectors/azure/ops/log_mask.h"
#include "pellix/cloud/connectors/azure/rest_api.pb.h"
#include "pellix/cloud/connectors/gcp/gcp_entities.pb.h"
#include "pellix/cloud/connectors/gcp/ops/gcp_connector_base_op.h"
#include "pellix/cloud/connectors/gcp/rest_api.pb.h"
#include "util/base/json_data.h"
#include "util/base/json_util.h"
#include "util/net/curl/curl_new_http_client.h"

namespace pb = google::protobuf;
namespace cloud = tarvex::pellix::cloud;

namespace {

std::shared_ptr<tarvex::util::net::CurlHttpRpc> WithBody(const std::string& body) {
  auto rpc = std::make_shared<tarvex::util::net::CurlHttpRpc>(1);
  auto buffer = std::make_shared<tarvex::ZeroCopyBuffer>(0);
  buffer->Append(body);
  rpc->response()->set_body_zcbuf(buffer);
  return rpc;
}

// The blob service's XML reader, which the operations share.
struct BlobXml : cloud::azure::AzureRestOp {
  using AzureRestOp::XmlTexts;
};

// The next-page link of a listing reply.
struct Pages : cloud::azure::ClusterOpBase {
  using ClusterOpBase::NextLink;
};

// The reply messages of both connectors, in declaration order.
const std::vector<const pb::Descriptor*>& Replies() {
  static const auto* all = [] {
    auto* v = new std::vector<const pb::Descriptor*>;
    for (const pb::FileDescriptor* f :
         {cloud::azure::TokenResponse::descriptor()->file(), cloud::gcp::VMInfo::descriptor()->file(),
          cloud::gcp::ListVirtualMachinesResult::descriptor()->file()})
      for (int i = 0; i < f->message_type_count(); ++i) v->push_back(f->message_type(i));
    return v;
  }();
  return *all;
}

void Run(uint8_t which, const std::string& body) {
  switch (which % 4) {
    case 0:
      cloud::azure::AzureConnectorBaseOp::CleanAzureErrorMessage(body);
      cloud::azure::MaskJsonMember(body, "adminPassword", {"K7vu&5qd"});
      cloud::azure::MaskSecrets(body, {"K7vu&5qd", "\\"});
      Pages::NextLink(body);
      break;
    case 1: {
      auto rpc = WithBody(body);
      cloud::gcp::GcpConnectorBaseOp::IsTokenExpiryError(rpc);
      cloud::gcp::GcpConnectorBaseOp::IsUsageLimitError(rpc);
      cloud::FetchOperationIdStr(rpc);
      tarvex::JsonData data(body);
      std::string s;
      int64_t n;
      data.GetString("access_token", &s);
      data.GetInt64("expires_in", &n);
      break;
    }
    case 2: {
      const auto& replies = Replies();
      const pb::Descriptor* d = replies[(which / 4) % replies.size()];
      std::unique_ptr<pb::Message> m(pb::MessageFactory::generated_factory()->GetPrototype(d)->New());
      if (tarvex::JsonUtil::JsonStringToProto(body, m.get(), true)) {
        std::string again;
        tarvex::JsonUtil::ProtoToJsonString(*m, &again);
      }
      break;
    }
    case 3: {
      std::vector<std::vector<std::string>> texts;
      BlobXml::XmlTexts(
          body,
          {"/*[local-name()='Error']/*[local-name()='Code']", "//*[local-name()='PageRange']/*[local-name()='Start']",
           "/*[local-name()='Operation']/*[local-name()='Status']"},
          &texts);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  fuzz::QuietStderr quiet;
  Run(data[0], body);
  return 0;
}
