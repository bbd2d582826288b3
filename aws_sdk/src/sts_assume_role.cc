/*
 * Supplies temporary credentials obtained by assuming an IAM role through STS, and caches them
 * between calls. GetAWSCredentials reloads when the cache is empty, expired or older than the load
 * frequency, and GetFailure explains why there is nothing to return. One mutex guards the cache
 * and the failure text. It is held during the STS call, so concurrent callers wait for one reload
 * instead of each starting their own.
 */
#include <random>

#include "aws/identity-management/auth/STSAssumeRoleCredentialsProvider.h"
#include "aws/sts/STSClient.h"
#include "aws/sts/model/AssumeRoleRequest.h"
#include "aws/sts/model/AssumeRoleResult.h"

namespace Aws {
namespace Auth {

STSAssumeRoleCredentialsProvider::STSAssumeRoleCredentialsProvider(
    const std::string& roleArn, const std::string& sessionName, const std::string& externalId,
    long long loadFrequencySecs, const std::shared_ptr<STS::STSClient>& stsClient)
    : role_arn_(roleArn),
      session_name_(sessionName),
      external_id_(externalId),
      load_frequency_secs_(loadFrequencySecs),
      sts_(stsClient) {
  // STS requires a session name, so a random one is made up once and kept for later reloads.
  if (session_name_.empty()) {
    std::random_device rd;
    session_name_ = "aws-sdk-" + std::to_string(rd()) + std::to_string(rd());
  }
}

AWSCredentials STSAssumeRoleCredentialsProvider::GetAWSCredentials() {
  std::lock_guard<std::mutex> l(mu_);
  const Utils::DateTime now = Utils::DateTime::Now();
  // With a load frequency of 900, credentials are fetched again 900,000 ms after the last
  // successful load, even if they have not expired.
  const bool stale = credentials_.IsEmpty() || credentials_.IsExpired(now) ||
                     now.Millis() - loaded_at_ms_ >= load_frequency_secs_ * 1000;
  if (stale) Reload();
  return credentials_;
}

// Expects the caller to hold mu_, as GetAWSCredentials does.
void STSAssumeRoleCredentialsProvider::Reload() {
  STS::Model::AssumeRoleRequest req;
  req.SetRoleArn(role_arn_);
  req.SetRoleSessionName(session_name_);
  if (!external_id_.empty()) req.SetExternalId(external_id_);
  // STS accepts durations from 15 minutes to 12 hours. Outside that range the field is left out,
  // so STS applies its own default.
  if (load_frequency_secs_ >= 900 && load_frequency_secs_ <= 43200) {
    req.SetDurationSeconds(static_cast<int>(load_frequency_secs_));
  }
  auto outcome = sts_->AssumeRole(req);
  if (!outcome.IsSuccess()) {
    // Keep what we had; without credentials the call is not sent (GetFailure).
    const auto& e = outcome.GetError();
    // Uses the most specific text there is: the message, then the exception name, then the HTTP
    // status.
    std::string cause = !e.GetMessage().empty()         ? e.GetMessage()
                        : !e.GetExceptionName().empty() ? e.GetExceptionName()
                                                        : "HTTP status " +
                                                              std::to_string(e.GetResponseCode());
    failure_ = "Failed to assume the IAM role " + role_arn_ + ": " + cause;
    return;
  }
  failure_.clear();
  const auto& c = outcome.GetResult().GetCredentials();
  credentials_ = AWSCredentials(c.GetAccessKeyId(), c.GetSecretAccessKey(), c.GetSessionToken(),
                                c.GetExpiration());
  // Set only on success, so after a failed reload the cache remains stale and the next call tries
  // again.
  loaded_at_ms_ = Utils::DateTime::Now().Millis();
}

std::string STSAssumeRoleCredentialsProvider::GetFailure() {
  std::lock_guard<std::mutex> l(mu_);
  return credentials_.IsEmpty() ? failure_ : std::string();
}

}  // namespace Auth
}  // namespace Aws
