/*
 * Finds credentials by asking providers in the order they were added and taking the first complete
 * pair; the default chain holds the environment alone.
 */
#include <cstdlib>

#include "aws/core/auth/AWSCredentialsProvider.h"

namespace Aws {
namespace Auth {

namespace {
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
}  // namespace

AWSCredentials EnvironmentAWSCredentialsProvider::GetAWSCredentials() {
  std::string key = Env("AWS_ACCESS_KEY_ID");
  std::string secret = Env("AWS_SECRET_ACCESS_KEY");
  if (secret.empty()) secret = Env("AWS_SECRET_KEY");
  // Half a pair counts as none, so the chain moves on. The session token is optional and may be
  // empty.
  if (key.empty() || secret.empty()) return {};
  return AWSCredentials(key, secret, Env("AWS_SESSION_TOKEN"));
}

AWSCredentials AWSCredentialsProviderChain::GetAWSCredentials() {
  for (const auto& p : providers_) {
    AWSCredentials c = p->GetAWSCredentials();
    if (!c.GetAWSAccessKeyId().empty() && !c.GetAWSSecretKey().empty()) return c;
  }
  return {};
}

DefaultAWSCredentialsProviderChain::DefaultAWSCredentialsProviderChain() {
  AddProvider(std::make_shared<EnvironmentAWSCredentialsProvider>());
}

}  // namespace Auth
}  // namespace Aws
