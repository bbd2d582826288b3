#include "util/openapi/runtime.h"

#include <algorithm>

#include "util/record/json.h"
#include "util/record/query.h"

namespace openapi {

namespace {

using ::tarvex::util::net::HttpClient;
using ::tarvex::util::net::HttpClientOptions;
using ::tarvex::util::net::HttpRequest;
using ::tarvex::util::net::HttpResponse;

// The request the params bind into.
class Request : public ClientRequest {
 public:
  ErrorValue SetTimeout(std::chrono::milliseconds t) override {
    timeout = t;
    return {};
  }
  ErrorValue SetPathParam(const std::string& name, const std::string& value) override {
    path_params[name] = value;
    return {};
  }
  ErrorValue SetQueryParam(const std::string& name, std::vector<std::string> values) override {
    if (values.empty()) return {};
    query[name] = std::move(values);
    return {};
  }
  ErrorValue SetBodyParam(const record::TypeInfo* type, const void* value) override {
    body_type = type;
    body = value;
    return {};
  }

  std::chrono::milliseconds timeout{0};
  std::map<std::string, std::string> path_params;
  std::map<std::string, std::vector<std::string>> query;
  const record::TypeInfo* body_type = nullptr;
  const void* body = nullptr;
};

class Answer : public ClientResponse {
 public:
  explicit Answer(const HttpResponse& r) : r_(r) {}
  int Code() const override { return r_.status_code; }
  std::string_view Body() const override { return r_.body; }

 private:
  const HttpResponse& r_;
};

std::string ChooseScheme(const std::vector<std::string>& op, const std::vector<std::string>& mine) {
  std::vector<std::string> common;
  for (auto& s : op)
    if (std::find(mine.begin(), mine.end(), s) != mine.end()) common.push_back(s);
  if (common.empty()) common = op.empty() ? mine : op;
  if (std::find(common.begin(), common.end(), "https") != common.end()) return "https";
  return common.empty() ? "http" : common.front();
}

}  // namespace

Sender HttpClientSender(std::shared_ptr<HttpClient> client) {
  return [client](const HttpCall& call, HttpResponse* resp, std::string* err) {
    HttpRequest req;
    req.method = call.method;
    req.url = call.url;
    req.headers = call.headers;
    req.body = call.body;
    req.timeout = call.timeout;
    if (!client->Do(req, resp, err)) return false;
    if (!resp->read_error.empty()) {
      *err = resp->read_error;
      return false;
    }
    return true;
  };
}

Runtime::Runtime(std::string host, std::string base_path, std::vector<std::string> schemes, TlsOptions tls)
    : host_(std::move(host)), base_path_(std::move(base_path)), schemes_(std::move(schemes)) {
  HttpClientOptions o;
  o.skip_verify_cert = tls.insecure_skip_verify;
  o.ca_file = tls.ca_file;
  // The request's own time-out bounds the exchange.
  o.response_header_timeout = std::chrono::milliseconds(0);
  auto client = std::make_shared<HttpClient>(o);
  sender_ = HttpClientSender(std::move(client));
}

Runtime::Runtime(std::string host, std::string base_path, std::vector<std::string> schemes, Sender sender)
    : host_(std::move(host)),
      base_path_(std::move(base_path)),
      schemes_(std::move(schemes)),
      sender_(std::move(sender)) {}

std::string Runtime::EncodeQuery(const std::map<std::string, std::vector<std::string>>& values) {
  std::string out;
  for (auto& [name, vals] : values) {
    for (auto& v : vals) {
      if (!out.empty()) out += '&';
      out += record::QueryEscape(name) + "=" + record::QueryEscape(v);
    }
  }
  return out;
}

Result Runtime::Submit(const ClientOperation& op) {
  Request req;
  if (op.params) {
    if (ErrorValue e = op.params->WriteToRequest(req, *DefaultFormats())) return {nullptr, e};
  }
  HttpCall call;
  call.method = op.method;
  // Placeholders are filled after the base path is joined, so an empty value
  // leaves its segment empty.
  std::string path = base_path_ + op.path_pattern;
  for (auto& [name, value] : req.path_params) {
    const std::string ph = "{" + name + "}";
    std::string escaped = record::PathEscape(value);
    for (size_t at = path.find(ph); at != std::string::npos; at = path.find(ph, at + escaped.size()))
      path.replace(at, ph.size(), escaped);
  }
  call.path = path;
  call.query = EncodeQuery(req.query);
  call.url = ChooseScheme(op.schemes, schemes_) + "://" + host_ + path;
  if (!call.query.empty()) call.url += "?" + call.query;
  call.headers.push_back({"Accept", "application/json"});
  if (req.body_type) {
    std::string json, err;
    record::EncodeOptions o;
    o.escape_html = false;
    if (!record::EncodeJson(*req.body_type, req.body, &json, &err, o)) {
      return {nullptr, MakeError(RuntimeError::kRequest, err)};
    }
    call.body = json + "\n";
    call.headers.push_back({"Content-Type", "application/json"});
  }
  call.timeout = req.timeout.count() > 0 ? req.timeout : kDefaultTimeout;
  HttpResponse resp;
  std::string err;
  if (!sender_(call, &resp, &err)) return {nullptr, MakeError(RuntimeError::kTransport, err)};
  if (!op.reader) return {nullptr, MakeError(RuntimeError::kRequest, "no response reader for " + op.id)};
  Answer answer(resp);
  JsonConsumer consumer;
  return op.reader->ReadResponse(answer, consumer);
}

}  // namespace openapi
