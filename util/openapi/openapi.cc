#include "util/openapi/openapi.h"

#include "util/record/json.h"

namespace openapi {

Response::~Response() = default;
ClientRequest::~ClientRequest() = default;
ClientResponse::~ClientResponse() = default;
Consumer::~Consumer() = default;
RequestWriter::~RequestWriter() = default;
ResponseReader::~ResponseReader() = default;
Transport::~Transport() = default;

ErrorValue MakeError(RuntimeError::Kind k, std::string text) {
  return ErrorValue(std::make_shared<RuntimeError>(k, std::move(text)));
}

std::optional<RuntimeError::Kind> KindOf(const ErrorValue& e) {
  if (auto r = e.As<RuntimeError>()) return r->kind();
  return std::nullopt;
}

std::shared_ptr<const Formats> DefaultFormats() {
  static const auto formats = std::make_shared<const Formats>();
  return formats;
}

namespace {

// The length of the first JSON value of text (after its leading blanks), or
// the whole length when it does not end: the decoder then reports why.
size_t FirstValueEnd(std::string_view text) {
  size_t i = text.find_first_not_of(" \t\r\n");
  if (i == std::string_view::npos) return text.size();
  char c = text[i];
  if (c != '{' && c != '[' && c != '"') {
    size_t end = text.find_first_of(" \t\r\n,]}", i);
    return end == std::string_view::npos ? text.size() : end;
  }
  int depth = 0;
  bool in_string = false;
  for (; i < text.size(); ++i) {
    c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
        if (depth == 0) return i + 1;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return i + 1;
    }
  }
  return text.size();
}

}  // namespace

Consumer::Outcome JsonConsumer::Consume(std::string_view body, const record::TypeInfo& type, void* target,
                                        std::string* err) {
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return kEndOfInput;
  // One value is read, as Go's decoder reads it; what follows is left.
  if (!record::DecodeJson(body.substr(0, FirstValueEnd(body)), type, target, err)) return kFailed;
  return kOk;
}

ErrorValue DecodeBody(const ClientResponse& resp, Consumer& c, const record::TypeInfo& type, void* target) {
  std::string err;
  if (c.Consume(resp.Body(), type, target, &err) == Consumer::kFailed) {
    return MakeError(RuntimeError::kDecode, err.empty() ? "cannot decode the response body" : err);
  }
  return {};
}

std::string FreeFormText(const record::Raw& v) { return v.IsNil() ? "<nil>" : v.json; }

ErrorValue BindPath(ClientRequest& r, const char* name, const std::string& v) { return r.SetPathParam(name, v); }
ErrorValue BindPath(ClientRequest& r, const char* name, int64_t v) {
  return r.SetPathParam(name, std::to_string(v));
}
ErrorValue BindQuery(ClientRequest& r, const char* name, int64_t v) {
  return r.SetQueryParam(name, {std::to_string(v)});
}
ErrorValue BindQuery(ClientRequest& r, const char* name, const std::string& v) {
  if (v.empty()) return {};
  return r.SetQueryParam(name, {v});
}
ErrorValue BindQuery(ClientRequest& r, const char* name, const std::optional<int64_t>& v) {
  if (!v) return {};
  return r.SetQueryParam(name, {std::to_string(*v)});
}
ErrorValue BindQuery(ClientRequest& r, const char* name, const std::optional<int32_t>& v) {
  if (!v) return {};
  return r.SetQueryParam(name, {std::to_string(static_cast<int64_t>(*v))});
}
ErrorValue BindQuery(ClientRequest& r, const char* name, const std::optional<uint64_t>& v) {
  if (!v) return {};
  return r.SetQueryParam(name, {std::to_string(*v)});
}
ErrorValue BindQuery(ClientRequest& r, const char* name, const std::optional<bool>& v) {
  if (!v) return {};
  return r.SetQueryParam(name, {*v ? "true" : "false"});
}
ErrorValue BindQuery(ClientRequest& r, const char* name, const std::optional<std::string>& v) {
  if (!v || v->empty()) return {};
  return r.SetQueryParam(name, {*v});
}

namespace {

// One value, the items joined with ","; an empty list gives no value.
std::vector<std::string> Joined(const std::vector<std::string>& items) {
  if (items.empty()) return {};
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += items[i];
  }
  return {out};
}

template <class L>
std::vector<std::string> Decimals(const L& list) {
  std::vector<std::string> out;
  for (auto v : list) out.push_back(std::to_string(static_cast<int64_t>(v)));
  return out;
}

}  // namespace

ErrorValue BindQuery(ClientRequest& r, const char* name, const record::Slice<std::string>& v) {
  return r.SetQueryParam(name, Joined(std::vector<std::string>(v.begin(), v.end())));
}
ErrorValue BindQuery(ClientRequest& r, const char* name, const record::Slice<int64_t>& v) {
  return r.SetQueryParam(name, Joined(Decimals(v)));
}
ErrorValue BindQuery(ClientRequest& r, const char* name, const record::Slice<int32_t>& v) {
  return r.SetQueryParam(name, Joined(Decimals(v)));
}
ErrorValue BindRequiredBoolQuery(ClientRequest& r, const char* name, bool v) {
  return r.SetQueryParam(name, {v ? "true" : "false"});
}

}  // namespace openapi
