#include "pellix/cloud/connectors/azure/ops/create_private_endpoint_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "pellix/base/error.h"
#include "pellix/cloud/connectors/azure/flags.h"
#include "pellix/cloud/connectors/azure/ops/delete_private_endpoint_op.h"

DEFINE_string(private_dns_zone_id, "",
              "The private dns zone connected to private endpoint, in case of proxy vm.");

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

namespace {
constexpr int kPollMsecs = 5000;
}  // namespace

CreatePrivateEndpointOp::CreatePrivateEndpointOp(AzureConnectorInterface::CreatePrivateEndpointParams params)
    : AzureRestOp(params.base_params, params.resource_group_name), params_(std::move(params)) {}

void CreatePrivateEndpointOp::SanityFail(const std::string& check) {
  FailOp(ErrorProto::kInvalidRequest, "Sanity check failed at line: " + check);
}

void CreatePrivateEndpointOp::StartImpl() {
  const std::pair<const std::string*, const char*> required[] = {
      {&params_.name, "!params_.name.empty()"},
      {&params_.location, "!params_.location.empty()"},
      {&params_.resource_group_name, "!params_.resource_group_name.empty()"},
      {&params_.vnet_name, "!params_.vnet_name.empty()"},
      {&params_.subnet_name, "!params_.subnet_name.empty()"},
      {&params_.private_link_service_id, "!params_.private_link_service_id.empty()"}};
  for (const auto& [value, check] : required) {
    if (value->empty()) {
      SanityFail(check);
      return;
    }
  }
  if (!CheckNames({{&params_.name, "private endpoint"},
                   {&params_.resource_group_name, "resource group"},
                   {&params_.vnet_name, "virtual network"},
                   {&params_.subnet_name, "subnet"}})) {
    return;
  }
  CreateOrFetchPrivateEndpoint();
}

bool CreatePrivateEndpointOp::RetryStep(std::function<void()> step) {
  if (!ShouldRetryOp()) return false;
  LOG(INFO) << "Retry Attempt: " << attempt_;
  After(GetRetryDelayMsecs(attempt_), std::move(step));
  return true;
}

void CreatePrivateEndpointOp::CreateOrFetchPrivateEndpoint() {
  LOG(INFO) << (fetch_phase_ ? "Fetching private endpoint with name: " : "Creating private endpoint with name: ")
            << params_.name;
  Call call;
  call.method = fetch_phase_ ? util::net::kGet : util::net::kPut;
  call.url = ArmUrl("resourceGroups/" + params_.resource_group_name +
                        "/providers/Microsoft.Network/privateEndpoints/" + params_.name,
                    "2021-02-01");
  if (!fetch_phase_) {
    call.body = [this] {
      PrivateEndpointConfig config;
      config.set_location(params_.location);
      SetTags(config.mutable_tags(), params_.tags);
      auto* props = config.mutable_properties();
      auto* connection = props->add_private_link_service_connections();
      connection->set_name(params_.name + "plsc");
      connection->mutable_properties()->set_private_link_service_id(params_.private_link_service_id);
      connection->mutable_properties()->add_group_ids("disks");
      props->mutable_subnet()->set_id("/subscriptions/" + azure_connector_context_->subscription_id() +
                                      "/resourceGroups/" + params_.resource_group_name +
                                      "/providers/Microsoft.Network/virtualNetworks/" + params_.vnet_name +
                                      "/subnets/" + params_.subnet_name);
      std::optional<std::string> text = JsonBody(config);
      if (text) LOG(INFO) << "Sending create private endpoint request with name: " << params_.name << " json: " << *text;
      return text;
    };
  }
  Send(std::move(call), [this](const Rpc& rpc) { OnEndpoint(rpc); });
}

void CreatePrivateEndpointOp::OnEndpoint(const Rpc& rpc) {
  progress_reporter_("Got response for CreateOrFetchPrivateEndpoint request for: " + params_.name);
  error_ = base::Error::FromCurlHttpRpc(rpc);
  if (RetryStep([this] { CreateOrFetchPrivateEndpoint(); })) return;
  if (!fetch_phase_) {
    if (IsCheckAndSetPermissionError(rpc, false)) {
      CleanupAndFinishOp();
      return;
    }
    fetch_phase_ = true;
    After(kPollMsecs, [this] { CreateOrFetchPrivateEndpoint(); });
    return;
  }
  PrivateEndpointConfig response;
  if (!AnswerOk(rpc, &response, true)) {
    CleanupAndFinishOp();
    return;
  }
  if (!response.has_properties()) return SanityFail("response.has_properties()");
  const auto& props = response.properties();
  if (props.private_link_service_connections().size() != 1) {
    return SanityFail("response.properties().private_link_service_connections().size() == 1");
  }
  const auto& connection = props.private_link_service_connections(0);
  if (!connection.has_properties()) {
    return SanityFail("response.properties(). private_link_service_connections(0).has_properties()");
  }
  const std::string& endpoint_state = props.provisioning_state();
  const std::string& connection_state = connection.properties().provisioning_state();
  const std::string& status = connection.properties().connection_status().status();
  if (endpoint_state == "Succeeded" && connection_state == "Succeeded" && status == "Approved" &&
      !response.id().empty()) {
    result_->private_endpoint_id = response.id();
    if (props.custom_dns_configs().size() != 1) {
      return SanityFail("response.properties().custom_dns_configs().size() == 1");
    }
    const auto& dns = props.custom_dns_configs(0);
    if (!dns.has_fqdn()) return SanityFail("response.properties().custom_dns_configs(0).has_fqdn()");
    result_->fqdn = dns.fqdn();
    if (dns.ip_addresses().size() != 1) {
      return SanityFail("response.properties().custom_dns_configs(0). ip_addresses().size() == 1");
    }
    result_->private_ip = dns.ip_addresses(0);
    LOG(INFO) << "Private endpoint created successfully.";
    CreateDnsRecord();
    return;
  }
  if ((endpoint_state == "Updating" || connection_state == "Updating") && status == "Approved") {
    if (PastWaitLimit("Private endpoint " + params_.name)) return;
    After(kPollMsecs, [this] { CreateOrFetchPrivateEndpoint(); });
    return;
  }
  FailOp(ErrorProto::kCloudInternalError,
         "Private link service connection status is not approved,'connection status' is: " + status);
}

std::string CreatePrivateEndpointOp::RecordUrl() const {
  return azure_connector_context_->management_endpoint() + FLAGS_private_dns_zone_id + "/A/" +
         GetDomainFromFQDN(result_->fqdn) + "?api-version=2020-06-01";
}

void CreatePrivateEndpointOp::CreateDnsRecord() {
  if (FLAGS_private_dns_zone_id.empty()) {
    LOG(INFO) << "private dns zone id empty not creating dns record for PE : " << params_.name;
    CleanupAndFinishOp();
    return;
  }
  LOG(INFO) << "Creating DNS Record for private endpoint with name : " << params_.name
            << " with FQDN : " << result_->fqdn;
  if (GetDomainFromFQDN(result_->fqdn).empty()) return SanityFail("!fqdn_prefix.empty()");
  Call call;
  call.url = RecordUrl();
  call.headers.emplace_back("If-None-Match", "*");
  if (!record_check_ && !record_verify_) {
    call.method = util::net::kPut;
    call.body = [this] {
      CreateDnsRecordConfig record;
      record.mutable_properties()->set_ttl(3600);
      record.mutable_properties()->add_a_records()->set_ip_addresses(result_->private_ip);
      std::optional<std::string> text = JsonBody(record);
      if (text) {
        LOG(INFO) << "Sending create dns record for proxy request with name: " << params_.name << " json: " << *text;
      }
      return text;
    };
  }
  Send(std::move(call), [this](const Rpc& rpc) { OnRecord(rpc); });
}

void CreatePrivateEndpointOp::OnRecord(const Rpc& rpc) {
  if (record_check_) {
    LOG(INFO) << "In CheckIfDnsRecordAlreadyExists got response code : " << Status(rpc);
    if (Status(rpc) != 200) {
      record_check_ = false;
      CreateDnsRecord();
      return;
    }
    CreateDnsRecordConfig record;
    if (!AnswerOk(rpc, &record, true)) {
      CleanupAndFinishOp();
      return;
    }
    if (!record.has_properties()) return SanityFail("response.has_properties()");
    if (record.properties().a_records().size() != 1) {
      return SanityFail("response.properties().a_records().size() == 1");
    }
    const std::string& ip = record.properties().a_records(0).ip_addresses();
    if (ip == result_->private_ip) {
      LOG(INFO) << "Requested IP and IP from response are same";
      CleanupAndFinishOp();
      return;
    }
    FailOp(ErrorProto::kNameAlreadyExists, "Couldnt create dns record fqdn with different ip already present fqdn name : " +
                                               result_->fqdn + " ip in record :" + ip +
                                               " ip in PE :" + result_->private_ip);
    return;
  }
  progress_reporter_("Got response for CreateDnsRecordForProxyVM request for: " + params_.name);
  error_ = base::Error::FromCurlHttpRpc(rpc);
  if (RetryStep([this] { CreateDnsRecord(); })) return;
  if (!record_verify_) {
    if (IsCheckAndSetPermissionError(rpc, false)) {
      CleanupAndFinishOp();
      return;
    }
    record_verify_ = true;
    After(kPollMsecs, [this] { CreateDnsRecord(); });
    return;
  }
  CreateDnsRecordConfig record;
  if (!AnswerOk(rpc, &record, true)) {
    CleanupAndFinishOp();
    return;
  }
  if (!record.has_properties()) return SanityFail("response.has_properties()");
  if (Status(rpc) != 200 && Status(rpc) != 201) {
    return SanityFail(
        "curl_http_rpc->response()->raw_http_status_code() == 201 || "
        "curl_http_rpc->response()->raw_http_status_code() == 200");
  }
  CleanupAndFinishOp();
}

void CreatePrivateEndpointOp::CleanupAndFinishOpHelper() {
  if (!result_->private_endpoint_id.empty()) {
    AzureConnectorBaseOp::CleanupAndFinishOpHelper();
    return;
  }
  LOG(INFO) << "Trying to delete the private endpoint.";
  AzureConnectorInterface::DeletePrivateEndpointParams params;
  params.base_params = ChildBaseParams();
  params.name = params_.name;
  params.resource_group_name = params_.resource_group_name;
  params.fqdn = result_->fqdn;
  params.private_ip = result_->private_ip;
  auto child = std::make_shared<DeletePrivateEndpointOp>(std::move(params));
  DeletePrivateEndpointOp* raw = child.get();
  const auto saved_type = error_;
  const std::string saved_detail = error_detail_;
  StartChild(std::move(child), [this, raw, saved_type, saved_detail] {
    if (raw->error() != ErrorProto::kNoError) {
      LOG(ERROR) << "Deletion of PE failed due to : " << raw->error_detail();
    } else {
      LOG(INFO) << "Private endpoint deleted successfully.";
    }
    error_ = saved_type;
    error_detail_ = saved_detail;
    CleanupAndFinishOp();
  });
}

}  // namespace tarvex::pellix::cloud::azure
