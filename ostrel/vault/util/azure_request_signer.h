// Signs one HTTP exchange for the Azure Storage REST services: the date and
// service version headers, then a SAS token on the URL, a bearer token or a
// Shared Key Authorization header.
#pragma once

#include <gflags/gflags.h>

#include <memory>
#include <string>
#include <vector>

#include "util/net/curl/curl_http_rpc.h"

DECLARE_string(ostrel_azure_adapter_storage_service_version);
DECLARE_string(ostrel_azure_adapter_archive_service_version);
DECLARE_string(ostrel_azure_adapter_worm_service_version);

namespace tarvex::ostrel::vault::util {

struct AzureRequestSigningParams {
  bool is_archive_api = false;
  bool set_version_header = true;
  bool set_authorization_header = true;
  bool is_worm_api = false;
};

class AzureRequestSigner {
 public:
  using CurlHttpRpc = tarvex::util::net::CurlHttpRpc;

  struct AuthParams {
    std::string storage_account;
    // The account's shared key as Azure issues it: Base64 of the key bytes.
    std::string access_key;
    std::string bearer_token;
    // Query text without the leading "?".
    std::string sas_token;
  };

  static const char* const kLongDateFormatString;
  static const char* const kMicrosoftHeaderDate;
  static const char* const kMicrosoftHeaderVersion;
  static const char* const kMicrosoftHeaderPrefix;
  static const size_t kMicrosoftHeaderPrefixLen;

  // A signer, or null with *error set when the credentials would sign with a
  // shared key that is empty or not valid Base64.
  static std::shared_ptr<AzureRequestSigner> Create(const AuthParams& params, std::string* error);

  explicit AzureRequestSigner(const AuthParams& params);

  // Adds the headers (or the SAS token) to a fully built exchange; sign once.
  void SignRequest(CurlHttpRpc* rpc, AzureRequestSigningParams signing_params) const;

  // The steps of SignRequest; they only read the exchange. The signature is
  // empty when the shared key does not decode.
  std::string ConstructSignature(const CurlHttpRpc& rpc) const;
  std::string ConstructStringToSign(const CurlHttpRpc& rpc) const;
  std::string ConstructCanonicalizedHeader(const CurlHttpRpc::Request& request) const;
  std::string ConstructCanonicalizedResource(const CurlHttpRpc::Request& request) const;

 private:
  bool UsesSharedKey() const { return params_.sas_token.empty() && params_.bearer_token.empty(); }

  const AuthParams params_;
  std::vector<std::string> standard_header_names_;
  // The decoded shared key; key_valid_ false when it did not decode.
  std::string decoded_key_;
  bool key_valid_ = false;
};

}  // namespace tarvex::ostrel::vault::util
