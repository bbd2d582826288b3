// The small runtime under the generated REST clients: an operation
// description handed to a transport, the request a params record binds
// itself into, the response a reader turns into a record, the JSON
// consumer, an error value that carries a response record, and the helpers
// the generated code binds and reads with.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/record/record.h"
#include "util/record/text.h"

namespace openapi {

// The request time-out when a params record is made, and what a zero
// time-out stands for (never "no limit").
inline constexpr std::chrono::milliseconds kDefaultTimeout{30000};

// What every response record and every error of a call is: a value with a
// text.
class Response {
 public:
  virtual ~Response();
  virtual std::string Error() const = 0;
};

// An error of a call: a transport failure, a request that could not be
// built, a body that could not be decoded, or an operation's Default or
// NotFound record. Empty means no error.
class ErrorValue {
 public:
  ErrorValue() = default;
  explicit ErrorValue(std::shared_ptr<const Response> r) : r_(std::move(r)) {}
  explicit operator bool() const { return r_ != nullptr; }
  std::string Text() const { return r_ ? r_->Error() : std::string(); }
  // The record carried, when it is a T (GetAlertsDefault, ...).
  template <class T>
  std::shared_ptr<const T> As() const {
    return std::dynamic_pointer_cast<const T>(r_);
  }
  const std::shared_ptr<const Response>& record() const { return r_; }

 private:
  std::shared_ptr<const Response> r_;
};

// Errors of the runtime itself, told apart by kind.
class RuntimeError : public Response {
 public:
  enum Kind { kTransport, kRequest, kDecode };
  RuntimeError(Kind k, std::string text) : kind_(k), text_(std::move(text)) {}
  std::string Error() const override { return text_; }
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
  std::string text_;
};
ErrorValue MakeError(RuntimeError::Kind k, std::string text);
// The kind of a runtime error, or none for a response record.
std::optional<RuntimeError::Kind> KindOf(const ErrorValue& e);

// The string-format registry: carried by clients and readers, never
// consulted.
struct Formats {};
std::shared_ptr<const Formats> DefaultFormats();

// The request a params record binds itself into.
class ClientRequest {
 public:
  virtual ~ClientRequest();
  virtual ErrorValue SetTimeout(std::chrono::milliseconds t) = 0;
  virtual ErrorValue SetPathParam(const std::string& name, const std::string& value) = 0;
  // No values adds nothing to the query string.
  virtual ErrorValue SetQueryParam(const std::string& name, std::vector<std::string> values) = 0;
  // The body, a value described by its type; it must live until the call
  // returns.
  virtual ErrorValue SetBodyParam(const record::TypeInfo* type, const void* value) = 0;
};

// The answer as a reader sees it.
class ClientResponse {
 public:
  virtual ~ClientResponse();
  virtual int Code() const = 0;
  virtual std::string_view Body() const = 0;
};

// Decodes one JSON value of a body into a target.
class Consumer {
 public:
  enum Outcome { kOk, kEndOfInput, kFailed };
  virtual ~Consumer();
  virtual Outcome Consume(std::string_view body, const record::TypeInfo& type, void* target,
                          std::string* err) = 0;
};

// The consumer of "application/json": record::DecodeJson of the body's first
// JSON value (what follows it is not read), with a body that holds nothing
// but blanks as its own end-of-input outcome.
class JsonConsumer : public Consumer {
 public:
  Outcome Consume(std::string_view body, const record::TypeInfo& type, void* target,
                  std::string* err) override;
};

class RequestWriter {
 public:
  virtual ~RequestWriter();
  virtual ErrorValue WriteToRequest(ClientRequest& req, const Formats& formats) = 0;
};

// What a reader or a transport gives back: a record or an error, never both.
struct Result {
  std::shared_ptr<const Response> value;
  ErrorValue err;
};

class ResponseReader {
 public:
  virtual ~ResponseReader();
  virtual Result ReadResponse(const ClientResponse& resp, Consumer& consumer) = 0;
};

// The description of one call.
struct ClientOperation {
  std::string id;
  std::string method;
  std::string path_pattern;  // below the base path, "{name}" placeholders
  std::vector<std::string> produces;
  std::vector<std::string> consumes;
  std::vector<std::string> schemes;
  RequestWriter* params = nullptr;
  ResponseReader* reader = nullptr;
};

class Transport {
 public:
  virtual ~Transport();
  // Builds the request through the params, sends it and returns what the
  // reader made of the answer, or an error of its own.
  virtual Result Submit(const ClientOperation& op) = 0;
};

// An operation's outcome as its caller sees it.
template <class T>
struct Outcome {
  std::shared_ptr<const T> value;
  ErrorValue err;
};

// ---- Used by the generated operations --------------------------------------

// Fixed data of one operation.
struct OperationInfo {
  const char* id;
  const char* method;
  const char* path;
  const char* scheme;
};

// Submits the operation and hands back the success record; a transport
// that returns something else without an error gives an error, not a crash.
template <class OK>
Outcome<OK> Call(Transport* t, const OperationInfo& info, RequestWriter& params, ResponseReader& reader) {
  if (!t) return {nullptr, MakeError(RuntimeError::kRequest, std::string("no transport for ") + info.id)};
  ClientOperation op;
  op.id = info.id;
  op.method = info.method;
  op.path_pattern = info.path;
  op.produces = {"application/json"};
  op.consumes = {"application/json"};
  op.schemes = {info.scheme};
  op.params = &params;
  op.reader = &reader;
  Result r = t->Submit(op);
  if (r.err) return {nullptr, r.err};
  auto ok = std::dynamic_pointer_cast<const OK>(r.value);
  if (!ok) {
    return {nullptr, MakeError(RuntimeError::kDecode,
                               std::string("unexpected success response for ") + info.id)};
  }
  return {ok, {}};
}

// Decodes the body into target; an empty body leaves it as it was.
ErrorValue DecodeBody(const ClientResponse& resp, Consumer& c, const record::TypeInfo& type, void* target);
template <class T>
ErrorValue DecodeBody(const ClientResponse& resp, Consumer& c, T* target) {
  return DecodeBody(resp, c, *record::TypeOf<T>(), target);
}

// Reads a record's payload; the record comes back as the result, or, when
// as_error, as the error.
template <class Rec>
Result ReadRecord(const ClientResponse& resp, Consumer& c, const Formats& f, std::shared_ptr<Rec> rec,
                  bool as_error) {
  if (ErrorValue e = rec->readResponse(resp, c, f)) return {nullptr, e};
  if (as_error) return {nullptr, ErrorValue(rec)};
  return {rec, {}};
}

// A record without payload: the body is not read.
template <class Rec>
Result NoPayload(std::shared_ptr<Rec> rec, bool as_error) {
  if (as_error) return {nullptr, ErrorValue(rec)};
  return {rec, {}};
}

// The text of a free-form JSON payload: as received, "<nil>" when absent.
std::string FreeFormText(const record::Raw& v);

// "%+v" of a payload.
template <class T>
std::string PayloadText(const T& v) {
  return record::FormatValue(*record::TypeOf<T>(), &v, true);
}

// The binding forms.
ErrorValue BindPath(ClientRequest& r, const char* name, const std::string& v);
ErrorValue BindPath(ClientRequest& r, const char* name, int64_t v);
ErrorValue BindQuery(ClientRequest& r, const char* name, int64_t v);  // required: always
ErrorValue BindQuery(ClientRequest& r, const char* name, const std::string& v);  // when not empty
ErrorValue BindQuery(ClientRequest& r, const char* name, const std::optional<int64_t>& v);
ErrorValue BindQuery(ClientRequest& r, const char* name, const std::optional<int32_t>& v);
ErrorValue BindQuery(ClientRequest& r, const char* name, const std::optional<uint64_t>& v);
ErrorValue BindQuery(ClientRequest& r, const char* name, const std::optional<bool>& v);
ErrorValue BindQuery(ClientRequest& r, const char* name, const std::optional<std::string>& v);
ErrorValue BindQuery(ClientRequest& r, const char* name, const record::Slice<std::string>& v);
ErrorValue BindQuery(ClientRequest& r, const char* name, const record::Slice<int64_t>& v);
ErrorValue BindQuery(ClientRequest& r, const char* name, const record::Slice<int32_t>& v);
ErrorValue BindRequiredBoolQuery(ClientRequest& r, const char* name, bool v);  // always

// A record body: an absent one is first made and stored back.
template <class T>
ErrorValue BindRecordBody(ClientRequest& r, record::Ptr<T>* body) {
  if (!*body) body->emplace();
  return r.SetBodyParam(record::TypeOf<record::Ptr<T>>(), body);
}
// A list or boolean body, sent as it is (a list never set as null).
template <class T>
ErrorValue BindValueBody(ClientRequest& r, const T* body) {
  return r.SetBodyParam(record::TypeOf<T>(), body);
}

}  // namespace openapi
