#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "aws/core/auth/AWSCredentials.h"

namespace Aws {
namespace Http {
class HttpRequest;
}
namespace Auth {
class AWSCredentialsProvider;
}
namespace Client {

// Signature Version 4.
class AWSAuthV4Signer {
 public:
  enum class PayloadSigningPolicy { RequestDependent, Always, Never };

  // The pieces of one signature, kept for inspection.
  struct Trace {
    std::string canonical_request;
    std::string string_to_sign;
    std::string signature;
  };

  AWSAuthV4Signer(std::shared_ptr<Auth::AWSCredentialsProvider> credentials,
                  std::string serviceName, std::string region,
                  PayloadSigningPolicy policy = PayloadSigningPolicy::Always,
                  bool urlEscapePath = true);

  // Adds host, x-amz-date, x-amz-security-token, x-amz-content-sha256 (when unsigned or
  // for S3) and Authorization headers. now_ms: signing time in milliseconds since the epoch.
  // Without credentials the request stays unsigned (anonymous); false, with the provider's
  // cause in *failure when given, when the provider failed to get them.
  bool SignRequest(Http::HttpRequest& request, int64_t now_ms, bool signBody,
                   Trace* trace = nullptr, std::string* failure = nullptr) const;
  // Adds the X-Amz-* query parameters of a presigned URL valid expirationSecs seconds.
  bool PresignRequest(Http::HttpRequest& request, int64_t now_ms, long long expirationSecs,
                      Trace* trace = nullptr) const;

  PayloadSigningPolicy GetPolicy() const { return policy_; }
  const std::string& GetServiceName() const { return service_; }
  const std::string& GetRegion() const { return region_; }

 private:
  std::shared_ptr<Auth::AWSCredentialsProvider> credentials_;
  std::string service_;
  std::string region_;
  PayloadSigningPolicy policy_;
  bool url_escape_path_;
};

}  // namespace Client
}  // namespace Aws
