#include "open_util/base/aes_encryptor_openssl.h"

#include <endian.h>
#include <gflags/gflags.h>
#include <glog/logging.h>
#include <openssl/core_names.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

#include "open_util/base/contiguous_buffer.h"

DEFINE_bool(encryptor_use_fips, true,
            "If enabled, the FIPS OpenSSL wrapper is used. The OpenSSL library must be built "
            "with fips configuration.");
DEFINE_bool(encryptor_store_metadata_for_validation, true,
            "For validation, store some metadata in the header.");

namespace tarvex {
namespace {

constexpr int kCBCIVSize = 16;
constexpr int kGCMIVSize = 12;
constexpr int kGCMTagSize = 16;
// Shorter input cannot hold a prefix, a header and any ciphertext.
constexpr int64_t kMinEncryptedSize = 32;

int64_t TotalLength(const std::vector<struct iovec>& iovs) {
  int64_t total = 0;
  for (const struct iovec& iov : iovs) total += static_cast<int64_t>(iov.iov_len);
  return total;
}

// Reads bytes at a position of the byte sequence the regions form.
class RegionReader {
 public:
  explicit RegionReader(const std::vector<struct iovec>& iovs) : iovs_(iovs) {}

  // Copies `len` bytes from `offset`; false when the regions end first.
  bool Copy(int64_t offset, int64_t len, char* out) const {
    for (const struct iovec& iov : iovs_) {
      const int64_t n = static_cast<int64_t>(iov.iov_len);
      if (len == 0) break;
      if (offset >= n) {
        offset -= n;
        continue;
      }
      const int64_t take = std::min(n - offset, len);
      memcpy(out, static_cast<const char*>(iov.iov_base) + offset, take);
      out += take;
      len -= take;
      offset = 0;
    }
    return len == 0;
  }

  // Calls fn(data, len) for each piece from `offset` to the end.
  template <typename Fn>
  void ForEachFrom(int64_t offset, Fn fn) const {
    for (const struct iovec& iov : iovs_) {
      const int64_t n = static_cast<int64_t>(iov.iov_len);
      if (offset >= n) {
        offset -= n;
        continue;
      }
      fn(static_cast<const unsigned char*>(iov.iov_base) + offset, n - offset);
      offset = 0;
    }
  }

 private:
  const std::vector<struct iovec>& iovs_;
};

int64_t SerializedHeaderSize(const std::string& iv, const std::string* tag, AESEncryptorMode mode) {
  EncryptHeader header;
  header.set_iv(iv);
  if (FLAGS_encryptor_store_metadata_for_validation) header.set_morphed_data_length(16384);
  header.set_version(mode);
  if (tag) header.set_tag(*tag);
  return static_cast<int64_t>(header.ByteSizeLong());
}


// Field keys of the serialised EncryptHeader (field number << 3 | wire type).
constexpr unsigned char kIvKey = 0x0a;      // 1, length-delimited
constexpr unsigned char kLengthKey = 0x15;  // 2, fixed32
constexpr unsigned char kVersionKey = 0x20; // 4, varint
constexpr unsigned char kTagKey = 0x32;     // 6, length-delimited

// Writes the header as its message serialises (fields in number order);
// returns the bytes written.
int64_t WriteHeader(unsigned char* out, const unsigned char* iv, int iv_len, bool with_length,
                    uint32_t length, AESEncryptorMode mode, const unsigned char* tag) {
  unsigned char* p = out;
  *p++ = kIvKey;
  *p++ = static_cast<unsigned char>(iv_len);
  memcpy(p, iv, iv_len);
  p += iv_len;
  if (with_length) {
    *p++ = kLengthKey;
    for (int i = 0; i < 4; ++i) *p++ = static_cast<unsigned char>(length >> (8 * i));
  }
  *p++ = kVersionKey;
  *p++ = static_cast<unsigned char>(mode);
  if (tag) {
    *p++ = kTagKey;
    *p++ = kGCMTagSize;
    memcpy(p, tag, kGCMTagSize);
    p += kGCMTagSize;
  }
  return p - out;
}

// The header fields the decryption needs, pointing into the header bytes
// (or into `parsed` when the general parser read them).
struct HeaderView {
  const char* iv = nullptr;
  int64_t iv_len = 0;
  bool has_length = false;
  uint32_t length = 0;
  int32_t version = 0;
  const char* tag = nullptr;
  int64_t tag_len = 0;
};

// Reads a header laid out as WriteHeader writes it; false for any other
// layout, which the general parser then reads.
bool ReadWrittenHeader(const unsigned char* h, int64_t len, HeaderView* view) {
  const unsigned char* const end = h + len;
  if (end - h < 2 || h[0] != kIvKey || h[1] >= 0x80) return false;
  view->iv_len = h[1];
  h += 2;
  if (end - h < view->iv_len) return false;
  view->iv = reinterpret_cast<const char*>(h);
  h += view->iv_len;
  if (end - h >= 5 && h[0] == kLengthKey) {
    view->has_length = true;
    view->length = static_cast<uint32_t>(h[1]) | static_cast<uint32_t>(h[2]) << 8 |
                   static_cast<uint32_t>(h[3]) << 16 | static_cast<uint32_t>(h[4]) << 24;
    h += 5;
  }
  if (end - h < 2 || h[0] != kVersionKey || h[1] >= 0x80) return false;
  view->version = h[1];
  h += 2;
  if (h != end) {
    if (end - h < 2 || h[0] != kTagKey || h[1] >= 0x80 || end - h - 2 != h[1]) return false;
    view->tag_len = h[1];
    view->tag = reinterpret_cast<const char*>(h + 2);
  }
  return true;
}

void ViewOf(const EncryptHeader& header, HeaderView* view) {
  view->iv = header.iv().data();
  view->iv_len = static_cast<int64_t>(header.iv().size());
  view->has_length = header.has_morphed_data_length();
  view->length = header.morphed_data_length();
  view->version = header.version();
  view->tag = header.tag().data();
  view->tag_len = static_cast<int64_t>(header.tag().size());
}

// Reads a header of any other layout with the message parser.
__attribute__((noinline)) bool ParseHeader(const unsigned char* h, int64_t len,
                                           EncryptHeader* message, HeaderView* view) {
  if (!message->ParseFromArray(h, static_cast<int>(len))) return false;
  ViewOf(*message, view);
  return true;
}

__attribute__((noinline, cold)) void LogDecryptFailure(const unsigned char* h, int64_t len,
                                                       int64_t total) {
  EncryptHeader message;
  message.ParseFromArray(h, static_cast<int>(len));
  message.clear_key();
  LOG(ERROR) << "Failed to decrypt the given buffer, input_stream_bytes: " << total
             << " header: " << message.ShortDebugString();
}

const char* CipherName(int key_len, AESEncryptorMode mode) {
  if (key_len == 16) return mode == kGCM ? "AES-128-GCM" : "AES-128-CBC";
  return mode == kGCM ? "AES-256-GCM" : "AES-256-CBC";
}

// The library's cipher for a key length and mode, fetched once per process
// (and per library and FIPS setting); the built-in object when the fetch fails.
const EVP_CIPHER* FetchCipher(const OpenSSLApiWrapperBase* w, int key_len, AESEncryptorMode mode,
                              const EVP_CIPHER* fallback) {
  struct Entry {
    const OpenSSLApiWrapperBase* wrapper;
    int key_len;
    AESEncryptorMode mode;
    int fips;
    const EVP_CIPHER* cipher;
  };
  static std::mutex mu;
  static std::vector<Entry>* const entries = new std::vector<Entry>();
  const int fips = w->EVP_default_properties_is_fips_enabled(nullptr);
  std::lock_guard<std::mutex> l(mu);
  for (const Entry& e : *entries) {
    if (e.wrapper == w && e.key_len == key_len && e.mode == mode && e.fips == fips) {
      return e.cipher;
    }
  }
  const EVP_CIPHER* cipher = w->EVP_CIPHER_fetch(nullptr, CipherName(key_len, mode), nullptr);
  if (!cipher) cipher = fallback;
  entries->push_back({w, key_len, mode, fips, cipher});  // kept for the life of the process
  return cipher;
}

}  // namespace

AESEncryptorOpenSSLInterface::AESEncryptorOpenSSLInterface(
    std::string key, AESEncryptorMode mode, const OpenSSLApiWrapperBase* openssl_wrapper)
    : cipher_(nullptr),
      key_(std::move(key)),
      openssl_wrapper_(openssl_wrapper) {
  cipher_ = GetEncryptionCipher(key_.size(), mode);
  for (AESEncryptorMode m : {kCBC, kGCM}) {
    mode_ciphers_[m] = FetchCipher(openssl_wrapper_, key_.size(), m,
                                   m == mode ? cipher_ : GetEncryptionCipher(key_.size(), m));
  }
  block_size_ = openssl_wrapper_->EVP_CIPHER_block_size(cipher_);
  VLOG(1) << "Using OpenSSL version " << openssl_wrapper_->SSLeay_version()
          << " Cipher parameters:" << " Key Size " << key_.size() << " Block size "
          << block_size_ << " Key length " << openssl_wrapper_->EVP_CIPHER_key_length(cipher_)
          << " iv length " << openssl_wrapper_->EVP_CIPHER_iv_length(cipher_)
          << " encryption version " << AESEncryptorMode_Name(mode);
  if (openssl_wrapper_->SSLeay() <= 0x1000104EUL) {
    const std::string bangs(59, '!');
    LOG(WARNING) << "\n"
                 << bangs << "\n"
                 << "AES hardware acceleration is not supported. \n"
                 << "Performance may suffer (2-3x slower). Use openssl v1.0.1d \n"
                 << "or newer version to get hardware acceleration support.\n"
                 << bangs << "\n";
  }
}

const EVP_CIPHER* AESEncryptorOpenSSLInterface::GetEncryptionCipher(int key_len,
                                                                    AESEncryptorMode mode) const {
  if (key_len == 16) {
    return mode == kGCM ? openssl_wrapper_->EVP_aes_128_gcm() : openssl_wrapper_->EVP_aes_128_cbc();
  }
  if (key_len == 32) {
    return mode == kGCM ? openssl_wrapper_->EVP_aes_256_gcm() : openssl_wrapper_->EVP_aes_256_cbc();
  }
  LOG(FATAL) << "Invalid key size: " << key_.size() << ". Key should be of length 16 or 32 bytes.";
  return nullptr;
}

std::string AESEncryptorOpenSSLInterface::GenerateCryptoRandomKey(int key_size) {
  CHECK(key_size == 16 || key_size == 32);
  std::string key(key_size, '\0');
  const int result = OpenSSLApiWrapper::Singleton()->RAND_bytes(
      reinterpret_cast<unsigned char*>(key.data()), key_size);
  CHECK_EQ(result, 1) << "RAND_bytes";
  return key;
}

// An idle-context slot holds an idle context, nothing, or kReserved(): its
// context is in use, and only its user writes the slot again.
AESEncryptorOpenSSLInterface::~AESEncryptorOpenSSLInterface() {
  for (auto& mode : idle_contexts_) {
    for (auto& direction : mode) {
      for (std::atomic<EVP_CIPHER_CTX*>& slot : direction) {
        // Freeing a context wipes its key schedule.
        EVP_CIPHER_CTX* ctx = slot.exchange(nullptr);
        if (ctx && ctx != KeyedContext::kReserved()) openssl_wrapper_->EVP_CIPHER_CTX_free(ctx);
      }
    }
  }
}

EVP_CIPHER_CTX* AESEncryptorOpenSSLInterface::KeyedContext::NewContext(
    const AESEncryptorOpenSSLInterface* owner, AESEncryptorMode mode, bool encrypt) {
  const OpenSSLApiWrapperBase* const wrapper = owner->openssl_wrapper_;
  EVP_CIPHER_CTX* ctx = wrapper->EVP_CIPHER_CTX_new();
  CHECK(ctx) << "EVP_CIPHER_CTX_new failed";
  CHECK(wrapper->EVP_CipherInit_ex(ctx, owner->mode_ciphers_[mode], nullptr,
                                   reinterpret_cast<const unsigned char*>(owner->key_.data()),
                                   nullptr, encrypt ? 1 : 0))
      << "EVP_CipherInit_ex";
  return ctx;
}

void AESEncryptorOpenSSLInterface::KeyedContext::Keep() {
  for (int i = 0; i < kIdleContexts; ++i) {
    EVP_CIPHER_CTX* expected = nullptr;
    if (!slots_[i].load(std::memory_order_relaxed) &&
        slots_[i].compare_exchange_strong(expected, ctx_, std::memory_order_release,
                                          std::memory_order_relaxed)) {
      return;
    }
  }
  wrapper_->EVP_CIPHER_CTX_free(ctx_);  // more callers than idle slots
}

// A header read and checked: what the cipher work needs of it.
struct AESEncryptorOpenSSLInterface::ReadHeader {
  AESEncryptorMode version;
  const unsigned char* iv;
  const char* tag;
  int64_t tag_len;
  // Bytes the plaintext may take, and the ciphertext's.
  int64_t room;
  int64_t data_len;
  // The header's bytes and the data's length, for the failure's log.
  const unsigned char* bytes;
  int64_t len;
  int64_t total;
};

namespace {

uint16_t Load16(const unsigned char* p) {
  uint16_t v;
  memcpy(&v, p, sizeof(v));
  return le16toh(v);
}

uint32_t Load32(const unsigned char* p) {
  uint32_t v;
  memcpy(&v, p, sizeof(v));
  return le32toh(v);
}

// The layouts WriteHeader gives with the stored length: prefix, iv field,
// length field, version field and (GCM) tag field; the ciphertext follows.
constexpr int64_t kCBCHeaderLen = 2 + kCBCIVSize + 5 + 2;
constexpr int64_t kGCMHeaderLen = 2 + kGCMIVSize + 5 + 2 + 2 + kGCMTagSize;
constexpr int64_t kCBCIvAt = 1 + 2;
constexpr int64_t kCBCLengthAt = kCBCIvAt + kCBCIVSize;
constexpr int64_t kGCMIvAt = 2 + 2;
constexpr int64_t kGCMLengthAt = kGCMIvAt + kGCMIVSize;
constexpr int64_t kGCMTagAt = kGCMLengthAt + 5 + 2 + 2;

// CBC data of `n` bytes in this layout (its prefix byte already checked).
bool IsWrittenCBC(const unsigned char* p, int64_t n) {
  return Load16(p + 1) == (kIvKey | kCBCIVSize << 8) && p[kCBCLengthAt] == kLengthKey &&
         Load32(p + kCBCLengthAt + 1) == n &&
         Load16(p + kCBCLengthAt + 5) == (kVersionKey | kCBC << 8);
}

// GCM data of `n` bytes in this layout (its prefix already checked).
bool IsWrittenGCM(const unsigned char* p, int64_t n) {
  return Load16(p + 2) == (kIvKey | kGCMIVSize << 8) && p[kGCMLengthAt] == kLengthKey &&
         Load32(p + kGCMLengthAt + 1) == n &&
         Load32(p + kGCMLengthAt + 5) ==
             (kVersionKey | kGCM << 8 | kTagKey << 16 | static_cast<uint32_t>(kGCMTagSize) << 24);
}

// The parameter list of a GCM tag at `tag`, field by field (an initialiser
// would clear the whole array first).
__attribute__((always_inline)) inline void TagParams(void* tag, OSSL_PARAM params[2]) {
  params[0].key = OSSL_CIPHER_PARAM_AEAD_TAG;
  params[0].data_type = OSSL_PARAM_OCTET_STRING;
  params[0].data = tag;
  params[0].data_size = kGCMTagSize;
  params[0].return_size = OSSL_PARAM_UNMODIFIED;
  params[1].key = nullptr;
  params[1].data_type = 0;
  params[1].data = nullptr;
  params[1].data_size = 0;
  params[1].return_size = 0;
}

// Sets the tag a GCM decryption must end with; false when refused. As a
// parameter it costs less than the control call, which stays for a cipher
// without parameters.
__attribute__((always_inline)) inline bool SetTag(const OpenSSLApiWrapperBase* w,
                                                  EVP_CIPHER_CTX* ctx, const char* tag) {
  OSSL_PARAM params[2];
  TagParams(const_cast<char*>(tag), params);
  return w->EVP_CIPHER_CTX_set_params(ctx, params) > 0 ||
         w->EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kGCMTagSize, const_cast<char*>(tag));
}

}  // namespace

template <typename Feed>
__attribute__((always_inline)) inline AESEncryptorOpenSSLInterface::DecryptResult
AESEncryptorOpenSSLInterface::DecryptCiphertext(
    const ReadHeader& header, const std::string* aad, Feed feed) const {
  const int64_t room = header.room;
  // CBC with at least one ciphertext block: the IV goes in as the block
  // before the first, which chains it into the first plaintext block just as
  // setting it does, and the block it decrypts to is dropped. The library's
  // IV setting costs more than that block (a parameter lookup per call).
  const int64_t skip = header.version == kCBC && header.data_len >= kCBCIVSize ? kCBCIVSize : 0;
  ZeroCopyBuffer::BlockWriter writer(room + skip);
  unsigned char* const out = reinterpret_cast<unsigned char*>(writer.data());

  const KeyedContext keyed(this, header.version, false);
  EVP_CIPHER_CTX* const ctx = keyed.get();
  int produced = 0;
  int64_t pos = 0;
  if (skip) {
    // Keeps the key; the chaining value left from before only touches the
    // dropped block.
    CHECK(openssl_wrapper_->EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, nullptr))
        << "EVP_DecryptInit_ex";
    CHECK(openssl_wrapper_->EVP_DecryptUpdate(ctx, out, &produced, header.iv, kCBCIVSize))
        << "EVP_DecryptUpdate";
    pos = produced;
  } else {
    CHECK(openssl_wrapper_->EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr,
                                               reinterpret_cast<const unsigned char*>(header.iv)))
        << "EVP_DecryptInit_ex";
  }
  if (aad) {
    CHECK(openssl_wrapper_->EVP_DecryptUpdate(ctx, nullptr, &produced,
                                              reinterpret_cast<const unsigned char*>(aad->data()),
                                              static_cast<int>(aad->size())))
        << "EVP_DecryptUpdate of AAD";
  }
  feed([&](const unsigned char* data, int64_t len) __attribute__((always_inline)) {
    CHECK(openssl_wrapper_->EVP_DecryptUpdate(ctx, out + pos, &produced, data,
                                              static_cast<int>(len)))
        << "EVP_DecryptUpdate";
    pos += produced;
  });
  if (header.version == kGCM && !SetTag(openssl_wrapper_, ctx, header.tag)) {
    // Without the expected tag nothing is authenticated: the data is refused.
    LOG(ERROR) << "EVP_CTRL_GCM_SET_TAG err: " << std::string(header.tag, header.tag_len);
    return DecryptResult(kFailedMode, nullptr);
  }
  int tail = 0;
  if (!openssl_wrapper_->EVP_DecryptFinal_ex(ctx, out + pos, &tail)) {
    LogDecryptFailure(header.bytes, header.len, header.total);
    return DecryptResult(kFailedMode, nullptr);
  }
  pos += tail - skip;
  CHECK_LE(pos, room);
  // CBC's plaintext is cut to its length once the padding is read.
  return {header.version, writer.Finish(pos, skip)};
}

AESEncryptorOpenSSLInterface::DecryptResult AESEncryptorOpenSSLInterface::DecryptInl(
    const std::vector<struct iovec>& iovs, const std::string* aad,
    std::optional<AESEncryptorMode> mode) const {
  // Data in one region laid out as this class writes it (with the stored
  // length) and asked for as such is read here; all other data, and data
  // this would refuse, goes the general way below, with the same result.
  if (iovs.size() == 1 && iovs[0].iov_len >= static_cast<size_t>(kMinEncryptedSize) &&
      iovs[0].iov_len < static_cast<size_t>(INT_MAX)) {
    const unsigned char* const p = static_cast<const unsigned char*>(iovs[0].iov_base);
    const int64_t n = static_cast<int64_t>(iovs[0].iov_len);
    const auto one_region = [p, n](int64_t from) {
      return [p, n, from](auto consume) __attribute__((always_inline)) { consume(p + from, n - from); };
    };
    if (p[0] == kCBCHeaderLen) {
      if (!aad && (!mode || *mode == kCBC) && mode_ciphers_[kCBC] && IsWrittenCBC(p, n)) {
        const ReadHeader header{
            kCBC, p + kCBCIvAt, nullptr, 0, n, n - 1 - kCBCHeaderLen, p + 1, kCBCHeaderLen, n};
        return DecryptCiphertext(header, nullptr, one_region(1 + kCBCHeaderLen));
      }
    } else if (p[0] == 0 && p[1] == kGCMHeaderLen && n >= 2 + kGCMHeaderLen) {
      if ((!mode || *mode == kGCM) && mode_ciphers_[kGCM] && IsWrittenGCM(p, n)) {
        const ReadHeader header{kGCM,
                                p + kGCMIvAt,
                                reinterpret_cast<const char*>(p + kGCMTagAt),
                                kGCMTagSize,
                                n - 2 - kGCMHeaderLen,
                                n - 2 - kGCMHeaderLen,
                                p + 2,
                                kGCMHeaderLen,
                                n};
        return DecryptCiphertext(header, aad, one_region(2 + kGCMHeaderLen));
      }
    }
  }
  return DecryptGeneral(iovs, aad, mode);
}

AESEncryptorOpenSSLInterface::DecryptResult AESEncryptorOpenSSLInterface::DecryptGeneral(
    const std::vector<struct iovec>& iovs, const std::string* aad,
    std::optional<AESEncryptorMode> mode) const {
  const auto failure = [] { return DecryptResult(kFailedMode, nullptr); };
  if (iovs.empty()) return {kCBC, std::make_shared<ZeroCopyBuffer>()};

  const int64_t total = TotalLength(iovs);
  if (total < kMinEncryptedSize) return failure();

  const RegionReader reader(iovs);
  unsigned char prefix[2];
  if (iovs[0].iov_len >= 2) {
    memcpy(prefix, iovs[0].iov_base, 2);
  } else {
    CHECK(reader.Copy(0, 2, reinterpret_cast<char*>(prefix)));
  }
  const int64_t header_len = prefix[0] != 0 ? prefix[0] : prefix[1];
  const int64_t header_start = prefix[0] != 0 ? 1 : 2;

  // The header is read where it lies when the first region holds it. The
  // layout this class writes is read directly, any other by the message
  // parser.
  if (total - header_start < header_len) {
    VLOG(2) << " header not found in encrypted buffer"
            << ", this indicates that we are decrypting invalid buffer.";
    return failure();
  }
  unsigned char header_copy[256];
  const unsigned char* header_bytes;
  const struct iovec& first = iovs[0];
  if (static_cast<int64_t>(first.iov_len) >= header_start + header_len) {
    header_bytes = static_cast<const unsigned char*>(first.iov_base) + header_start;
  } else {
    CHECK(reader.Copy(header_start, header_len, reinterpret_cast<char*>(header_copy)));
    header_bytes = header_copy;
  }
  HeaderView header;
  std::unique_ptr<EncryptHeader> parsed;  // holds the fields of a header read by the parser
  if (!ReadWrittenHeader(header_bytes, header_len, &header)) {
    parsed = std::make_unique<EncryptHeader>();
    if (!ParseHeader(header_bytes, header_len, parsed.get(), &header)) {
      VLOG(2) << " header not found in encrypted buffer"
              << ", this indicates that we are decrypting invalid buffer.";
      return failure();
    }
  }
  if (header.version > 1) {
    LOG(ERROR) << "Encryption mode not supported";
    return failure();
  }
  if (header.has_length && header.length != total) {
    VLOG(2) << " Buffer size mismatch with header. "
            << "Possible truncation or data beyond buffer length provided.";
    return failure();
  }
  const AESEncryptorMode version = header.version == 1 ? kGCM : kCBC;
  if ((mode && *mode != version) || (aad && version != kGCM)) {
    VLOG(2) << "Decryption failed as the encrypted buffer is not using the expected mode.";
    return failure();
  }

  const int64_t capacity = header.has_length ? header.length : total;
  if (capacity >= INT_MAX) {
    VLOG(2) << " Encrypted buffer of " << total << " bytes is too large.";
    return failure();
  }
  if (!mode_ciphers_[version]) {
    VLOG(2) << " No cipher mode found. " << "Possible wrong key size or encryption version.";
    return failure();
  }
  if (header.iv_len != (version == kGCM ? kGCMIVSize : kCBCIVSize) ||
      (version == kGCM && header.tag_len != kGCMTagSize)) {
    VLOG(2) << " Invalid iv or tag size in header.";
    return failure();
  }
  // GCM's plaintext is as long as its ciphertext; CBC's is at most the
  // data's (stored) length.
  const int64_t room = version == kGCM ? total - header_start - header_len : capacity;
  const ReadHeader read{version,
                        reinterpret_cast<const unsigned char*>(header.iv),
                        header.tag,
                        header.tag_len,
                        room,
                        total - header_start - header_len,
                        header_bytes,
                        header_len,
                        total};
  return DecryptCiphertext(read, aad, [&reader, from = header_start + header_len](auto consume) {
    reader.ForEachFrom(from, consume);
  });
}

AESEncryptorOpenSSLCBC::AESEncryptorOpenSSLCBC(std::string key)
    : AESEncryptorOpenSSLInterface(
          std::move(key), kCBC,
          FLAGS_encryptor_use_fips
              ? static_cast<const OpenSSLApiWrapperBase*>(FIPSOpenSSLApiWrapper::Singleton())
              : OpenSSLApiWrapper::Singleton()) {
  header_len_ = SerializedHeaderSize("0123456789012345", nullptr, kCBC);
}

int64_t AESEncryptorOpenSSLCBC::GetEncryptedBufferSize(int64_t len) const {
  if (len == 0) return 0;
  return 16 * (len / 16) + header_len_ + 17;
}

std::string AESEncryptorOpenSSLCBC::GenerateCryptoRandomIV(int iv_size) const {
  CHECK(iv_size == 16);
  std::string iv(iv_size, '\0');
  const int result =
      openssl_wrapper_->RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), iv_size);
  CHECK_EQ(result, 1) << "RAND_bytes";
  return iv;
}

std::shared_ptr<ZeroCopyBuffer> AESEncryptorOpenSSLCBC::Encrypt(
    const std::vector<struct iovec>& iovs, const std::string* aad) const {
  CHECK(!aad) << "AAD is not supported in CBC encryption versios.";
  const int64_t len = TotalLength(iovs);
  if (len == 0) return std::make_shared<ZeroCopyBuffer>();
  const int64_t expected_size = GetEncryptedBufferSize(len);
  CHECK_LT(expected_size, INT_MAX);
  char* block = nullptr;
  std::shared_ptr<ZeroCopyBuffer> encrypted = ZeroCopyBuffer::CreateWithBlock(expected_size, &block);
  unsigned char* out = reinterpret_cast<unsigned char*>(block);

  unsigned char iv[kCBCIVSize];
  CHECK_EQ(openssl_wrapper_->RAND_bytes(iv, kCBCIVSize), 1) << "RAND_bytes";
  out[0] = static_cast<unsigned char>(header_len_);
  CHECK_EQ(WriteHeader(out + 1, iv, kCBCIVSize, FLAGS_encryptor_store_metadata_for_validation,
                       static_cast<uint32_t>(expected_size), kCBC, nullptr),
           header_len_);

  const KeyedContext keyed(this, kCBC, true);
  EVP_CIPHER_CTX* const ctx = keyed.get();
  CHECK(openssl_wrapper_->EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv))
      << "EVP_EncryptInit_ex";
  int64_t encrypted_stream_offset = 1 + header_len_;
  for (const struct iovec& iov : iovs) {
    int produced = 0;
    CHECK(openssl_wrapper_->EVP_EncryptUpdate(
        ctx, out + encrypted_stream_offset, &produced,
        static_cast<const unsigned char*>(iov.iov_base), static_cast<int>(iov.iov_len)))
        << "EVP_EncryptUpdate";
    encrypted_stream_offset += produced;
  }
  int tail = 0;
  CHECK(openssl_wrapper_->EVP_EncryptFinal_ex(ctx, out + encrypted_stream_offset, &tail))
      << "EVP_EncryptFinal_ex";
  encrypted_stream_offset += tail;
  CHECK_EQ(encrypted_stream_offset, expected_size);
  return encrypted;
}

AESEncryptorOpenSSLGCM::AESEncryptorOpenSSLGCM(std::string key)
    : AESEncryptorOpenSSLInterface(std::move(key), kGCM, OpenSSLApiWrapper::Singleton()) {
  const std::string tag = "0123456789012345";
  header_len_ = SerializedHeaderSize("012345678901", &tag, kGCM);
  CHECK_EQ(EncryptHeader::descriptor()->field_count(), 6)
      << "Please redo the header size checks when modifying the header proto";
}

int64_t AESEncryptorOpenSSLGCM::GetEncryptedBufferSize(int64_t len) const {
  if (len == 0) return 0;
  return len + header_len_ + 2;
}

std::string AESEncryptorOpenSSLGCM::GenerateCryptoRandomIV(int iv_size) const {
  CHECK(iv_size == 12);
  std::string iv(iv_size, '\0');
  const int result =
      openssl_wrapper_->RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), iv_size);
  CHECK_EQ(result, 1) << "RAND_bytes";
  return iv;
}

std::shared_ptr<ZeroCopyBuffer> AESEncryptorOpenSSLGCM::Encrypt(
    const std::vector<struct iovec>& iovs, const std::string* aad) const {
  const int64_t len = TotalLength(iovs);
  if (len == 0) return std::make_shared<ZeroCopyBuffer>();
  const int64_t expected_size = GetEncryptedBufferSize(len);
  CHECK_LT(expected_size, INT_MAX);
  char* block = nullptr;
  std::shared_ptr<ZeroCopyBuffer> encrypted = ZeroCopyBuffer::CreateWithBlock(expected_size, &block);
  unsigned char* out = reinterpret_cast<unsigned char*>(block);

  unsigned char iv[kGCMIVSize];
  CHECK_EQ(openssl_wrapper_->RAND_bytes(iv, kGCMIVSize), 1) << "RAND_bytes";
  out[0] = 0;
  out[1] = static_cast<unsigned char>(header_len_);

  const KeyedContext keyed(this, kGCM, true);
  EVP_CIPHER_CTX* const ctx = keyed.get();
  CHECK(openssl_wrapper_->EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv))
      << "EVP_EncryptInit_ex";
  int produced = 0;
  if (aad) {
    CHECK(openssl_wrapper_->EVP_EncryptUpdate(ctx, nullptr, &produced,
                                              reinterpret_cast<const unsigned char*>(aad->data()),
                                              static_cast<int>(aad->size())))
        << "EVP_EncryptUpdate of AAD";
  }
  int64_t encrypted_stream_offset = 2 + header_len_;
  for (const struct iovec& iov : iovs) {
    CHECK(openssl_wrapper_->EVP_EncryptUpdate(
        ctx, out + encrypted_stream_offset, &produced,
        static_cast<const unsigned char*>(iov.iov_base), static_cast<int>(iov.iov_len)))
        << "EVP_EncryptUpdate";
    encrypted_stream_offset += produced;
  }
  int tail = 0;
  CHECK(openssl_wrapper_->EVP_EncryptFinal_ex(ctx, out + encrypted_stream_offset, &tail))
      << "EVP_EncryptFinal_ex";
  unsigned char tag[kGCMTagSize];
  OSSL_PARAM get_tag[2];
  TagParams(tag, get_tag);
  // The tag as a parameter costs less than the control call; that call
  // stays for a cipher without parameters.
  if (openssl_wrapper_->EVP_CIPHER_CTX_get_params(ctx, get_tag) <= 0) {
    CHECK(openssl_wrapper_->EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kGCMTagSize, tag))
        << "EVP_CTRL_GCM_GET_TAG";
  }
  encrypted_stream_offset += tail;
  CHECK_LE(encrypted_stream_offset, expected_size);
  CHECK_EQ(WriteHeader(out + 2, iv, kGCMIVSize, FLAGS_encryptor_store_metadata_for_validation,
                       static_cast<uint32_t>(expected_size), kGCM, tag),
           header_len_);
  return encrypted;
}

}  // namespace tarvex
