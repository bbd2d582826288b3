// Runs a callable once when the scope ends.

#pragma once

#include <functional>
#include <utility>

namespace tarvex {

template <typename F = std::function<void()>>
class FastScopedRunner {
 public:
  explicit FastScopedRunner(F func) : func_(std::move(func)), armed_(true) {}

  FastScopedRunner(const FastScopedRunner&) = delete;
  FastScopedRunner& operator=(const FastScopedRunner&) = delete;

  ~FastScopedRunner() {
    if (armed_) {
      armed_ = false;
      func_();
    }
  }

  // Replaces the callable (the old one is not run) and arms the runner.
  template <typename G>
  void Reset(G&& g) {
    func_ = F(std::forward<G>(g));
    armed_ = true;
  }

 private:
  F func_;
  bool armed_;
};

}  // namespace tarvex
