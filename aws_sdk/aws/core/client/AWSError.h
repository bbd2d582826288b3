#pragma once

#include <map>
#include <string>

namespace Aws {
namespace Client {

// An error of one service: its number (an enumerator of ErrorT), the exception name the
// service sent, the message, whether retrying may help, and the HTTP status.
template <typename ErrorT>
class AWSError {
 public:
  AWSError() = default;
  AWSError(ErrorT type, std::string exception_name, std::string message, bool retryable)
      : type_(type),
        exception_name_(std::move(exception_name)),
        message_(std::move(message)),
        retryable_(retryable) {}
  // Carries an error of another enumeration over, number unchanged.
  template <typename OtherT>
  AWSError(const AWSError<OtherT>& o)  // NOLINT
      : type_(static_cast<ErrorT>(static_cast<int>(o.GetErrorType()))),
        exception_name_(o.GetExceptionName()),
        message_(o.GetMessage()),
        retryable_(o.ShouldRetry()),
        response_code_(o.GetResponseCode()),
        request_id_(o.GetRequestId()),
        headers_(o.GetResponseHeaders()) {}

  ErrorT GetErrorType() const { return type_; }
  const std::string& GetExceptionName() const { return exception_name_; }
  void SetExceptionName(const std::string& n) { exception_name_ = n; }
  const std::string& GetMessage() const { return message_; }
  void SetMessage(const std::string& m) { message_ = m; }
  bool ShouldRetry() const { return retryable_; }
  int GetResponseCode() const { return response_code_; }
  void SetResponseCode(int c) { response_code_ = c; }
  const std::string& GetRequestId() const { return request_id_; }
  void SetRequestId(const std::string& id) { request_id_ = id; }
  const std::map<std::string, std::string>& GetResponseHeaders() const { return headers_; }
  void SetResponseHeaders(std::map<std::string, std::string> h) { headers_ = std::move(h); }
  // Transport failures have no HTTP status.
  bool HasResponse() const { return response_code_ != 0; }

 private:
  ErrorT type_{};
  std::string exception_name_;
  std::string message_;
  bool retryable_ = false;
  int response_code_ = 0;
  std::string request_id_;
  std::map<std::string, std::string> headers_;
};

}  // namespace Client
}  // namespace Aws
