// Each figure has a peer measured in the same run: BM_<what>/ours/<size>
// beside BM_<what>/peer/<size>.

#include <benchmark/benchmark.h>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "open_util/base/adler32.h"
#include "open_util/base/aes_encryptor_interface.h"
#include "open_util/base/crc32c_sse42.h"
#include "open_util/base/md5.h"
#include "open_util/base/sha1.h"

namespace tarvex {
namespace {

// Builds the bytes once and hands the same buffer to both sides of a comparison; n has no effect.
// The 64 bytes beyond 1 MiB leave room for the eight-stream runs, which start up to 7 bytes in and
// still read the largest size.
const std::string& Data(size_t n) {
  static std::string data = [] {
    std::string s((1 << 20) + 64, '\0');
    uint32_t x = 12345;
    for (char& c : s) {
      x = x * 1103515245 + 12345;
      c = static_cast<char>(x >> 16);
    }
    return s;
  }();
  (void)n;
  return data;
}

// The largest size must not exceed 1 MiB, because Data does not grow with the argument.
void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : {64, 4096, 65536, 1 << 20}) b->Arg(n);
}

// Throughput counts the bytes of all streams: eight streams of 4096 bytes make 32768 per
// iteration. Both sides of a pair must pass the same count, or their figures cannot be compared.
void Finish(benchmark::State& state, int64_t streams = 1) {
  state.SetBytesProcessed(state.iterations() * state.range(0) * streams);
}

// CRC32C against ISA-L's crc32_iscsi.
void BM_Crc32c_ours(benchmark::State& state) {
  const char* p = Data(0).data();
  for (auto _ : state) benchmark::DoNotOptimize(crc32c::Extend(0, p, state.range(0)));
  Finish(state);
}
void BM_Crc32c_peer(benchmark::State& state) {
  // The const_cast only satisfies the library's non-const parameter.
  unsigned char* p = reinterpret_cast<unsigned char*>(const_cast<char*>(Data(0).data()));
  for (auto _ : state) {
    // The register starts at all ones, as inside Extend; the final complement is left out here
    // because it hardly affects the time.
    benchmark::DoNotOptimize(crc32_iscsi(p, static_cast<int>(state.range(0)), 0xffffffff));
  }
  Finish(state);
}

// Adler-32 against ISA-L's vector isal_adler32.
void BM_Adler32_ours(benchmark::State& state) {
  const char* p = Data(0).data();
  for (auto _ : state) {
    // A new object per iteration makes each pass start from the initial checksum; the peer does
    // the same by passing 1, Adler-32's starting value.
    Adler32 a;
    a.Accumulate(p, state.range(0));
    benchmark::DoNotOptimize(a.value());
  }
  Finish(state);
}
void BM_Adler32_peer(benchmark::State& state) {
  const auto* p = reinterpret_cast<const unsigned char*>(Data(0).data());
  for (auto _ : state) {
    benchmark::DoNotOptimize(isal_adler32(1, p, static_cast<uint64_t>(state.range(0))));
  }
  Finish(state);
}

// The peers look their algorithm up once and reuse one context, as a careful
// user of OpenSSL 3 would.
const EVP_MD* FetchedMd(const char* name) {
  // Fetching explicitly keeps OpenSSL's algorithm lookup out of the timed loop. A null result
  // aborts the run, since there would be nothing to compare with.
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  if (!md) {
    fprintf(stderr, "EVP_MD_fetch(%s) failed\n", name);
    abort();
  }
  return md;  // kept for the life of the process
}

// Runs the streams one after another on a single context, which DigestInit resets each time.
// Stream s starts s bytes into the data, matching the start offsets used by the eight-lane
// benchmark.
void EvpDigest(benchmark::State& state, const EVP_MD* md, int64_t streams) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  const char* p = Data(0).data();
  for (auto _ : state) {
    for (int64_t s = 0; s < streams; ++s) {
      EVP_DigestInit_ex(ctx, md, nullptr);
      EVP_DigestUpdate(ctx, p + s, state.range(0));
      EVP_DigestFinal_ex(ctx, out, &len);
      benchmark::DoNotOptimize(out);
    }
  }
  EVP_MD_CTX_free(ctx);
  Finish(state, streams);
}

const EVP_MD* Sha1Md() {
  // The static makes this one fetch per process, shared by the one-stream and eight-stream peers.
  static const EVP_MD* md = FetchedMd("SHA1");
  return md;
}
const EVP_MD* Md5Md() {
  static const EVP_MD* md = FetchedMd("MD5");
  return md;
}

// SHA-1 (one stream) against the library's EVP digest.
void BM_Sha1_ours(benchmark::State& state) {
  std::shared_ptr<Sha1> sha = Sha1::CreatePtr(1);
  const char* data[1] = {Data(0).data()};
  const int64_t len[1] = {state.range(0)};
  unsigned char out[20];
  for (auto _ : state) {
    sha->Accumulate(data, len);
    sha->FetchChecksum(out);
    benchmark::DoNotOptimize(out);
  }
  Finish(state);
}
void BM_Sha1_peer(benchmark::State& state) { EvpDigest(state, Sha1Md(), 1); }

// MD5 against the library's EVP digest.
void BM_MD5_ours(benchmark::State& state) {
  // The iovec borrows Data's bytes and is built outside the loop, so the time is that of hashing.
  const std::vector<struct iovec> iovs = {
      {const_cast<char*>(Data(0).data()), static_cast<size_t>(state.range(0))}};
  for (auto _ : state) {
    MD5 md5;
    md5.Accumulate(iovs);
    benchmark::DoNotOptimize(md5.Checksum(true));
  }
  Finish(state);
}
void BM_MD5_peer(benchmark::State& state) { EvpDigest(state, Md5Md(), 1); }

// Eight streams: the 8-lane accumulator against eight sequential digests.
void BM_Sha1x8_ours(benchmark::State& state) {
  std::shared_ptr<Sha1> sha = Sha1::CreatePtr(8);
  // A null pointer means the eight-lane form is not available; the benchmark then reports an error
  // instead of a figure, and the others still run.
  if (!sha) {
    state.SkipWithError("no AVX2");
    return;
  }
  const char* data[8];
  int64_t len[8];
  for (int i = 0; i < 8; ++i) {
    // Each lane gets its own start offset, so the lanes hash different bytes and mostly unaligned
    // ones.
    data[i] = Data(0).data() + i;
    len[i] = state.range(0);
  }
  // One 20-byte SHA-1 digest for each of the eight streams.
  unsigned char out[8 * 20];
  for (auto _ : state) {
    sha->Accumulate(data, len);
    sha->FetchChecksum(out);
    benchmark::DoNotOptimize(out);
  }
  Finish(state, 8);
}
void BM_Sha1x8_peer(benchmark::State& state) { EvpDigest(state, Sha1Md(), 8); }

// AES through the encryptor against the same work done with raw EVP calls
// as a careful user of OpenSSL 3 writes them: the cipher fetched once, one
// context keyed once and re-initialised with each message's random IV, one
// output allocation per message, update, final (and the tag).
const std::string kKey(16, 'k');

// The result points into Data and copies nothing, so it stays valid for the life of the process.
std::vector<struct iovec> Plain(int64_t n) {
  return {{const_cast<char*>(Data(0).data()), static_cast<size_t>(n)}};
}

const EVP_CIPHER* FetchedCipher(bool gcm) {
  // The first call fetches both ciphers, whichever is asked for, and later calls reuse them.
  static EVP_CIPHER* const kGcm = EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr);
  static EVP_CIPHER* const kCbc = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
  if (!kGcm || !kCbc) {
    fprintf(stderr, "EVP_CIPHER_fetch failed\n");
    abort();
  }
  return gcm ? kGcm : kCbc;
}

// A context holding the key schedule; each message only sets its IV.
EVP_CIPHER_CTX* KeyedContext(bool gcm, bool encrypt) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const unsigned char* key = reinterpret_cast<const unsigned char*>(kKey.data());
  // The IV is null here, so this call sets only the cipher, key and direction. kKey has the 16
  // bytes that both AES-128 ciphers need. The caller frees the context.
  if (EVP_CipherInit_ex2(ctx, FetchedCipher(gcm), key, nullptr, encrypt ? 1 : 0, nullptr) != 1) {
    abort();
  }
  return ctx;
}

void RawEncrypt(benchmark::State& state, bool gcm) {
  const int64_t n = state.range(0);
  const unsigned char* in = reinterpret_cast<const unsigned char*>(Data(0).data());
  EVP_CIPHER_CTX* ctx = KeyedContext(gcm, true);
  for (auto _ : state) {
    unsigned char iv[16], tag[16];
    // GCM takes a 12-byte IV by default, CBC one full 16-byte block. Drawing it inside the loop
    // counts its cost as part of the message.
    RAND_bytes(iv, gcm ? 12 : 16);
    // CBC padding adds up to a whole block (64 bytes become 80), which the spare 64 bytes cover.
    std::unique_ptr<unsigned char[]> out(new unsigned char[n + 64]);
    int len = 0, tail = 0;
    // Null cipher and key keep the existing key schedule, and only the IV changes.
    EVP_EncryptInit_ex2(ctx, nullptr, nullptr, iv, nullptr);
    EVP_EncryptUpdate(ctx, out.get(), &len, in, static_cast<int>(n));
    EVP_EncryptFinal_ex(ctx, out.get() + len, &tail);
    // The tag exists only after the final call, so it cannot be read earlier.
    if (gcm) EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
    benchmark::DoNotOptimize(out.get());
    benchmark::DoNotOptimize(tag);
  }
  EVP_CIPHER_CTX_free(ctx);
  Finish(state);
}

// Encrypts one message before timing starts, then decrypts that same message in each iteration.
// The IV and tag from the first step must stay unchanged for the loop to succeed.
void RawDecrypt(benchmark::State& state, bool gcm) {
  const int64_t n = state.range(0);
  unsigned char iv[16] = {}, tag[16] = {};
  // Leaves room for a full block of CBC padding: 4096 bytes become 4112. GCM adds nothing to the
  // ciphertext, and the resize below trims the string to what was written.
  std::string encrypted(n + 16, '\0');
  {
    EVP_CIPHER_CTX* ctx = KeyedContext(gcm, true);
    int len = 0, tail = 0;
    EVP_EncryptInit_ex2(ctx, nullptr, nullptr, iv, nullptr);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(encrypted.data()), &len,
                      reinterpret_cast<const unsigned char*>(Data(0).data()), static_cast<int>(n));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(encrypted.data()) + len, &tail);
    if (gcm) EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
    encrypted.resize(len + tail);
    EVP_CIPHER_CTX_free(ctx);
  }
  const unsigned char* in = reinterpret_cast<const unsigned char*>(encrypted.data());
  EVP_CIPHER_CTX* ctx = KeyedContext(gcm, false);
  for (auto _ : state) {
    std::unique_ptr<unsigned char[]> out(new unsigned char[encrypted.size() + 64]);
    int len = 0, tail = 0;
    EVP_DecryptInit_ex2(ctx, nullptr, nullptr, iv, nullptr);
    // The length comes from the ciphertext, which for CBC is longer than n; throughput is still
    // counted in plaintext bytes.
    EVP_DecryptUpdate(ctx, out.get(), &len, in, static_cast<int>(encrypted.size()));
    // The expected tag has to be set before the final call, which is where it is compared.
    if (gcm) EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag);
    // The final step fails on a wrong tag or bad padding, so a broken setup shows as an error and
    // not as a speed.
    if (EVP_DecryptFinal_ex(ctx, out.get() + len, &tail) != 1) state.SkipWithError("refused");
    benchmark::DoNotOptimize(out.get());
  }
  EVP_CIPHER_CTX_free(ctx);
  Finish(state);
}

void BM_AesGcmEncrypt_ours(benchmark::State& state) {
  // The encryptor is created once outside the loop, as the peer's context is, so key setup is not
  // timed on either side.
  AESEncryptorInterface::Ptr aes = AESEncryptorInterface::CreatePtr(kKey);
  const std::vector<struct iovec> in = Plain(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(aes->EncryptGCM(in));
  Finish(state);
}
void BM_AesGcmEncrypt_peer(benchmark::State& state) { RawEncrypt(state, true); }
void BM_AesCbcEncrypt_ours(benchmark::State& state) {
  AESEncryptorInterface::Ptr aes = AESEncryptorInterface::CreatePtr(kKey);
  const std::vector<struct iovec> in = Plain(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(aes->EncryptCBC(in));
  Finish(state);
}
void BM_AesCbcEncrypt_peer(benchmark::State& state) { RawEncrypt(state, false); }

// Produces the ciphertext with the same encryptor and key before timing, then decrypts it
// repeatedly. The call is not told the mode, so both modes go through the same entry point.
void OursDecrypt(benchmark::State& state, bool gcm) {
  AESEncryptorInterface::Ptr aes = AESEncryptorInterface::CreatePtr(kKey);
  const std::vector<struct iovec> in = Plain(state.range(0));
  const std::string encrypted = (gcm ? aes->EncryptGCM(in) : aes->EncryptCBC(in))->ToString();
  // Points into the string above, which must therefore outlive the loop.
  const std::vector<struct iovec> enc = {
      {const_cast<char*>(encrypted.data()), encrypted.size()}};
  for (auto _ : state) {
    // A false second member is treated as a refusal and turns the run into an error.
    if (!aes->DecryptAndReturnMode(enc).second) state.SkipWithError("refused");
  }
  Finish(state);
}
void BM_AesGcmDecrypt_ours(benchmark::State& state) { OursDecrypt(state, true); }
void BM_AesGcmDecrypt_peer(benchmark::State& state) { RawDecrypt(state, true); }
void BM_AesCbcDecrypt_ours(benchmark::State& state) { OursDecrypt(state, false); }
void BM_AesCbcDecrypt_peer(benchmark::State& state) { RawDecrypt(state, false); }

// The two sides of a pair are registered next to each other with the same sizes, so their results
// appear together.
BENCHMARK(BM_Crc32c_ours)->Apply(Sizes);
BENCHMARK(BM_Crc32c_peer)->Apply(Sizes);
BENCHMARK(BM_Adler32_ours)->Apply(Sizes);
BENCHMARK(BM_Adler32_peer)->Apply(Sizes);
BENCHMARK(BM_Sha1_ours)->Apply(Sizes);
BENCHMARK(BM_Sha1_peer)->Apply(Sizes);
BENCHMARK(BM_MD5_ours)->Apply(Sizes);
BENCHMARK(BM_MD5_peer)->Apply(Sizes);
BENCHMARK(BM_Sha1x8_ours)->Apply(Sizes);
BENCHMARK(BM_Sha1x8_peer)->Apply(Sizes);
BENCHMARK(BM_AesGcmEncrypt_ours)->Apply(Sizes);
BENCHMARK(BM_AesGcmEncrypt_peer)->Apply(Sizes);
BENCHMARK(BM_AesGcmDecrypt_ours)->Apply(Sizes);
BENCHMARK(BM_AesGcmDecrypt_peer)->Apply(Sizes);
BENCHMARK(BM_AesCbcEncrypt_ours)->Apply(Sizes);
BENCHMARK(BM_AesCbcEncrypt_peer)->Apply(Sizes);
BENCHMARK(BM_AesCbcDecrypt_ours)->Apply(Sizes);
BENCHMARK(BM_AesCbcDecrypt_peer)->Apply(Sizes);

// The two CRC32C implementations must agree before their speeds are compared.
bool CrcAgrees() {
  const std::string& d = Data(0);
  const uint32_t ours = crc32c::Extend(0, d.data(), 100000);
  // The library neither complements the starting value nor the result, so both are done here: all
  // ones in corresponds to our 0, and the xor matches our exit step. 100000 bytes is long enough
  // to reach the three-stream form where it is chosen.
  const uint32_t isal = crc32_iscsi(reinterpret_cast<unsigned char*>(const_cast<char*>(d.data())),
                                    100000, 0xffffffff) ^ 0xffffffff;
  return ours == isal;
}

}  // namespace
}  // namespace tarvex

int main(int argc, char** argv) {
  // Runs before the benchmark library is set up, so a mismatch ends the program with status 1 and
  // no figures are printed.
  if (!tarvex::CrcAgrees()) {
    fprintf(stderr, "CRC32C differs from ISA-L's crc32_iscsi\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
