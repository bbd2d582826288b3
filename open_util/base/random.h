// Park-Miller minimal standard generator, shareable between threads. Not
// cryptographically secure.

#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tarvex {

class ACMRandom {
 public:
  explicit ACMRandom(int32_t seed);

  ACMRandom(const ACMRandom& other);
  ACMRandom& operator=(const ACMRandom& other);

  // In [1, 2^31 - 2].
  int32_t Next();
  // In [0, n], n included.
  int32_t Uniform(int32_t n);
  // In [lo, hi], both included.
  int32_t Uniform(int32_t lo, int32_t hi) { return lo + Uniform(hi - lo); }
  // True with probability 1/n.
  bool OneIn(int32_t n) { return Uniform(1, n) == 1; }
  // True with probability p/100.
  bool Percentage(int32_t p) { return Next() % 10000 < p * 100; }
  // In [1, (2^31 - 2)^2].
  int64_t Next64();
  float RndFloat();
  double RndDouble();
  // Rank in [1, n] with probability proportional to 1 / rank^exponent.
  int64_t RndZipf(double exponent, int64_t num_items);
  int64_t RndPareto(double scale, double shape);
  void FillRandomBuf(void* buf, size_t len);

  static int32_t HostnamePidTimeSeed();
  static int32_t DeterministicSeed() { return 0; }
  // Process-wide instance seeded with HostnamePidTimeSeed.
  static ACMRandom* Singleton();

 private:
  static constexpr uint32_t kModulus = 2147483647u;
  static constexpr int32_t kStartSeed = 352142851;

  std::atomic<int32_t> seed_;
  double zipf_normalizer_;
  int64_t zipf_num_items_;
  double zipf_exponent_;
};

}  // namespace tarvex
