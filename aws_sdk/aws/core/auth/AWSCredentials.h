/*
 * Carries one set of AWS keys as a plain value, with an optional session token and expiry time.
 * Nothing here drops or renews keys once they run out: whoever holds them has to ask IsExpired
 * with its own current time.
 */
#pragma once

#include <string>

#include "aws/core/utils/DateTime.h"

namespace Aws {
namespace Auth {

class AWSCredentials {
 public:
  AWSCredentials() = default;
  AWSCredentials(std::string accessKeyId, std::string secretKey, std::string sessionToken = "")
      : access_key_id_(std::move(accessKeyId)),
        secret_key_(std::move(secretKey)),
        session_token_(std::move(sessionToken)) {}
  AWSCredentials(std::string accessKeyId, std::string secretKey, std::string sessionToken,
                 Utils::DateTime expiration)
      : access_key_id_(std::move(accessKeyId)),
        secret_key_(std::move(secretKey)),
        session_token_(std::move(sessionToken)),
        expiration_(expiration) {}

  const std::string& GetAWSAccessKeyId() const { return access_key_id_; }
  const std::string& GetAWSSecretKey() const { return secret_key_; }
  const std::string& GetSessionToken() const { return session_token_; }
  // Unset (never expires) unless the credentials are temporary.
  const Utils::DateTime& GetExpiration() const { return expiration_; }
  // Both keys must be missing: a key id without its secret counts as non-empty, while a session
  // token alone still counts as empty.
  bool IsEmpty() const { return access_key_id_.empty() && secret_key_.empty(); }
  // An unset expiration holds time 0, so without the validity check such keys would look expired.
  // The bound is inclusive: with expiration at 5000 ms, 4999 is still good and 5000 is expired.
  bool IsExpired(const Utils::DateTime& now) const {
    return expiration_.WasParseSuccessful() && !(now < expiration_);
  }
  void SetAWSAccessKeyId(const std::string& v) { access_key_id_ = v; }
  void SetAWSSecretKey(const std::string& v) { secret_key_ = v; }
  void SetSessionToken(const std::string& v) { session_token_ = v; }
  void SetExpiration(const Utils::DateTime& v) { expiration_ = v; }

 private:
  std::string access_key_id_;
  std::string secret_key_;
  std::string session_token_;
  Utils::DateTime expiration_;
};

}  // namespace Auth
}  // namespace Aws
