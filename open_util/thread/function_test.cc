#include "open_util/thread/function.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace tarvex::thread {
namespace {

// Counts live copies of a callable of a chosen size.
template <size_t N>
struct Counted {
  explicit Counted(int* live) : live(live) { ++*live; }
  Counted(Counted&& o) noexcept : live(o.live), pad(o.pad) { ++*live; }
  Counted(const Counted&) = delete;
  ~Counted() { --*live; }
  int operator()() const { return static_cast<int>(N); }
  int* live;
  std::array<char, N> pad{};
};

template <typename T>
class FunctionTest : public ::testing::Test {};
// Small callables are stored in the object, large ones on the heap: every
// path must call, move and destroy exactly once.
using Sizes = ::testing::Types<Counted<1>, Counted<24>, Counted<200>>;
TYPED_TEST_SUITE(FunctionTest, Sizes);

TYPED_TEST(FunctionTest, CallsMovesAndDestroysOnce) {
  int live = 0;
  {
    Function<int()> f{TypeParam(&live)};
    EXPECT_EQ(live, 1);
    const int want = TypeParam(&live)();
    EXPECT_EQ(f(), want);
    Function<int()> g(std::move(f));
    EXPECT_FALSE(static_cast<bool>(f));
    EXPECT_EQ(live, 1);
    EXPECT_EQ(g(), want);
    Function<int()> h;
    h = std::move(g);
    EXPECT_EQ(live, 1);
    EXPECT_EQ(h(), want);
    h = Function<int()>(TypeParam(&live));  // replaces: the old one goes
    EXPECT_EQ(live, 1);
    h = nullptr;
    EXPECT_EQ(live, 0);
    h = Function<int()>(TypeParam(&live));
  }
  EXPECT_EQ(live, 0);
}

TEST(FunctionTest, MoveOnlyCaptureAndEmptyTargets) {
  auto owned = std::make_unique<std::string>("kept");
  Function<std::string()> f([p = std::move(owned)] { return *p; });
  Function<std::string()> g = std::move(f);
  EXPECT_EQ(g(), "kept");
  std::function<void()> empty;
  EXPECT_FALSE(static_cast<bool>(Function<void()>(empty)));
  void (*null_fn)() = nullptr;
  EXPECT_FALSE(static_cast<bool>(Function<void()>(null_fn)));
}

}  // namespace
}  // namespace tarvex::thread
