/*
 * Generates pseudo-random numbers from a single 31-bit state that Next advances by multiplying by
 * 16807 modulo 2^31 - 1. The other draws are built on Next: ranges by remainder, 64-bit values
 * from two steps, doubles by division, and the Zipf and Pareto draws from those doubles. Equal
 * seeds and equal calls therefore give equal results, and adding or removing a draw shifts
 * everything after it.
 */
#include "open_util/base/random.h"

#include <sys/time.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include <glog/logging.h>

namespace tarvex {

// The -1 values mark the Zipf cache as empty, so the first ordinary RndZipf call computes it.
ACMRandom::ACMRandom(int32_t seed)
    : zipf_normalizer_(-1.0), zipf_num_items_(-1), zipf_exponent_(-1.0) {
  seed_.store(seed);
}

// Written out because std::atomic cannot be copied. The copy continues the same sequence from the
// current state.
ACMRandom::ACMRandom(const ACMRandom& other)
    : zipf_normalizer_(other.zipf_normalizer_),
      zipf_num_items_(other.zipf_num_items_),
      zipf_exponent_(other.zipf_exponent_) {
  seed_.store(other.seed_.load());
}

ACMRandom& ACMRandom::operator=(const ACMRandom& other) {
  seed_.store(other.seed_.load());
  zipf_normalizer_ = other.zipf_normalizer_;
  zipf_num_items_ = other.zipf_num_items_;
  zipf_exponent_ = other.zipf_exponent_;
  return *this;
}

int32_t ACMRandom::Next() {
  int32_t zero = 0;
  // Zero would map to itself forever, so a zero state is swapped for kStartSeed; any other state
  // is left alone.
  seed_.compare_exchange_strong(zero, kStartSeed);
  int32_t x = seed_.load();
  while (true) {
    const uint32_t ux = static_cast<uint32_t>(x);
    uint32_t lo = 16807 * (ux & 0xffff);
    const uint32_t hi = 16807 * (ux >> 16);
    // The product is lo + hi * 2^16. Bits of hi from 15 up weigh 2^31, which is 1 modulo 2^31 - 1,
    // so they are added back at the bottom. For x = 131072, hi is 33614: 846 << 16 is 55443456,
    // plus 1 gives 55443457.
    lo += (hi & 0x7fff) << 16;
    if (lo > kModulus) lo -= kModulus;
    lo += hi >> 15;
    if (lo > kModulus) lo -= kModulus;
    const int32_t next = static_cast<int32_t>(lo);
    // On failure x is reloaded with the state another thread stored and the step is computed
    // again, so no two callers get the same step.
    if (seed_.compare_exchange_weak(x, next)) return next;
  }
}

int32_t ACMRandom::Uniform(int32_t n) {
  CHECK_GE(n, 0);
  // n + 1 would overflow here.
  if (n == 2147483647) return Next();
  return Next() % (n + 1);
}

int64_t ACMRandom::Next64() {
  const int64_t a = Next();
  const int64_t b = Next();
  // Treats the draws as two digits in base 2^31 - 2, so different pairs give different values: (1,
  // 1) gives 1 and (2, 1) gives 2147483647.
  return (a - 1) * (static_cast<int64_t>(kModulus) - 1) + b;
}

double ACMRandom::RndDouble() { return Next() / 2147483647.0; }

float ACMRandom::RndFloat() { return static_cast<float>(RndDouble()); }

int64_t ACMRandom::RndZipf(double exponent, int64_t num_items) {
  // Summing the weights takes num_items steps, so the result is kept until either parameter
  // changes.
  if (num_items != zipf_num_items_ || exponent != zipf_exponent_) {
    zipf_num_items_ = num_items;
    zipf_exponent_ = exponent;
    double sum = 0;
    for (int64_t i = 1; i <= num_items; ++i) sum += 1.0 / std::pow(i, exponent);
    zipf_normalizer_ = 1.0 / sum;
  }
  double u;
  do {
    u = RndDouble();
  } while (u == 0 || u == 1);
  // Walks the cumulative probabilities until they reach u. With exponent 1 and two items the
  // normalizer is 2/3, so u = 0.5 gives rank 1 and u = 0.9 gives rank 2.
  double sum = 0;
  for (int64_t i = 1; i <= num_items; ++i) {
    sum += zipf_normalizer_ / std::pow(i, exponent);
    if (sum >= u) return i;
  }
  return num_items - 1;
}

int64_t ACMRandom::RndPareto(double scale, double shape) {
  const double u = RndDouble();
  // Inverts the Pareto distribution and scales by 1000 before truncating: scale 1, shape 1 and u =
  // 0.5 give 2000.
  return static_cast<int64_t>(scale / std::pow(u, 1.0 / shape) * 1000);
}

void ACMRandom::FillRandomBuf(void* buf, size_t len) {
  uint8_t* p = static_cast<uint8_t*>(buf);
  int64_t r = Next64();
  // Writes the low bytes of r first, in pieces of 8, 4, 2 or 1, and remixes r between pieces; 15
  // bytes go out as 8, 4, 2, 1. Only one Next64 is drawn however long the buffer is.
  while (len > 0) {
    const uint64_t ur = static_cast<uint64_t>(r);
    size_t n;
    if (len >= 8) {
      n = 8;
    } else if (len >= 4) {
      n = 4;
    } else if (len >= 2) {
      n = 2;
    } else {
      n = 1;
    }
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(ur >> (8 * i));
    p += n;
    len -= n;
    if (n == 1 && len == 0) break;
    r = static_cast<int64_t>(ur * 0x9E37FFFFFFFC0001ULL) >> 3;
  }
}

namespace {

// Every step can be undone, so different input triples stay different after mixing.
inline void Mix(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= b; a -= c; a ^= (c >> 13);
  b -= c; b -= a; b ^= (a << 8);
  c -= a; c -= b; c ^= (b >> 13);
  a -= b; a -= c; a ^= (c >> 12);
  b -= c; b -= a; b ^= (a << 16);
  c -= a; c -= b; c ^= (b >> 5);
  a -= b; a -= c; a ^= (c >> 3);
  b -= c; b -= a; b ^= (a << 10);
  c -= a; c -= b; c ^= (b >> 15);
}

uint32_t Word(const char* p) {
  return static_cast<uint32_t>(static_cast<uint8_t>(p[0])) |
         (static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(p[2])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(p[3])) << 24);
}

}  // namespace

int32_t ACMRandom::HostnamePidTimeSeed() {
  char name[4096 + 16];
  memset(name, 0, sizeof(name));
  if (gethostname(name, 4096) != 0) {
    strcpy(name, "default-hostname");
  }
  name[4095] = '\0';
  const size_t len = strlen(name);
  // The loop below reads whole 12-byte blocks and can run past the name. Clearing the bytes after
  // the terminator keeps leftovers out of the seed: a 13-character name is read up to byte 23. The
  // 16 spare bytes of the buffer leave room for this.
  memset(name + len + 1, 0, 12);
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  uint32_t a = static_cast<uint32_t>(getpid());
  uint32_t b = static_cast<uint32_t>(tv.tv_sec + tv.tv_usec);
  uint32_t c = 0;
  for (size_t offset = 0; offset < len; offset += 12) {
    a += Word(name + offset);
    b += Word(name + offset + 4);
    c += Word(name + offset + 8);
    Mix(a, b, c);
  }
  c += static_cast<uint32_t>(len);
  Mix(a, b, c);
  return static_cast<int32_t>(c);
}

ACMRandom* ACMRandom::Singleton() {
  static ACMRandom* const instance = new ACMRandom(HostnamePidTimeSeed());
  return instance;
}

}  // namespace tarvex
