/*
 * Turns a built request into an authenticated one by editing its headers or URL in place. The
 * constructor decodes the shared key once, and nothing in the signer changes afterwards.
 * SignRequest stamps the date and version first, because both are part of the text that a shared
 * key signs, and then picks one credential: SAS before bearer before key. On the key path
 * ConstructSignature computes an HMAC over the text from ConstructStringToSign, which joins the
 * method, a fixed list of headers, the x-ms- headers and the resource. Changing any of those after
 * signing makes the signature stale.
 */
#include "ostrel/vault/util/azure_request_signer.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "open_util/w3/http_uri.h"
#include "ostrel/base/utils.h"
#include "ostrel/vault/util/clock.h"
#include "util/misc/base64_utils.h"
#include "util/misc/hash_util.h"

// The chosen version is sent as x-ms-version and so also becomes a line of the signed text.
DEFINE_string(ostrel_azure_adapter_storage_service_version, "2017-11-09",
              "Storage service version to use while communicating with Azure.");
DEFINE_string(ostrel_azure_adapter_archive_service_version, "2019-02-02",
              "Storage service version to use for Azure Archive APIs.");
DEFINE_string(ostrel_azure_adapter_worm_service_version, "2020-06-12",
              "Storage service version to use for Azure WORM APIs.");

namespace tarvex::ostrel::vault::util {

using tarvex::util::net::CurlHttpRpc;

// GMT is literal text here, not a conversion, so the time formatted with it has to be in UTC
// already.
const char* const AzureRequestSigner::kLongDateFormatString = "%a, %d %b %Y %H:%M:%S GMT";
const char* const AzureRequestSigner::kMicrosoftHeaderDate = "x-ms-date";
const char* const AzureRequestSigner::kMicrosoftHeaderVersion = "x-ms-version";
const char* const AzureRequestSigner::kMicrosoftHeaderPrefix = "x-ms-";
const size_t AzureRequestSigner::kMicrosoftHeaderPrefixLen =
    strlen(AzureRequestSigner::kMicrosoftHeaderPrefix);

namespace {

// Maps ASCII letters only, so the result does not depend on the process locale.
std::string ToLower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

std::shared_ptr<AzureRequestSigner> AzureRequestSigner::Create(const AuthParams& params,
                                                               std::string* error) {
  // The constructor does the decoding and has no way to report failure, so the check runs on the
  // finished object. On success *error is left as it was.
  auto signer = std::make_shared<AzureRequestSigner>(params);
  if (signer->UsesSharedKey() && !signer->key_valid_) {
    if (error) *error = "The storage account key is not valid Base64";
    return nullptr;
  }
  return signer;
}

// The order of this list is the order of lines in the string to sign. The service rebuilds the
// same text by position, so sorting, adding or dropping an entry would break every shared key
// signature.
AzureRequestSigner::AzureRequestSigner(const AuthParams& params)
    : params_(params),
      standard_header_names_{CurlHttpRpc::kHeaderNameContentEncoding,
                             CurlHttpRpc::kHeaderNameContentLanguage,
                             CurlHttpRpc::kHeaderNameContentLength,
                             CurlHttpRpc::kHeaderNameContentMD5,
                             CurlHttpRpc::kHeaderNameContentType,
                             CurlHttpRpc::kHeaderNameDate,
                             CurlHttpRpc::kHeaderNameIfModifiedSince,
                             CurlHttpRpc::kHeaderNameIfMatch,
                             CurlHttpRpc::kHeaderNameIfNoneMatch,
                             CurlHttpRpc::kHeaderNameIfUnmodifiedSince,
                             CurlHttpRpc::kHeaderNameRange} {
  key_valid_ = !params_.access_key.empty() &&
               googleapis::strings::Base64Unescape(params_.access_key.data(),
                                                   static_cast<int>(params_.access_key.size()),
                                                   &decoded_key_);
}

void AzureRequestSigner::SignRequest(CurlHttpRpc* rpc,
                                     AzureRequestSigningParams signing_params) const {
  CHECK(rpc);
  auto& request = *rpc->request();
  const std::string date = GetNowGMTTimestampAsString(kLongDateFormatString);
  VLOG(2) << "Date header is " << date;
  request.SetHeaderField(kMicrosoftHeaderDate, date);
  if (signing_params.set_version_header) {
    // WORM takes precedence when both API switches are on.
    const std::string& version = signing_params.is_worm_api
                                     ? FLAGS_ostrel_azure_adapter_worm_service_version
                                 : signing_params.is_archive_api
                                     ? FLAGS_ostrel_azure_adapter_archive_service_version
                                     : FLAGS_ostrel_azure_adapter_storage_service_version;
    request.SetHeaderField(kMicrosoftHeaderVersion, version);
  }
  // This branch returns before set_authorization_header is looked at, so that switch has no effect
  // on a SAS. The URL is logged before the token is appended, which keeps the token out of the
  // log. A second call would append the token again.
  if (!params_.sas_token.empty()) {
    const std::string url = request.url();
    VLOG(2) << "SAS tokenized url: " << url;
    request.set_url(url + (url.find('?') == std::string::npos ? "?" : "&") + params_.sas_token);
    return;
  }
  if (!signing_params.set_authorization_header) return;
  std::string value;
  if (!params_.bearer_token.empty()) {
    VLOG(2) << "Authorization header is Bearer";
    value = "Bearer " + params_.bearer_token;
  } else {
    if (!key_valid_) {
      // Never an Authorization header from a key that did not decode.
      LOG(ERROR) << "Not signing the request for account " << params_.storage_account
                 << ": the storage account key is not valid Base64";
      return;
    }
    VLOG(2) << "Authorization header is SharedKey " << params_.storage_account;
    value = "SharedKey " + params_.storage_account + ":" + ConstructSignature(*rpc);
  }
  request.SetHeaderField(CurlHttpRpc::kHeaderNameAuthorization, value);
}

// The HMAC is keyed with the decoded bytes, not with the Base64 text of the key.
std::string AzureRequestSigner::ConstructSignature(const CurlHttpRpc& rpc) const {
  if (!key_valid_) return std::string();
  return tarvex::util::misc::EncodeBase64(
      tarvex::util::misc::CalculateHMACDigest(ConstructStringToSign(rpc), decoded_key_));
}

std::string AzureRequestSigner::ConstructStringToSign(const CurlHttpRpc& rpc) const {
  const auto& request = *rpc.request();
  std::string out = CurlHttpRpc::RequestTypeToString(rpc.type());
  out += '\n';
  // A header that is not set still adds its newline, because the lines are told apart by position
  // alone. A GET with none of them gives "GET", its newline and eleven more.
  for (const std::string& name : standard_header_names_) {
    std::string value;
    request.GetHeaderField(name, &value);
    // Shared Key expects an empty line for a zero length, although the header itself is sent as 0.
    if (name == CurlHttpRpc::kHeaderNameContentLength && value == "0") value.clear();
    out += value;
    out += '\n';
  }
  out += ConstructCanonicalizedHeader(request);
  out += ConstructCanonicalizedResource(request);
  VLOG(2) << "String to sign: " << out;
  return out;
}

std::string AzureRequestSigner::ConstructCanonicalizedHeader(
    const CurlHttpRpc::Request& request) const {
  // The map sorts by lower-cased name and folds names that differ only in case into one entry. The
  // size test also drops a header named just "x-ms-", with nothing after the prefix.
  std::map<std::string, std::string> kept;
  for (const auto& [name, values] : request.headers()) {
    const std::string lower = ToLower(name);
    if (lower.size() <= kMicrosoftHeaderPrefixLen ||
        lower.compare(0, kMicrosoftHeaderPrefixLen, kMicrosoftHeaderPrefix) != 0) {
      continue;
    }
    if (values.empty() || values.back().empty()) continue;
    kept[lower] = values.back();
  }
  std::string out;
  for (const auto& [name, value] : kept) out += name + ":" + value + "\n";
  return out;
}

// The path is encoded afresh, so "/c/a+b" is signed as "/c/a%2Bb", while query values appear
// decoded: "prefix=a%20b" becomes the line "prefix:a b". The account is put in front even if the
// path already begins with it.
std::string AzureRequestSigner::ConstructCanonicalizedResource(
    const CurlHttpRpc::Request& request) const {
  std::string out = "/" + params_.storage_account;
  w3::HttpUri uri;
  uri.Reset(request.url());
  const std::string& path = uri.path();
  // A URL without a path still names the root, giving "/acct/".
  if (path.empty() || path[0] != '/') out += "/";
  out += UriEncode(path, false);
  // The parameters by name; the parsed map has no order of its own.
  const std::map<std::string, std::string> params(uri.query_params().begin(),
                                                  uri.query_params().end());
  for (const auto& [name, value] : params) out += "\n" + name + ":" + value;
  return out;
}

}  // namespace tarvex::ostrel::vault::util
