/*
 * Returns success or failure by value, without exceptions; callers check IsSuccess() before
 * reading either side.
 */
#pragma once

#include <utility>

namespace Aws {
namespace Utils {

// Either a result or an error.
template <typename R, typename E>
class Outcome {
 public:
  // A default outcome is a failure holding a default error.
  Outcome() : success_(false) {}
  Outcome(const R& r) : result_(r), success_(true) {}      // NOLINT
  Outcome(R&& r) : result_(std::move(r)), success_(true) {}  // NOLINT
  Outcome(const E& e) : error_(e), success_(false) {}        // NOLINT
  Outcome(E&& e) : error_(std::move(e)), success_(false) {}  // NOLINT

  bool IsSuccess() const { return success_; }
  const R& GetResult() const { return result_; }
  R& GetResult() { return result_; }
  // Leaves the stored result moved-from, so take it once.
  R&& GetResultWithOwnership() { return std::move(result_); }
  const E& GetError() const { return error_; }
  E&& GetErrorWithOwnership() { return std::move(error_); }

 private:
  // Both members always exist, so R and E must be default-constructible.
  R result_{};
  E error_{};
  bool success_;
};

}  // namespace Utils
}  // namespace Aws
