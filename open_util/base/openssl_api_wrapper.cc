/*
 * Binds the wrapped functions to an OpenSSL build named by a flag, or leaves the table empty so
 * that calls reach the linked library. Each singleton's constructor hands its own path to the
 * base, which loads and binds, and then initialises the library; the FIPS one goes on to enable
 * FIPS mode. Failure to load, bind or enable ends the process, so callers never get a half-working
 * wrapper.
 */
#include "open_util/base/openssl_api_wrapper.h"

#include <dlfcn.h>
#include <gflags/gflags.h>
#include <glog/logging.h>
#include <openssl/err.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <cstdio>

DEFINE_string(libssl_path, "",
              "If non empty, use the libssl.so specified by this flag. This is the latest "
              "openssl with fips mode support.");
DEFINE_string(libssl_non_fips_path, "",
              "If non empty, use the libssl.so specified by this flag. This is the latest "
              "openssl without fips mode support.");
DEFINE_bool(libssl_fast_locking, true,
            "If set, disables an unnecessary fips self-test locking that affects normal "
            "runtime performance.");

namespace tarvex {
namespace {

// The library binds its own symbols first, so its calls stay inside the
// loaded build. Sanitizer runtimes refuse RTLD_DEEPBIND.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kDlopenFlags = RTLD_LAZY;
#else
constexpr int kDlopenFlags = RTLD_LAZY | RTLD_DEEPBIND;
#endif

}  // namespace

OpenSSLApiWrapperBase::OpenSSLApiWrapperBase(const std::string& libssl_path) {
  if (libssl_path.empty()) {
    LOG(WARNING) << "libssl_path was not set. Using default binary linkage.";
    return;
  }
  LOG(INFO) << "OpenSSLApiWrapperBase: Loading functions from library: " << libssl_path;
  libssl_handle_ = dlopen(libssl_path.c_str(), kDlopenFlags);
  CHECK(libssl_handle_) << "Failed to load libssl library at '" << libssl_path << "'\n"
                        << dlerror();
  // Drops any stale error text, so that a message read after a failed lookup belongs to that
  // lookup.
  dlerror();
#define TARVEX_OPENSSL_LOOKUP(ret, name, params, args, sym)                                 \
  functions_[k_##name] = dlsym(libssl_handle_, #sym);                                       \
  if (functions_[k_##name] == nullptr) {                                                    \
    const char* err = dlerror();                                                            \
    LOG(FATAL) << "Check failed: " #sym "_ Failed to load function " #sym " from "          \
               << libssl_path << "\n"                                                       \
               << (err ? err : "");                                                         \
  }
  // One dlsym per row of the list, all done now, so an absent symbol is found at startup and not
  // at the first call that needs it.
  TARVEX_OPENSSL_API(TARVEX_OPENSSL_LOOKUP)
#undef TARVEX_OPENSSL_LOOKUP
}

OpenSSLApiWrapperBase::~OpenSSLApiWrapperBase() {
  if (libssl_handle_) dlclose(libssl_handle_);
}

int OpenSSLApiWrapperBase::FIPS_mode_set(int on) const {
  // These names resolve to the wrapper methods, so the provider is loaded into the opened library.
  // Switching off skips the load.
  if (on && OSSL_PROVIDER_load(nullptr, "fips") == nullptr) return 0;
  return EVP_default_properties_enable_fips(nullptr, on);
}

void OpenSSLApiWrapperBase::OpenSSLInitBase() {
  // The library keeps itself thread-safe; it takes no locking callbacks.
  SSL_load_error_strings();
  SSL_library_init();
  OPENSSL_add_all_algorithms_noconf();
  // The wrapper discards this argument and asks for the library's default configuration.
  OPENSSL_config(nullptr);
  RAND_load_file("/dev/urandom", 1024);
}

OpenSSLApiWrapper::OpenSSLApiWrapper() : OpenSSLApiWrapperBase(FLAGS_libssl_non_fips_path) {
  if (FLAGS_libssl_non_fips_path.empty()) return;
  CHECK(has_library_handle());
  OpenSSLInitBase();
}

FIPSOpenSSLApiWrapper::FIPSOpenSSLApiWrapper() : OpenSSLApiWrapperBase(FLAGS_libssl_path) {
  // Without a path the linked library serves the calls and FIPS mode is not switched on.
  if (FLAGS_libssl_path.empty()) return;
  CHECK(has_library_handle());
  OpenSSLInitBase();
  if (FIPS_mode_set(1)) {
    LOG(INFO) << "FIPS mode enabled.";
    return;
  }
  // Takes the oldest queued error of this thread, from the same library that failed.
  const unsigned long code = ERR_get_error();
  char text[4096] = {};
  ERR_error_string_n(code, text, sizeof(text));
  char hex[32];
  snprintf(hex, sizeof(hex), "%lx", code);
  LOG(FATAL) << "Failed to set FIPS mode." << " error " << hex << " error msg " << text
             << ". Please ensure that OpenSSL library being loaded is fips"
             << " compatible. Loaded lib:" << FLAGS_libssl_path;
}

OpenSSLApiWrapper* OpenSSLApiWrapper::Singleton() {
  // Never deleted, so the library stays loaded and usable while other static objects are destroyed
  // at exit.
  static OpenSSLApiWrapper* const instance = new OpenSSLApiWrapper();
  return instance;
}

FIPSOpenSSLApiWrapper* FIPSOpenSSLApiWrapper::Singleton() {
  static FIPSOpenSSLApiWrapper* const instance = new FIPSOpenSSLApiWrapper();
  return instance;
}

}  // namespace tarvex
