#include "pellix/base/error.h"

#include <gtest/gtest.h>

#include "open_util/misc/mem_tracer.h"
#include "open_util/thread/module.h"
#include "util/net/curl/curl_http_rpc.h"

namespace tarvex::pellix::base {

DECLARE_MODULE_INITIALIZER(pellix_base_error);

namespace {

// Start-up makes the cloud layer's trace component, bound to its flag.
TEST(ErrorTest, StartUpMakesThePellixTraceComponent) {
  ModuleInitializer_pellix_base_error();
  auto* component = ::tarvex::misc::MemTracer::GetComponent("pellix", false);
  ASSERT_NE(component, nullptr);
}

TEST(ErrorTest, TextForm) {
  struct Case {
    Error error;
    std::string text;
  } cases[] = {
      {Error(ErrorProto::kNoError, ""), "kNoError"},
      {Error(ErrorProto::kNoError, "ignored"), "kNoError"},
      {Error(ErrorProto::kTimeout, ""), "[kTimeout]: "},
      {Error(ErrorProto::kPermissionDenied, "AccessDenied"), "[kPermissionDenied]: AccessDenied"},
      {Error(static_cast<ErrorProto::Type>(48), "x"), "[]: x"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.ToString(), c.text);
}

TEST(ErrorTest, NamesCoverZeroToFortySeven) {
  EXPECT_EQ(Error::ToString(39), "kErrorCount");
  EXPECT_EQ(Error::ToString(40), "kVolumeAttachmentFailed");
  EXPECT_EQ(Error::ToString(47), "kResourceCountLimitExceeded");
  EXPECT_EQ(Error::ToString(48), "");
  EXPECT_EQ(Error::ToString(-1), "");
  for (int i = 0; i < 48; ++i) EXPECT_TRUE(ErrorProto::Type_IsValid(i)) << i;
}

TEST(ErrorTest, SuccessValueKeepsBothFieldsPresent) {
  EXPECT_EQ(Error(ErrorProto::kNoError, "").proto().SerializeAsString(), std::string("\x08\x00\x12\x00", 4));
}

TEST(ErrorTest, UnknownTypeNumberIsKeptAsUnknownField) {
  Error e;
  ASSERT_TRUE(e.mutable_proto()->ParseFromString(std::string("\x08\x30", 2)));
  EXPECT_FALSE(e.has_type());
  EXPECT_EQ(e.proto().SerializeAsString(), std::string("\x08\x30", 2));
}

TEST(ErrorTest, FromFinishedExchange) {
  using namespace util::net;
  struct Case {
    int status;  // transport outcome
    int code;    // HTTP status code of the response
    ErrorProto::Type type;
  } cases[] = {
      {kResponseParsed, kOk, ErrorProto::kNoError},
      {kResponseParsed, kCreated, ErrorProto::kNoError},
      {kResponseParsed, kPartialContent, ErrorProto::kNoError},
      {kResponseParsed, kResumeIncomplete, ErrorProto::kResumeIncomplete},
      {kResponseParsed, kBadRequest, ErrorProto::kPermissionDenied},
      {kResponseParsed, kForbidden, ErrorProto::kPermissionDenied},
      {kResponseParsed, kNotFound, ErrorProto::kNonExistent},
      {kResponseParsed, kRequestTimeout, ErrorProto::kTimeout},
      {kResponseParsed, kGatewayTimeout, ErrorProto::kTimeout},
      {kResponseParsed, kRequestConflict, ErrorProto::kAlreadyExists},
      {kResponseParsed, kTooManyRequests, ErrorProto::kRetry},
      {kResponseParsed, kBadGateway, ErrorProto::kRetry},
      {kResponseParsed, kNotImplemented, ErrorProto::kInvalidRequest},
      {kResponseParsed, kUnknown, ErrorProto::kInvalidRequest},
      {kResponseParsed, kContinue, ErrorProto::kInvalidRequest},
      {kTimeout, kOk, ErrorProto::kTimeout},
      {kSSLCertificateError, kOk, ErrorProto::kSSLCertificateError},
      {kHostResolutionError, kOk, ErrorProto::kTransportError},
      {kSSLHandshakeError, kOk, ErrorProto::kTransportError},
      {kResponseMalformed, kOk, ErrorProto::kTransportError},
      {0, kOk, ErrorProto::kTransportError},
  };
  for (const Case& c : cases) {
    auto rpc = std::make_shared<CurlHttpRpc>(1);
    rpc->set_status(static_cast<RpcStatusProto>(c.status));
    rpc->response()->set_status_code(static_cast<HttpStatusCodeProto>(c.code));
    EXPECT_EQ(Error::FromCurlHttpRpc(rpc), c.type) << c.status << " " << c.code;
  }
}

TEST(ErrorDeathTest, CheckOkFailsWithTheText) {
  Error(ErrorProto::kNoError, "").CheckOk();
  EXPECT_DEATH(Error(ErrorProto::kRetry, "later").CheckOk(),
               "Check failed: type\\(\\) == kNoError \\[kRetry\\]: later");
}

}  // namespace
}  // namespace tarvex::pellix::base
