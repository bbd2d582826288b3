#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "aws/core/auth/AWSCredentials.h"

namespace Aws {
namespace Auth {

class AWSCredentialsProvider {
 public:
  virtual ~AWSCredentialsProvider() = default;
  // Empty credentials when the provider has none.
  virtual AWSCredentials GetAWSCredentials() = 0;
  // Why the last GetAWSCredentials() answered empty credentials; empty when
  // none is a sound answer (anonymous calls).
  virtual std::string GetFailure() { return std::string(); }
};

class SimpleAWSCredentialsProvider : public AWSCredentialsProvider {
 public:
  explicit SimpleAWSCredentialsProvider(const AWSCredentials& c) : credentials_(c) {}
  SimpleAWSCredentialsProvider(const std::string& keyId, const std::string& secret,
                               const std::string& token = "")
      : credentials_(keyId, secret, token) {}
  AWSCredentials GetAWSCredentials() override { return credentials_; }

 private:
  AWSCredentials credentials_;
};

// AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY (or AWS_SECRET_KEY), AWS_SESSION_TOKEN.
class EnvironmentAWSCredentialsProvider : public AWSCredentialsProvider {
 public:
  AWSCredentials GetAWSCredentials() override;
};

class AnonymousAWSCredentialsProvider : public AWSCredentialsProvider {
 public:
  AWSCredentials GetAWSCredentials() override { return {}; }
};

// Asks its providers in order; the first non-empty answer wins.
class AWSCredentialsProviderChain : public AWSCredentialsProvider {
 public:
  AWSCredentials GetAWSCredentials() override;
  const std::vector<std::shared_ptr<AWSCredentialsProvider>>& GetProviders() const {
    return providers_;
  }

 protected:
  void AddProvider(std::shared_ptr<AWSCredentialsProvider> p) {
    providers_.push_back(std::move(p));
  }

 private:
  std::vector<std::shared_ptr<AWSCredentialsProvider>> providers_;
};

// The host's default chain: the environment only (no profile files, no instance metadata).
class DefaultAWSCredentialsProviderChain : public AWSCredentialsProviderChain {
 public:
  DefaultAWSCredentialsProviderChain();
};

}  // namespace Auth
}  // namespace Aws
