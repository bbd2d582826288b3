#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "aws/core/auth/AWSCredentialsProvider.h"

namespace Aws {
namespace STS {
class STSClient;
}
namespace Auth {

// Credentials of an assumed IAM role, fetched with STS AssumeRole and fetched again every
// loadFrequencySecs seconds or when they expire. Chaining roles: give it an STS client that
// itself signs with another assume-role provider.
class STSAssumeRoleCredentialsProvider : public AWSCredentialsProvider {
 public:
  // An empty session name makes one up; an empty external id sends none.
  STSAssumeRoleCredentialsProvider(const std::string& roleArn, const std::string& sessionName,
                                   const std::string& externalId, long long loadFrequencySecs,
                                   const std::shared_ptr<STS::STSClient>& stsClient);
  AWSCredentials GetAWSCredentials() override;
  // The cause of the last failed AssumeRole, when no credentials are held.
  std::string GetFailure() override;

 private:
  void Reload();

  std::string role_arn_;
  std::string session_name_;
  std::string external_id_;
  long long load_frequency_secs_;
  std::shared_ptr<STS::STSClient> sts_;
  std::mutex mu_;
  AWSCredentials credentials_;
  std::string failure_;
  int64_t loaded_at_ms_ = 0;
};

}  // namespace Auth
}  // namespace Aws
