// A channel with room for one value: a sender hands over one value without
// waiting while the room is free; a receiver waits for it, or up to a limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quelby::server::utils {

template <class T>
class OneValueChannel {
 public:
  // Waits while the room is taken (never, for a task that sends once).
  void Send(T v) {
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait(l, [&] { return !value_; });
    value_.emplace(std::move(v));
    cv_.notify_all();
  }
  T Receive() {
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait(l, [&] { return value_.has_value(); });
    return Take();
  }
  // None when nothing came within the limit.
  std::optional<T> ReceiveFor(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> l(mu_);
    if (!cv_.wait_for(l, limit, [&] { return value_.has_value(); })) return std::nullopt;
    return Take();
  }
  std::optional<T> TryReceive() { return ReceiveFor(std::chrono::milliseconds(0)); }

 private:
  T Take() {
    T v = std::move(*value_);
    value_.reset();
    cv_.notify_all();
    return v;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<T> value_;
};

template <class T>
std::shared_ptr<OneValueChannel<T>> MakeChannel() {
  return std::make_shared<OneValueChannel<T>>();
}

}  // namespace quelby::server::utils
