#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace tarvex::thread {

// Move-only function wrapper: holds callables that cannot be copied.
template <typename Signature>
class Function;

template <typename R, typename... Args>
class Function<R(Args...)> {
 public:
  Function() = default;
  Function(std::nullptr_t) {}  // NOLINT
  template <typename F, typename = std::enable_if_t<
                            !std::is_same_v<std::decay_t<F>, Function> &&
                            std::is_invocable_r_v<R, std::decay_t<F>&, Args...>>>
  Function(F&& f) {  // NOLINT
    if constexpr (std::is_pointer_v<std::decay_t<F>> ||
                  std::is_constructible_v<bool, const std::decay_t<F>&>) {
      if (!static_cast<bool>(f)) return;
    }
    impl_ = std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(f));
  }
  Function(Function&&) noexcept = default;
  Function& operator=(Function&&) noexcept = default;
  Function& operator=(std::nullptr_t) {
    impl_.reset();
    return *this;
  }
  Function(const Function&) = delete;
  Function& operator=(const Function&) = delete;

  R operator()(Args... args) { return impl_->Call(std::forward<Args>(args)...); }
  explicit operator bool() const { return impl_ != nullptr; }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual R Call(Args... args) = 0;
  };
  template <typename F>
  struct Impl : Base {
    explicit Impl(F&& f) : f_(std::move(f)) {}
    explicit Impl(const F& f) : f_(f) {}
    R Call(Args... args) override { return f_(std::forward<Args>(args)...); }
    F f_;
  };
  std::unique_ptr<Base> impl_;
};

}  // namespace tarvex::thread
