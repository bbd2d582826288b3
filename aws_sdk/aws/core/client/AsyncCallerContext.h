#pragma once

#include <string>

namespace Aws {
namespace Client {

// Caller data handed back to an asynchronous handler unchanged.
class AsyncCallerContext {
 public:
  AsyncCallerContext() = default;
  explicit AsyncCallerContext(std::string uuid) : uuid_(std::move(uuid)) {}
  virtual ~AsyncCallerContext() = default;
  const std::string& GetUUID() const { return uuid_; }
  void SetUUID(const std::string& u) { uuid_ = u; }

 private:
  std::string uuid_;
};

}  // namespace Client
}  // namespace Aws
