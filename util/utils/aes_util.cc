/*
 * Encrypts and decrypts byte strings with AES in CBC or GCM mode, with the padding, encoding and
 * MD5 helpers used around that. An envelope is a length prefix, a serialized EncryptHeader and the
 * ciphertext; the header carries the IV, the mode and, for GCM, the tag, so a reader needs just
 * the key and any additional data. AesEncrypt takes the mode from its argument, while AesDecrypt
 * parses the header first and chooses by the version found there. Failures come back as the Error
 * half of a Result beside an empty value. IVs come from one process-wide random source that tests
 * can replace.
 */
#include "util/utils/aes_util.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "util/goflag/flag_table.h"
#include "util/record/base64.h"

namespace util::utils {
namespace {

// The comma expression runs the registration during static initialisation and yields true merely
// to have a value to store.
const bool kRegistered = (RegisterCertFlags(), true);

// Allocated on first use and never freed, so it stays usable while other statics are being
// destroyed. While the function is empty, RandomBytes falls back to OpenSSL.
std::function<Error(uint8_t*, size_t)>& RandomSource() {
  static auto* src = new std::function<Error(uint8_t*, size_t)>();
  return *src;
}

// Resizes before taking the pointer, because a resize may move the buffer. After an error the
// string still has length n, but its content is not random data.
Error RandomBytes(std::string* out, size_t n) {
  out->resize(n);
  auto* p = reinterpret_cast<uint8_t*>(out->data());
  if (RandomSource()) return RandomSource()(p, n);
  if (RAND_bytes(p, static_cast<int>(n)) != 1) return Error::New("crypto/rand: failed to read random data");
  return Error();
}

// Callers detect a bad key length by the null result, so they test it before any cipher work.
const EVP_CIPHER* Cipher(size_t keylen, bool gcm) {
  switch (keylen) {
    case 16: return gcm ? EVP_aes_128_gcm() : EVP_aes_128_cbc();
    case 24: return gcm ? EVP_aes_192_gcm() : EVP_aes_192_cbc();
    case 32: return gcm ? EVP_aes_256_gcm() : EVP_aes_256_cbc();
    default: return nullptr;
  }
}

Error KeySizeError(size_t n) { return Error::New("crypto/aes: invalid key size " + std::to_string(n)); }

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// Handles both directions. The caller must already have checked the key length and must pass a
// 16-byte IV, since OpenSSL reads the IV through a bare pointer with no length.
Result<std::string> CbcRun(bool enc, std::string_view key, const std::string& iv, std::string_view in) {
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!EVP_CipherInit_ex(ctx.get(), Cipher(key.size(), false), nullptr,
                         reinterpret_cast<const uint8_t*>(key.data()), reinterpret_cast<const uint8_t*>(iv.data()),
                         enc ? 1 : 0))
    return {"", Error::New("cipher set-up failed")};
  // Pkcs7Pad and Pkcs7Unpad deal with padding, so OpenSSL's own is off; left on, encryption would
  // add a second padding block. With it off, input that is not whole blocks fails in the final
  // call.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  // One block of slack beyond the input; the resize below cuts the string to the bytes actually
  // written.
  std::string out(in.size() + 16, '\0');
  int n1 = 0, n2 = 0;
  if (!EVP_CipherUpdate(ctx.get(), reinterpret_cast<uint8_t*>(out.data()), &n1,
                        reinterpret_cast<const uint8_t*>(in.data()), static_cast<int>(in.size())) ||
      !EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<uint8_t*>(out.data()) + n1, &n2))
    return {"", Error::New("cipher failed")};
  out.resize(n1 + n2);
  return {out, Error()};
}

// Header position: a 0x00 first byte marks the two-byte form.
Result<std::string_view> HeaderBytes(std::string_view env) {
  size_t len, start;
  if (!env.empty() && env[0] == 0) {
    if (env.size() < 2) return {{}, Error::New("Invalid encryption header")};
    // The cast matters where char is signed: a length byte above 127 would otherwise turn into a
    // huge size_t.
    len = static_cast<uint8_t>(env[1]);
    start = 2;
  } else {
    len = env.empty() ? 0 : static_cast<uint8_t>(env[0]);
    start = 1;
  }
  // Also catches the empty envelope, where start is 1, len is 0 and the size is 0.
  if (start + len > env.size()) return {{}, Error::New("Invalid encryption header")};
  return {env.substr(start, len), Error()};
}

// Decodes a header; iv is the one field it must carry.
Result<EncryptHeader> DecodeHeader(std::string_view b) {
  EncryptHeader h;
  // The partial parse accepts a message that lacks required fields, which lets the next check
  // report a missing IV with its own error.
  if (!h.ParsePartialFromArray(b.data(), static_cast<int>(b.size())))
    return {EncryptHeader(), Error::New("proto: cannot parse invalid wire-format data")};
  if (!h.has_iv()) return {EncryptHeader(), Error::New("proto: required field EncryptHeader.iv not set")};
  return {std::move(h), Error()};
}

Result<std::string> EncryptCbc(std::string_view key, std::string_view plaintext) {
  if (!Cipher(key.size(), false)) return {"", KeySizeError(key.size())};
  auto [padded, perr] = Pkcs7Pad(plaintext, 16);
  if (perr) return {"", perr};
  EncryptHeader h;
  // A fresh IV for each call makes equal plaintexts encrypt differently under the same key.
  if (Error e = RandomBytes(h.mutable_iv(), 16)) return {"", e};
  h.set_version(kAesCBC);
  std::string hb = h.SerializeAsString();
  auto [ct, cerr] = CbcRun(true, key, h.iv(), padded);
  if (cerr) return {"", cerr};
  // The CBC form has a single length byte and no marker. The header is 20 bytes: 2 + 16 for the IV
  // and 2 for the version.
  std::string out(1, static_cast<char>(hb.size()));
  return {out + hb + ct, Error()};
}

// Only ad[0] is authenticated; further entries have no effect, and an empty first entry counts as
// no additional data.
Result<std::string> EncryptGcm(std::string_view key, std::string_view plaintext, const std::vector<std::string>& ad) {
  const EVP_CIPHER* c = Cipher(key.size(), true);
  if (!c) return {"", KeySizeError(key.size())};
  EncryptHeader h;
  if (Error e = RandomBytes(h.mutable_iv(), 12)) return {"", e};
  h.set_version(kAesGCM);
  Ctx ctx(EVP_CIPHER_CTX_new());
  std::string ct(plaintext.size(), '\0');
  std::string tag(16, '\0');
  int n = 0;
  // The cipher is set first without key or IV so that the IV length can be fixed at 12 before the
  // IV is read.
  bool ok = EVP_EncryptInit_ex(ctx.get(), c, nullptr, nullptr, nullptr) &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) &&
            EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const uint8_t*>(key.data()),
                               reinterpret_cast<const uint8_t*>(h.iv().data()));
  if (ok && !ad.empty() && !ad[0].empty())
    ok = EVP_EncryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const uint8_t*>(ad[0].data()),
                           static_cast<int>(ad[0].size()));
  // An empty plaintext is legal here: the envelope then carries just the header, whose tag still
  // covers the additional data.
  if (ok && !plaintext.empty())
    ok = EVP_EncryptUpdate(ctx.get(), reinterpret_cast<uint8_t*>(ct.data()), &n,
                           reinterpret_cast<const uint8_t*>(plaintext.data()), static_cast<int>(plaintext.size()));
  int fin = 0;
  // The additional-data call also stores its length in n, so with no plaintext n may be, say, 3
  // for "ad1", and the offset must be 0 instead. The tag can be read only after the final call.
  ok = ok && EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<uint8_t*>(ct.data()) + (plaintext.empty() ? 0 : n), &fin) &&
       EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, tag.data());
  if (!ok) return {"", Error::New("cipher: GCM seal failed")};
  h.set_tag(tag);
  std::string hb = h.SerializeAsString();
  std::string out;
  // The 0x00 marker announces the two-byte prefix. The second byte is the header length: 34 with a
  // 12-byte IV and a 16-byte tag.
  out.push_back('\0');
  out.push_back(static_cast<char>(hb.size()));
  return {out + hb + ct, Error()};
}

Result<std::string> DecryptCbc(std::string_view key, std::string_view env) {
  if (!Cipher(key.size(), false)) return {"", KeySizeError(key.size())};
  if (env.size() < 16)
    return {"", Error::New("Encrypted text is text too short: " + std::to_string(env.size()) + ". Expected minimum 16.")};
  size_t hl = static_cast<uint8_t>(env[0]);
  if (1 + hl > env.size()) return {"", Error::New("Invalid encryption header")};
  auto [h, err] = DecodeHeader(env.substr(1, hl));
  if (err) return {"", err};
  // A header without a version is accepted as CBC, in line with the choice AesDecrypt makes.
  if (h.has_version() && h.version() != kAesCBC) return {"", Error::New("Trying to decrypt data with invalid mode.")};
  if (h.iv().size() != 16) return {"", Error::New("Invalid IV data.")};
  std::string_view rest = env.substr(1 + hl);
  // An empty remainder passes this test and is then refused by Pkcs7Unpad.
  if (rest.size() % 16 != 0) return {"", Error::New("Invalid block bytes to unpad.")};
  auto [pt, cerr] = CbcRun(false, key, h.iv(), rest);
  if (cerr) return {"", cerr};
  return Pkcs7Unpad(pt, 16);
}

Result<std::string> DecryptGcm(std::string_view key, std::string_view env, const std::vector<std::string>& ad) {
  const EVP_CIPHER* c = Cipher(key.size(), true);
  if (!c) return {"", KeySizeError(key.size())};
  if (env.size() < 16)
    return {"", Error::New("Encrypted text is text too short: " + std::to_string(env.size()) + ". Expected minimum 16.")};
  auto [hb, herr] = HeaderBytes(env);
  if (herr) return {"", herr};
  auto [h, err] = DecodeHeader(hb);
  if (err) return {"", err};
  // Unlike CBC, GCM must be named explicitly in the header.
  if (!h.has_version() || h.version() != kAesGCM) return {"", Error::New("Trying to decrypt data with invalid mode.")};
  if (h.iv().size() != 12) return {"", Error::New("Invalid IV data.")};
  if (!h.has_tag() || h.tag().size() != 16) return {"", Error::New("Invalid Tag data.")};
  // hb is a view into env, so the pointer difference gives the header's offset for both prefix
  // forms. A 34-byte header puts the ciphertext at 36 with the marker and at 35 without it.
  std::string_view ct = env.substr(static_cast<size_t>(hb.data() - env.data()) + hb.size());
  Ctx ctx(EVP_CIPHER_CTX_new());
  std::string pt(ct.size(), '\0');
  int n = 0;
  bool ok = EVP_DecryptInit_ex(ctx.get(), c, nullptr, nullptr, nullptr) &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const uint8_t*>(key.data()),
                               reinterpret_cast<const uint8_t*>(h.iv().data()));
  if (ok && !ad.empty() && !ad[0].empty())
    ok = EVP_DecryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const uint8_t*>(ad[0].data()),
                           static_cast<int>(ad[0].size()));
  if (ok && !ct.empty())
    ok = EVP_DecryptUpdate(ctx.get(), reinterpret_cast<uint8_t*>(pt.data()), &n,
                           reinterpret_cast<const uint8_t*>(ct.data()), static_cast<int>(ct.size()));
  std::string tag = h.tag();
  // The expected tag has to be in place before the final call, which is where it is compared.
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data());
  int fin = 0;
  // The decrypted bytes are returned only once this call has verified the tag; a wrong key,
  // altered ciphertext or different additional data all end in the same error.
  if (!ok || EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<uint8_t*>(pt.data()) + (ct.empty() ? 0 : n), &fin) != 1)
    return {"", Error::New("cipher: message authentication failed")};
  return {pt, Error()};
}

}  // namespace

namespace {

// Being constexpr, the table is ready before kRegistered's initialiser runs, although it stands
// further down.
constexpr goflag::FlagDef kCertFlags[] = {
    {"self_signed_cert_validity_duration_days", goflag::FlagType::kInt, "365",
     "Duration in days for which certificate is valid for."},
    {"ca_cert_validity_duration_days", goflag::FlagType::kInt, "3650",
     "Duration in days for which certificate is valid for."},
    {"self_signed_cert_rsa_keypair_bit_size", goflag::FlagType::kInt, "2048", "Size of RSA key to generate."},
};

}  // namespace

void RegisterCertFlags() { goflag::RegisterFlagTable(kCertFlags); }

// Appends p bytes of value p, with p between 1 and blockSize. For blocks of 16, 5 bytes gain 11
// bytes of 0x0b, and 16 bytes gain a whole block of 0x10, so there is always a count to read back.
Result<std::string> Pkcs7Pad(std::string_view data, int blockSize) {
  if (blockSize < 1) return {"", Error::New("Invalid block size.")};
  if (data.empty()) return {"", Error::New("Invalid block bytes to pad.")};
  int p = blockSize - static_cast<int>(data.size() % blockSize);
  std::string out(data);
  out.append(p, static_cast<char>(p));
  return {out, Error()};
}

Result<std::string> Pkcs7Unpad(std::string_view data, int blockSize) {
  if (blockSize < 1) return {"", Error::New("Invalid block size.")};
  Error bad = Error::New("Invalid block bytes to unpad.");
  if (data.empty() || data.size() % blockSize != 0) return {"", bad};
  size_t v = static_cast<uint8_t>(data.back());
  // The count is limited by the data length, not by blockSize: 48 bytes ending in 32 bytes of
  // value 32 unpad to 16.
  if (v == 0 || v > data.size()) return {"", bad};
  for (size_t k = data.size() - v; k < data.size(); ++k)
    if (static_cast<uint8_t>(data[k]) != v) return {"", bad};
  return {std::string(data.substr(0, data.size() - v)), Error()};
}

Result<std::string> AesEncrypt(std::string_view key, std::string_view plaintext, int mode,
                               const std::vector<std::string>& ad) {
  if (mode == kAesCBC) {
    // Any entry at all is refused, even an empty string, because CBC has no place to authenticate
    // it.
    if (!ad.empty()) return {"", Error::New("Additional data not supported in CBC mode.")};
    return EncryptCbc(key, plaintext);
  }
  if (mode == kAesGCM) return EncryptGcm(key, plaintext, ad);
  return {"", Error::New("Invalid encryption mode.")};
}

// Parses the header to choose the mode, then hands over the whole envelope; the chosen function
// parses it again and makes its own checks.
Result<std::string> AesDecrypt(std::string_view key, std::string_view env, const std::vector<std::string>& ad) {
  if (env.empty()) return {"", Error::New("Trying to decrypt empty string")};
  auto [h, err] = FetchEncryptionHeader(env);
  if (err) return {"", err};
  if (h.has_version() && h.version() == kAesGCM) return DecryptGcm(key, env, ad);
  if (!ad.empty()) return {"", Error::New("Additional data not supported in CBC mode.")};
  return DecryptCbc(key, env);
}

Result<EncryptHeader> FetchEncryptionHeader(std::string_view env) {
  auto [hb, err] = HeaderBytes(env);
  if (err) return {EncryptHeader(), err};
  auto [h, derr] = DecodeHeader(hb);
  if (derr) return {EncryptHeader(), derr};
  // Stops versions above the known modes here, before AesDecrypt could send them down the CBC
  // path.
  if (h.has_version() && h.version() > kAesGCM) return {EncryptHeader(), Error::New("Unsupported encrypt version")};
  return {h, Error()};
}

std::string Base64UrlEncode(std::string_view data) {
  return record::Base64Encode(data, {.alphabet = record::Base64Alphabet::kUrlSafe});
}

Result<std::string> AesCbcEncryptAndEncode(std::string_view key, std::string_view text) {
  auto [env, err] = AesEncrypt(key, text, kAesCBC);
  if (err) return {"", err};
  return {Base64UrlEncode(env), Error()};
}

std::string HexEncode(std::string_view data) {
  static const char* d = "0123456789abcdef";
  std::string out;
  // Iterating as unsigned char keeps both table indexes within 0 to 15; 0xfb gives d[15] and
  // d[11], "fb".
  for (unsigned char c : data) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// Returns the 16 raw digest bytes; pass them through HexEncode for text.
std::string Md5(std::string_view data) {
  unsigned char md[16];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), md, &n, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<char*>(md), n);
}

Result<std::string> GetMd5HashForFile(const std::string& path, const std::function<bool()>& stop) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {"", Error::New("open " + path + ": " + std::strerror(errno))};
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr);
  char buf[65536];
  size_t n;
  // Reads in pieces so that memory use does not grow with the file. stop is asked after each piece
  // has been hashed, hence never for an empty file.
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    EVP_DigestUpdate(ctx.get(), buf, n);
    if (stop && stop()) {
      std::fclose(f);
      return {"", Error::New("cancelled")};
    }
  }
  // fread returns 0 both at end of file and on error, so the stream's error flag decides, and it
  // must be read before fclose.
  bool bad = std::ferror(f);
  std::fclose(f);
  if (bad) return {"", Error::New("read " + path + ": input/output error")};
  unsigned char md[16];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), md, &len);
  return {HexEncode(std::string_view(reinterpret_cast<char*>(md), len)), Error()};
}

// Passing an empty function or nullptr restores the OpenSSL source.
void SetRandomSourceForTest(std::function<Error(uint8_t* p, size_t n)> src) { RandomSource() = std::move(src); }

}  // namespace util::utils
