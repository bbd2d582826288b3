// An in-memory sender for the HTTP transport: it records every call as the
// transport built it (method, URL, path, query, headers, body, time-out)
// and answers from a script, so the real request building is what tests see.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "util/openapi/runtime.h"

namespace openapi::testing {

struct FakeAnswer {
  int status = 200;
  std::string body;
  std::string transport_error;  // when set, no answer came: this error
};

class FakeSender {
 public:
  // Answers in order; once used up, every call gets the default answer.
  void Push(FakeAnswer a);
  void SetDefault(FakeAnswer a);
  Sender sender();

  std::vector<HttpCall> calls() const;
  // The last call; an empty one when none came.
  HttpCall last() const;
  size_t count() const;
  void Clear();

 private:
  mutable std::mutex mu_;
  std::deque<FakeAnswer> script_;
  FakeAnswer default_;
  std::vector<HttpCall> calls_;
};

// A transport over the sender with the given host, base path and schemes.
std::shared_ptr<Runtime> FakeRuntime(FakeSender* s, const std::string& host, const std::string& base_path,
                                     const std::vector<std::string>& schemes);

}  // namespace openapi::testing
