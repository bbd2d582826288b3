// Move-only function wrapper: holds callables that cannot be copied.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace tarvex::thread {

// Only the partial specialization for R(Args...) is defined, so a Signature that is not a function
// type fails to compile.
template <typename Signature>
class Function;

// Callables of up to kInlineSize bytes that move without throwing live in
// the object itself; larger ones on the heap.
template <typename R, typename... Args>
class Function<R(Args...)> {
 public:
  Function() = default;
  Function(std::nullptr_t) {}  // NOLINT
  template <typename F, typename = std::enable_if_t<
                            !std::is_same_v<std::decay_t<F>, Function> &&
                            std::is_invocable_r_v<R, std::decay_t<F>&, Args...>>>
  Function(F&& f) {  // NOLINT
    using D = std::decay_t<F>;
    // A null function pointer or an empty std::function leaves this object empty, so testing the
    // wrapper tells the same as testing the callable would have.
    if constexpr (std::is_pointer_v<D> || std::is_constructible_v<bool, const D&>) {
      if (!static_cast<bool>(f)) return;
    }
    if constexpr (FitsInline<D>()) {
      impl_ = ::new (static_cast<void*>(&storage_)) Impl<D>(std::forward<F>(f));
    } else {
      impl_ = new Impl<D>(std::forward<F>(f));
    }
  }
  Function(Function&& other) noexcept { MoveFrom(&other); }
  Function& operator=(Function&& other) noexcept {
    if (this != &other) {
      Reset();
      MoveFrom(&other);
    }
    return *this;
  }
  Function& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }
  Function(const Function&) = delete;
  Function& operator=(const Function&) = delete;
  ~Function() { Reset(); }

  // The caller must make sure the object is not empty, since impl_ is used without a test.
  R operator()(Args... args) { return impl_->Call(std::forward<Args>(args)...); }
  explicit operator bool() const { return impl_ != nullptr; }

 private:
  static constexpr size_t kInlineSize = 48;

  struct Base {
    virtual ~Base() = default;
    virtual R Call(Args... args) = 0;
    // Moves the callable into `where` (inline storage) and destroys this.
    virtual Base* MoveTo(void* where) noexcept = 0;
    virtual bool inline_stored() const = 0;
  };
  template <typename F>
  static constexpr bool FitsInline() {
    // The size is that of Impl<F>, vtable pointer included: with 8-byte pointers a 40-byte
    // callable fits into the 48 bytes and a 48-byte one goes to the heap. The move must not throw
    // because MoveTo is noexcept.
    return sizeof(Impl<F>) <= kInlineSize && alignof(Impl<F>) <= alignof(std::max_align_t) &&
           std::is_nothrow_move_constructible_v<F>;
  }
  template <typename F>
  struct Impl : Base {
    explicit Impl(F&& f) : f_(std::move(f)) {}
    explicit Impl(const F& f) : f_(f) {}
    R Call(Args... args) override { return f_(std::forward<Args>(args)...); }
    Base* MoveTo(void* where) noexcept override {
      if constexpr (FitsInline<F>()) {
        Base* moved = ::new (where) Impl(std::move(f_));
        // Ends the source object's life in place, so the caller must drop its pointer to it, as
        // MoveFrom does.
        this->~Impl();
        return moved;
      } else {
        return this;  // heap objects change owner, not place
      }
    }
    bool inline_stored() const override { return FitsInline<F>(); }
    F f_;
  };

  // Expects this object to be empty: a callable still held here would be overwritten without being
  // destroyed.
  void MoveFrom(Function* other) noexcept {
    if (!other->impl_) return;
    impl_ = other->impl_->MoveTo(&storage_);
    other->impl_ = nullptr;
  }
  void Reset() {
    Base* impl = impl_;
    if (!impl) return;
    // Cleared before the destructor runs, so a callable whose destruction reaches back to this
    // object finds it empty.
    impl_ = nullptr;
    // An inline callable only has its destructor run, as its memory belongs to this object.
    if (impl->inline_stored()) {
      impl->~Base();
    } else {
      delete impl;
    }
  }

  Base* impl_ = nullptr;
  alignas(std::max_align_t) unsigned char storage_[kInlineSize];
};

}  // namespace tarvex::thread
