#include "pellix/cloud/connectors/aws/ops/refresh_c2s_credentials_op.h"

#include <errno.h>
#include <fcntl.h>
#include <gflags/gflags.h>
#include <glog/logging.h>
#include <json/json.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <sstream>

#include "open_util/base/string_util.h"
#include "open_util/json/json_reader.h"
#include "open_util/thread/crash_injector.h"
#include "open_util/thread/module.h"
#include "pellix/base/error.h"
#include "pellix/cloud/connectors/aws/ops/curl_rpc_retry_helper.h"
#include "util/net/curl/curl_new_http_client.h"

DEFINE_int32(pellix_cloud_aws_fetch_c2s_credentials_timeout_msecs, 60000,
             "Time out for fetching C2S credentials' http requests in milliseconds.");
DEFINE_int32(pellix_c2s_token_duration, 3600,
             "Total duration for which AWS C2S token is valid in seconds.");
DEFINE_int32(pellix_c2s_num_max_retries, 3,
             "Maximum number of retries for fetching the C2S credentials.");
DEFINE_string(pellix_data_dir_path, "/home/tarvex/data/", "Path for the data directory.");
DEFINE_string(pellix_c2s_certs_parent_folder, "morvane", "C2S certificates parent folder.");
DEFINE_string(pellix_c2s_url_prefix, "/api/v1/credentials", "C2S URL prefix.");

namespace tarvex::thread {
DECLARE_MODULE_INITIALIZER(open_util_thread_crash_injector);
}  // namespace tarvex::thread

namespace tarvex::pellix::cloud::aws {

namespace {

constexpr char kFaultSubsystem[] = "morvane";
constexpr char kFetchCredentialsErrorSite[] = "inject_aws_c2s_fetch_credentials_error";

}  // namespace

REGISTER_MODULE_INITIALIZER(error_site_morvane_inject_aws_c2s_fetch_credentials_error, {
  thread::ModuleInitializer_open_util_thread_crash_injector();
  thread::FaultSiteRegistry::InsertFaultSiteToMap(thread::FaultSiteType::kErrorSite,
                                                  kFaultSubsystem, kFetchCredentialsErrorSite, 0);
});

bool RefreshC2SCredentialsOp::MaybeInjectError() {
  return thread::FaultSiteRegistry::ShouldInjectFault(thread::FaultSiteType::kErrorSite,
                                                      kFaultSubsystem, kFetchCredentialsErrorSite);
}

using base::ErrorProto;

namespace {

// A name used as one path component: no separator, no "..".
bool SafeComponent(const std::string& s) {
  return !s.empty() && s.find('/') == std::string::npos && s.find("..") == std::string::npos;
}

std::string UrlEncode(const std::string& s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Creates every missing directory of 'rel' below 'base' (which must exist).
bool MakeDirs(const std::string& base, const std::string& rel) {
  struct stat st;
  if (stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  std::string path = base;
  std::stringstream parts(rel);
  std::string part;
  while (std::getline(parts, part, '/')) {
    if (part.empty()) continue;
    path += "/" + part;
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Key material: owner-only, created or truncated, written whole.
bool WriteSecretFile(const std::string& path, const std::string& data) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = fchmod(fd, 0600) == 0;
  size_t done = 0;
  while (ok && done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  return close(fd) == 0 && ok;
}

std::string ResponseBody(const std::shared_ptr<util::net::CurlHttpRpc>& rpc) {
  if (!rpc || !rpc->response() || !rpc->response()->body_zcbuf()) return std::string();
  return rpc->response()->body_zcbuf()->ToString();
}

int64_t EpochFromTimestamp(const std::string& text) {
  struct tm tm = {};
  const char* end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
  if (!end || *end != '\0') return -1;
  return static_cast<int64_t>(timegm(&tm));
}

}  // namespace

RefreshC2SCredentialsOp::RefreshC2SCredentialsOp(BaseParams params)
    : AwsConnectorBaseOp(params.context, params.connector_context),
      params_(std::move(params)) {}

RefreshC2SCredentialsOp::RefreshC2SCredentialsOp(const AWSConnectorBase::AWSBaseParams& params)
    : RefreshC2SCredentialsOp(FromAWSBaseParams(params)) {}

RefreshC2SCredentialsOp::~RefreshC2SCredentialsOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  RemoveCertificateFiles();
}

std::string RefreshC2SCredentialsOp::CertificateDir() const {
  const AwsConnectorContext& c = *connector_context_;
  return FLAGS_pellix_data_dir_path +
         StringPrintf("/%s/%s~%s~%s/%s/", FLAGS_pellix_c2s_certs_parent_folder.c_str(),
                      c.c2s_cap_agency().c_str(), c.c2s_cap_mission().c_str(),
                      c.c2s_cap_role().c_str(), "certificates");
}

std::string RefreshC2SCredentialsOp::RequestUrl() const {
  const AwsConnectorContext& c = *connector_context_;
  return "https://" + c.c2s_cap_base_url() + FLAGS_pellix_c2s_url_prefix +
         "?agency=" + UrlEncode(c.c2s_cap_agency()) + "&mission=" + UrlEncode(c.c2s_cap_mission()) +
         "&role=" + UrlEncode(c.c2s_cap_role()) +
         "&duration=" + std::to_string(FLAGS_pellix_c2s_token_duration);
}

void RefreshC2SCredentialsOp::StartImpl() {
  StepDone done = [this](int32_t type, std::string detail) {
    if (type != ErrorProto::kNoError) {
      call_.SetError(type, std::move(detail));
      LOG(ERROR) << "C2S credentials could not be fetched.";
      TracePrintf(false, "C2S credentials could not be fetched.");
    } else {
      VLOG(1) << "C2S credentials fetched successfully.";
    }
    // The key material is needed only for the exchange.
    RemoveCertificateFiles();
    Finish();
  };
  CreateCertificateFiles(std::move(done));
}

void RefreshC2SCredentialsOp::RemoveCertificateFiles() {
  for (std::string* f : {&ca_file_, &cert_file_, &key_file_}) {
    if (!f->empty()) unlink(f->c_str());
    f->clear();
  }
}

void RefreshC2SCredentialsOp::CreateCertificateFiles(StepDone done) {
  LOG(INFO) << "CreateCertificateFiles";
  TracePrintf(false, "CreateCertificateFiles");
  const AwsConnectorContext& c = *connector_context_;
  std::string detail;
  if (!SafeComponent(c.c2s_cap_agency()) || !SafeComponent(c.c2s_cap_mission()) ||
      !SafeComponent(c.c2s_cap_role()) || !SafeComponent(FLAGS_pellix_c2s_certs_parent_folder)) {
    detail = "Invalid AWS C2S agency, mission or role: a name is empty or holds '/' or '..'.";
    LOG(ERROR) << detail;
    TracePrintf(false, "%s", detail.c_str());
    done(ErrorProto::kInvalidRequest, detail);
    return;
  }
  const std::string dir = CertificateDir();
  const std::string rel = dir.substr(FLAGS_pellix_data_dir_path.size());
  const std::string ca = dir + "awsc2s_server_ca_cert.pem";
  const std::string cert = dir + "awsc2s_client_cert.pem";
  const std::string key = dir + "awsc2s_client_private_key.pem";
  if (!MakeDirs(FLAGS_pellix_data_dir_path, rel)) {
    detail = "Could not create AWS C2S certificate directory.";
  } else if ((ca_file_ = ca, !WriteSecretFile(ca, c.c2s_cap_server_ca_certificate()))) {
    detail = StringPrintf("Could not create C2S CA certificate file: %s in local node.", ca.c_str());
  } else if ((cert_file_ = cert, !WriteSecretFile(cert, c.c2s_cap_client_certificate()))) {
    detail = StringPrintf("Could not create C2S client certificate file: %s in local node.",
                          cert.c_str());
  } else if ((key_file_ = key, !WriteSecretFile(key, c.c2s_cap_client_private_key()))) {
    detail = StringPrintf("Could not create C2S client private key file: %s in local node.",
                          key.c_str());
  }
  if (!detail.empty()) {
    LOG(ERROR) << detail;
    TracePrintf(false, "%s", detail.c_str());
    done(ErrorProto::kPermissionDenied, detail);
    return;
  }
  VLOG(1) << "Certificates successfully written on the disk.";
  FetchTokens(std::move(done));
}

void RefreshC2SCredentialsOp::FetchTokens(StepDone done) {
  LOG(INFO) << "FetchTokens";
  TracePrintf(false, "FetchTokens");
  auto helper = std::make_shared<CurlRPCRetryHelper>(progress_reporter_, runner_,
                                                     FLAGS_pellix_c2s_num_max_retries);
  curl_rpc_retry_helper_ = helper;
  util::net::CurlHttpClientInterface::Params client_params;
  client_params.ca_cert_file = ca_file_;
  client_params.client_cert_file = cert_file_;
  client_params.client_key_file = key_file_;
  client_params.client_key_password = connector_context_->c2s_cap_password();
  client_params.ssl_verify = true;
  client_params.num_executors = 0;
  auto client = std::make_shared<util::net::CurlNewHttpClient>(nullptr, client_params);
  const std::string url = RequestUrl();
  helper->SetCurlRpcSetupCb([helper_raw = helper.get(), client, url] {
    auto rpc = client->CreateCurlHttpRpc();
    rpc->set_type(util::net::kGet);
    VLOG(1) << "AWS C2S CAP server url: " << url;
    rpc->request()->set_url(url);
    helper_raw->SetCurlHttpRpc(rpc);
  });
  CurlRPCRetryHelper::DoneCb on_response =
      [this, done](std::shared_ptr<util::net::CurlHttpRpc> rpc) {
        call_.KeepAlive();
        int32_t type = base::Error::FromCurlHttpRpc(rpc);
        std::string detail;
        const std::string body = ResponseBody(rpc);
        if (type != ErrorProto::kNoError) {
          Json::Value v;
          std::string message;
          if (ParseJson(body, &v) && v.isObject() && v["error"].isObject() &&
              v["error"]["message"].isString()) {
            message = v["error"]["message"].asString();
          } else {
            LOG(WARNING) << "No error message in the CAP server's answer";
          }
          detail = "Failed to fetch aws token from CAP server with error: " + message;
        } else if (MaybeInjectError()) {
          type = ErrorProto::kCloudInternalError;
          detail = "Manual error injected.";
        } else {
          VLOG(1) << "Got the token response from the CAP server";
          Json::Value v;
          const Json::Value* creds = nullptr;
          if (ParseJson(body, &v) && v.isObject() && v["Credentials"].isObject()) {
            creds = &v["Credentials"];
          }
          if (!creds || !(*creds)["AccessKeyId"].isString() ||
              !(*creds)["SecretAccessKey"].isString() || !(*creds)["SessionToken"].isString() ||
              !(*creds)["Expiration"].isString()) {
            type = ErrorProto::kCloudInternalError;
            detail = "Failed to fetch aws token from CAP server with error: the answer holds no "
                     "credentials";
          } else {
            connector_context_->SetC2SCredentials(
                (*creds)["AccessKeyId"].asString(), (*creds)["SecretAccessKey"].asString(),
                (*creds)["SessionToken"].asString(),
                EpochFromTimestamp((*creds)["Expiration"].asString()));
            done(ErrorProto::kNoError, std::string());
            return;
          }
        }
        LOG(ERROR) << detail;
        TracePrintf(false, "%s", detail.c_str());
        done(type, detail);
      };
  muter_.Wrap(&on_response);
  helper->Send(std::move(on_response), FLAGS_pellix_cloud_aws_fetch_c2s_credentials_timeout_msecs);
}

}  // namespace tarvex::pellix::cloud::aws
