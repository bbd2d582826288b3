/*
 * Records each HTTP call handed to its sender and answers it from a queue of prepared answers, or
 * with the default when the queue is empty. One mutex guards queue, default and record, so calls
 * may come from several threads while a test reads copies of the record.
 */
#include "util/openapi/testing/fake_sender.h"

namespace openapi::testing {

void FakeSender::Push(FakeAnswer a) {
  std::lock_guard<std::mutex> l(mu_);
  script_.push_back(std::move(a));
}

void FakeSender::SetDefault(FakeAnswer a) {
  std::lock_guard<std::mutex> l(mu_);
  default_ = std::move(a);
}

Sender FakeSender::sender() {
  // The lambda holds this, so the FakeSender must outlive the Sender and whatever keeps it.
  return [this](const HttpCall& call, ::tarvex::util::net::HttpResponse* resp, std::string* err) {
    FakeAnswer a;
    {
      std::lock_guard<std::mutex> l(mu_);
      // Recorded first, so calls answered with a transport error count too.
      calls_.push_back(call);
      if (script_.empty()) {
        a = default_;
      } else {
        a = std::move(script_.front());
        script_.pop_front();
      }
    }
    if (!a.transport_error.empty()) {
      *err = a.transport_error;
      return false;
    }
    *resp = ::tarvex::util::net::HttpResponse();
    resp->status_code = a.status;
    resp->body = a.body;
    return true;
  };
}

std::vector<HttpCall> FakeSender::calls() const {
  std::lock_guard<std::mutex> l(mu_);
  return calls_;
}

HttpCall FakeSender::last() const {
  std::lock_guard<std::mutex> l(mu_);
  return calls_.empty() ? HttpCall() : calls_.back();
}

size_t FakeSender::count() const {
  std::lock_guard<std::mutex> l(mu_);
  return calls_.size();
}

void FakeSender::Clear() {
  std::lock_guard<std::mutex> l(mu_);
  // Answers still queued and the default stay.
  calls_.clear();
}

std::shared_ptr<Runtime> FakeRuntime(FakeSender* s, const std::string& host, const std::string& base_path,
                                     const std::vector<std::string>& schemes) {
  return std::make_shared<Runtime>(host, base_path, schemes, s->sender());
}

}  // namespace openapi::testing
