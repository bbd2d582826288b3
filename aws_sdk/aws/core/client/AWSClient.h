#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "aws/core/Types.h"
#include "aws/core/auth/AWSAuthSigner.h"
#include "aws/core/auth/AWSCredentialsProvider.h"
#include "aws/core/client/AWSError.h"
#include "aws/core/client/AsyncCallerContext.h"
#include "aws/core/client/ClientConfiguration.h"
#include "aws/core/client/CoreErrors.h"
#include "aws/core/http/URI.h"
#include "aws/core/utils/Outcome.h"

namespace Aws {
namespace Http {
class HttpClient;
class HttpRequest;
}  // namespace Http
namespace Utils {
namespace Threading {
class Executor;
}
}  // namespace Utils

namespace Internal {
struct CallResult;
struct OperationCall;
using CallOutcome = Utils::Outcome<CallResult, Client::AWSError<Client::CoreErrors>>;
}  // namespace Internal

namespace Client {

// What a generated client tells the base about its service.
struct ServiceDescription {
  std::string endpointPrefix;
  std::string signingName;
  std::string protocol;  // "query", "ec2", "json", "rest-xml", "rest-json"
  int (*mapError)(const char* name) = nullptr;
};

// Sending, signing, retrying and error parsing shared by every service client.
class AWSClient {
 public:
  AWSClient(const ClientConfiguration& config, ServiceDescription service,
            std::shared_ptr<Auth::AWSCredentialsProvider> credentials);
  virtual ~AWSClient();
  AWSClient(const AWSClient&) = delete;
  AWSClient& operator=(const AWSClient&) = delete;

  // A presigned URL for uri (query-signed, valid expirationInSeconds).
  std::string GeneratePresignedUrl(const Http::URI& uri, Http::HttpMethod method,
                                   long long expirationInSeconds = 3600) const;
  // Scheme, host and port requests go to ("https://ec2.us-east-1.amazonaws.com").
  const std::string& GetEndpoint() const { return endpoint_; }
  const std::string& GetRegion() const { return region_; }
  const ClientConfiguration& GetConfiguration() const { return config_; }

  // Used by the generated clients.
  Internal::CallOutcome MakeCall(const Internal::OperationCall& call) const;
  void SubmitAsync(std::function<void()> task) const;

 protected:
  void SetS3Options(AWSAuthV4Signer::PayloadSigningPolicy policy, bool virtualAddressing);

 private:
  Http::URI BuildUri(const Internal::OperationCall& call) const;
  // Whether a successful reply's body can be decoded: JSON for the JSON
  // protocols (rest-json only when the reply says it is JSON).
  bool JsonReplyParses(const std::string& body,
                       const std::map<std::string, std::string>& headers) const;
  AWSError<CoreErrors> ParseError(int status, const std::string& body,
                                  const std::map<std::string, std::string>& headers) const;
  int64_t Now() const;

  ClientConfiguration config_;
  ServiceDescription service_;
  std::shared_ptr<Auth::AWSCredentialsProvider> credentials_;
  std::shared_ptr<Http::HttpClient> http_;
  std::shared_ptr<Utils::Threading::Executor> executor_;
  std::string region_;
  std::string endpoint_;
  bool path_style_ = true;
  bool s3_ = false;
  AWSAuthV4Signer::PayloadSigningPolicy payload_policy_ =
      AWSAuthV4Signer::PayloadSigningPolicy::Always;
  std::unique_ptr<AWSAuthV4Signer> signer_;
};

}  // namespace Client
}  // namespace Aws
