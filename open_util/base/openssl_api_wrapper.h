// The one door to the cryptographic library. Methods carry the library's
// classic names; a library opened by path must export the current names that
// each of them maps to.
#pragma once

#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED
#endif

#include <gflags/gflags_declare.h>
#include <openssl/cmac.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/md5.h>
#include <openssl/params.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rc4.h>
#include <openssl/sha.h>

#include <cstddef>
#include <string>

#include "open_util/base/basictypes.h"

// The classic names below are macros over their successors in the library's
// headers; here they name wrapper methods instead.
#undef EVP_CIPHER_block_size
#undef EVP_CIPHER_iv_length
#undef EVP_CIPHER_key_length
#undef EVP_CIPHER_CTX_init
#undef EVP_CIPHER_CTX_cleanup
#undef SSLeay_version
#undef SSLeay
#undef SSL_load_error_strings
#undef SSL_library_init
#undef OPENSSL_add_all_algorithms_noconf
#undef OPENSSL_config
#undef HMAC_CTX_init
#undef HMAC_CTX_cleanup

// Names the library for FIPSOpenSSLApiWrapper. It is read when that class's Singleton() first
// runs, so it must be set before then; a later change does not reload anything.
DECLARE_string(libssl_path);
// The counterpart for OpenSSLApiWrapper, read on that class's first Singleton() call. The two
// paths are independent: either may be empty while the other names a library.
DECLARE_string(libssl_non_fips_path);
DECLARE_bool(libssl_fast_locking);

namespace tarvex {

// X(result, method, parameters, arguments, library symbol)
#define TARVEX_OPENSSL_API(X)                                                                  \
  X(const EVP_CIPHER*, EVP_aes_128_cbc, (), (), EVP_aes_128_cbc)                               \
  X(const EVP_CIPHER*, EVP_aes_256_cbc, (), (), EVP_aes_256_cbc)                               \
  X(const EVP_MD*, EVP_md5, (), (), EVP_md5)                                                   \
  X(const EVP_MD*, EVP_sha256, (), (), EVP_sha256)                                             \
  X(const EVP_CIPHER*, EVP_aes_128_ccm, (), (), EVP_aes_128_ccm)                               \
  X(const EVP_CIPHER*, EVP_aes_128_gcm, (), (), EVP_aes_128_gcm)                               \
  X(const EVP_CIPHER*, EVP_aes_256_gcm, (), (), EVP_aes_256_gcm)                               \
  X(EVP_CIPHER*, EVP_CIPHER_fetch, (OSSL_LIB_CTX * libctx, const char* name, const char* props), \
    (libctx, name, props), EVP_CIPHER_fetch)                                                   \
  X(int, EVP_CIPHER_block_size, (const EVP_CIPHER* c), (c), EVP_CIPHER_get_block_size)         \
  X(EVP_CIPHER_CTX*, EVP_CIPHER_CTX_new, (), (), EVP_CIPHER_CTX_new)                           \
  X(void, EVP_CIPHER_CTX_free, (EVP_CIPHER_CTX * c), (c), EVP_CIPHER_CTX_free)                 \
  X(int, EVP_CIPHER_CTX_cleanup, (EVP_CIPHER_CTX * c), (c), EVP_CIPHER_CTX_reset)              \
  X(int, EVP_CIPHER_CTX_init, (EVP_CIPHER_CTX * c), (c), EVP_CIPHER_CTX_reset)                 \
  X(int, EVP_CIPHER_iv_length, (const EVP_CIPHER* c), (c), EVP_CIPHER_get_iv_length)           \
  X(int, EVP_CIPHER_key_length, (const EVP_CIPHER* c), (c), EVP_CIPHER_get_key_length)         \
  X(int, EVP_CipherFinal_ex, (EVP_CIPHER_CTX * ctx, unsigned char* out, int* outl),            \
    (ctx, out, outl), EVP_CipherFinal_ex)                                                      \
  X(int, EVP_CipherInit_ex,                                                                    \
    (EVP_CIPHER_CTX * ctx, const EVP_CIPHER* cipher, ENGINE* impl, const unsigned char* key,   \
     const unsigned char* iv, int enc),                                                        \
    (ctx, cipher, impl, key, iv, enc), EVP_CipherInit_ex)                                      \
  X(int, EVP_CipherUpdate,                                                                     \
    (EVP_CIPHER_CTX * ctx, unsigned char* out, int* outl, const unsigned char* in, int inl),   \
    (ctx, out, outl, in, inl), EVP_CipherUpdate)                                               \
  X(int, EVP_DecryptFinal_ex, (EVP_CIPHER_CTX * ctx, unsigned char* out, int* outl),           \
    (ctx, out, outl), EVP_DecryptFinal_ex)                                                     \
  X(int, EVP_DecryptInit_ex,                                                                   \
    (EVP_CIPHER_CTX * ctx, const EVP_CIPHER* cipher, ENGINE* impl, const unsigned char* key,   \
     const unsigned char* iv),                                                                 \
    (ctx, cipher, impl, key, iv), EVP_DecryptInit_ex)                                          \
  X(int, EVP_DecryptUpdate,                                                                    \
    (EVP_CIPHER_CTX * ctx, unsigned char* out, int* outl, const unsigned char* in, int inl),   \
    (ctx, out, outl, in, inl), EVP_DecryptUpdate)                                              \
  X(int, EVP_EncryptFinal_ex, (EVP_CIPHER_CTX * ctx, unsigned char* out, int* outl),           \
    (ctx, out, outl), EVP_EncryptFinal_ex)                                                     \
  X(int, EVP_EncryptInit_ex,                                                                   \
    (EVP_CIPHER_CTX * ctx, const EVP_CIPHER* cipher, ENGINE* impl, const unsigned char* key,   \
     const unsigned char* iv),                                                                 \
    (ctx, cipher, impl, key, iv), EVP_EncryptInit_ex)                                          \
  X(int, EVP_EncryptUpdate,                                                                    \
    (EVP_CIPHER_CTX * ctx, unsigned char* out, int* outl, const unsigned char* in, int inl),   \
    (ctx, out, outl, in, inl), EVP_EncryptUpdate)                                              \
  X(int, EVP_CIPHER_CTX_ctrl, (EVP_CIPHER_CTX * ctx, int type, int arg, void* ptr),            \
    (ctx, type, arg, ptr), EVP_CIPHER_CTX_ctrl)                                                \
  X(int, EVP_CIPHER_CTX_set_params, (EVP_CIPHER_CTX * ctx, const OSSL_PARAM params[]),         \
    (ctx, params), EVP_CIPHER_CTX_set_params)                                                  \
  X(int, EVP_CIPHER_CTX_get_params, (EVP_CIPHER_CTX * ctx, OSSL_PARAM params[]), (ctx, params), \
    EVP_CIPHER_CTX_get_params)                                                                 \
  X(int, SHA1_Init, (SHA_CTX * c), (c), SHA1_Init)                                             \
  X(int, SHA1_Update, (SHA_CTX * c, const void* data, size_t len), (c, data, len), SHA1_Update) \
  X(int, SHA1_Final, (unsigned char* md, SHA_CTX* c), (md, c), SHA1_Final)                     \
  X(int, SHA256_Init, (SHA256_CTX * c), (c), SHA256_Init)                                      \
  X(int, SHA256_Update, (SHA256_CTX * c, const void* data, size_t len), (c, data, len),        \
    SHA256_Update)                                                                             \
  X(int, SHA256_Final, (unsigned char* md, SHA256_CTX* c), (md, c), SHA256_Final)              \
  X(int, MD5_Init, (MD5_CTX * c), (c), MD5_Init)                                               \
  X(int, MD5_Update, (MD5_CTX * c, const void* data, size_t len), (c, data, len), MD5_Update)  \
  X(int, MD5_Final, (unsigned char* md, MD5_CTX* c), (md, c), MD5_Final)                       \
  X(CMAC_CTX*, CMAC_CTX_new, (), (), CMAC_CTX_new)                                             \
  X(int, CMAC_Init,                                                                            \
    (CMAC_CTX * ctx, const void* key, size_t keylen, const EVP_CIPHER* cipher, ENGINE* impl),  \
    (ctx, key, keylen, cipher, impl), CMAC_Init)                                               \
  X(int, CMAC_Update, (CMAC_CTX * ctx, const void* data, size_t len), (ctx, data, len),        \
    CMAC_Update)                                                                               \
  X(int, CMAC_Final, (CMAC_CTX * ctx, unsigned char* out, size_t* poutlen),                    \
    (ctx, out, poutlen), CMAC_Final)                                                           \
  X(void, CMAC_CTX_cleanup, (CMAC_CTX * ctx), (ctx), CMAC_CTX_cleanup)                         \
  X(void, CMAC_CTX_free, (CMAC_CTX * ctx), (ctx), CMAC_CTX_free)                               \
  X(HMAC_CTX*, HMAC_CTX_new, (), (), HMAC_CTX_new)                                             \
  X(int, HMAC_CTX_init, (HMAC_CTX * ctx), (ctx), HMAC_CTX_reset)                               \
  X(int, HMAC_Init_ex,                                                                         \
    (HMAC_CTX * ctx, const void* key, int len, const EVP_MD* md, ENGINE* impl),                \
    (ctx, key, len, md, impl), HMAC_Init_ex)                                                   \
  X(int, HMAC_Update, (HMAC_CTX * ctx, const unsigned char* data, size_t len),                 \
    (ctx, data, len), HMAC_Update)                                                             \
  X(int, HMAC_Final, (HMAC_CTX * ctx, unsigned char* md, unsigned int* len), (ctx, md, len),   \
    HMAC_Final)                                                                                \
  X(int, HMAC_CTX_cleanup, (HMAC_CTX * ctx), (ctx), HMAC_CTX_reset)                            \
  X(void, HMAC_CTX_free, (HMAC_CTX * ctx), (ctx), HMAC_CTX_free)                               \
  X(int, RAND_bytes, (unsigned char* buf, int num), (buf, num), RAND_bytes)                    \
  X(const char*, SSLeay_version, (), (OPENSSL_VERSION), OpenSSL_version)                       \
  X(unsigned long, SSLeay, (), (), OpenSSL_version_num)                                        \
  X(int, SSL_load_error_strings, (), (OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr),              \
    OPENSSL_init_crypto)                                                                       \
  X(int, SSL_library_init, (),                                                                 \
    (OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr),                    \
    OPENSSL_init_crypto)                                                                       \
  X(int, OPENSSL_add_all_algorithms_noconf, (),                                                \
    (OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr),                    \
    OPENSSL_init_crypto)                                                                       \
  X(int, OPENSSL_config, (const char* config_name), (OPENSSL_INIT_LOAD_CONFIG, nullptr),       \
    OPENSSL_init_crypto)                                                                       \
  X(OSSL_PROVIDER*, OSSL_PROVIDER_load, (OSSL_LIB_CTX * libctx, const char* name),             \
    (libctx, name), OSSL_PROVIDER_load)                                                        \
  X(int, EVP_default_properties_enable_fips, (OSSL_LIB_CTX * libctx, int enable),              \
    (libctx, enable), EVP_default_properties_enable_fips)                                      \
  X(int, EVP_default_properties_is_fips_enabled, (OSSL_LIB_CTX * libctx), (libctx),            \
    EVP_default_properties_is_fips_enabled)                                                    \
  X(unsigned long, ERR_get_error, (), (), ERR_get_error)                                       \
  X(void, ERR_error_string_n, (unsigned long e, char* buf, size_t len), (e, buf, len),         \
    ERR_error_string_n)                                                                        \
  X(void, RC4_set_key, (RC4_KEY * key, int len, const unsigned char* data), (key, len, data),  \
    RC4_set_key)                                                                               \
  X(void, RC4, (RC4_KEY * key, size_t len, const unsigned char* in, unsigned char* out),       \
    (key, len, in, out), RC4)

// Calls OpenSSL through a table of function pointers. TARVEX_OPENSSL_API is the single source for
// it: its rows expand into the slot numbers, the methods, and the lookups in the constructor, so a
// function added as a row gets all three. The table is filled during construction and only read
// afterwards, so calls need no lock for it. Objects such as contexts and ciphers belong to the
// library that made them; use and free them through the same wrapper.
class OpenSSLApiWrapperBase {
 public:
  virtual ~OpenSSLApiWrapperBase();

  // Each method calls the library opened by path when there is one, else
  // the linked one. Inline: some are called for every message.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#define TARVEX_OPENSSL_DEFINE(ret, name, params, args, sym)   \
  __attribute__((always_inline)) ret name params const {      \
    if (void* fn = functions_[k_##name]) {                  \
      return reinterpret_cast<decltype(&::sym)>(fn) args;   \
    }                                                       \
    return ::sym args;                                      \
  }
  // For EVP_CIPHER_block_size this yields a method that reads its slot, casts it to the type of
  // EVP_CIPHER_get_block_size and passes c on. The type comes from the headers compiled against,
  // so the opened library must be binary compatible with them. The leading :: in the fallback
  // matters: in the method EVP_md5, a plain EVP_md5 would name the method itself and recurse.
  // Arguments may also be fixed by the row, as in SSLeay_version, which takes none and passes
  // OPENSSL_VERSION. The init and cleanup methods of cipher and HMAC contexts both reset, so
  // contexts must come from the matching _new and still need _free.
  TARVEX_OPENSSL_API(TARVEX_OPENSSL_DEFINE)
#undef TARVEX_OPENSSL_DEFINE
#pragma GCC diagnostic pop


  // Switches the library into FIPS mode: loads its FIPS provider and makes
  // FIPS the default property. Non-zero on success.
  int FIPS_mode_set(int on) const;

  // False means calls go to the linked library. It cannot mean a failed load, because the
  // constructor ends the process when a given path does not open. The derived constructors check
  // it before they initialise the library.
  bool has_library_handle() const { return libssl_handle_ != nullptr; }

 protected:
  // Opens and binds the library at `libssl_path`; empty means the linked one.
  explicit OpenSSLApiWrapperBase(const std::string& libssl_path);

  // Library initialisation: error strings, algorithms, configuration.
  void OpenSSLInitBase();

 private:
#define TARVEX_OPENSSL_INDEX(ret, name, params, args, sym) k_##name,
  // Each row contributes its name and a comma, so EVP_aes_128_cbc is 0, EVP_aes_256_cbc is 1, and
  // kNumFunctions ends up as the number of rows, which sizes the table. Slots are keyed by method
  // and not by library symbol: EVP_CIPHER_CTX_init and EVP_CIPHER_CTX_cleanup have separate slots
  // that both hold the address of EVP_CIPHER_CTX_reset. Rows can be reordered freely, since
  // lookups and calls use the names, but a method name may appear only once.
  enum FunctionIndex { TARVEX_OPENSSL_API(TARVEX_OPENSSL_INDEX) kNumFunctions };
#undef TARVEX_OPENSSL_INDEX

  // Owned here: obtained from dlopen in the constructor and closed in the destructor. The
  // addresses in functions_ point into this library, so they are good only while the handle is
  // open. It starts as null because the constructor returns early for an empty path, and the
  // destructor then has nothing to close.
  void* libssl_handle_ = nullptr;
  // Looked-up functions, all null when no library was opened.
  void* functions_[kNumFunctions] = {};

  // A copy would share the handle and close it a second time, and the library could be unloaded
  // while the other object still held addresses into it.
  DISALLOW_COPY_AND_ASSIGN(OpenSSLApiWrapperBase);
};

// The build without FIPS mode (flag libssl_non_fips_path).
class OpenSSLApiWrapper : public OpenSSLApiWrapperBase {
 public:
  // The first call builds the instance, which includes loading and initialising the library;
  // threads that arrive meanwhile wait until it is complete. Later calls return the same pointer,
  // which callers must not delete. The result is not null even when the flag is empty: the object
  // then forwards to the linked library.
  static OpenSSLApiWrapper* Singleton();

 private:
  // Private, so that Singleton() is the only way to get an instance and the library is set up
  // once. With a path it opens the library, binds the functions and runs OpenSSLInitBase; without
  // one it does none of this and leaves initialisation to the linked library.
  OpenSSLApiWrapper();
};

// The FIPS-capable build (flag libssl_path), switched into FIPS mode.
class FIPSOpenSSLApiWrapper : public OpenSSLApiWrapperBase {
 public:
  // Separate from the instance of OpenSSLApiWrapper, with its own handle and table, so a process
  // can use a FIPS and a non-FIPS build side by side. That separation depends on the flags naming
  // different libraries: opening the same file twice gives the same loaded copy, and FIPS mode,
  // being a setting of the library and not of the wrapper, would then apply to both.
  static FIPSOpenSSLApiWrapper* Singleton();

 private:
  // The order is fixed: bind the functions, initialise, then enable FIPS mode. Enabling calls
  // through the bound table, and the configuration is loaded first because the FIPS provider
  // normally takes its settings from there. If enabling fails the process ends with the library's
  // error text, so an instance that was given a path has had FIPS mode enabled. With an empty path
  // the constructor returns before that step, so callers that require FIPS must make sure the flag
  // is set.
  FIPSOpenSSLApiWrapper();
};

}  // namespace tarvex
