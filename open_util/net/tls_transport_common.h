// Shared pieces of our own TLS 1.3 sockets and transports (OpenSSL 3):
// the node's credentials and peer verification built from a trust chain,
// and the per-driver pools of one-thread event loops on which the sockets
// do their non-blocking SSL_* work.
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <gflags/gflags.h>

#include "open_util/base/random.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/spin_lock.h"
#include "open_util/net/tls_identity.h"

DECLARE_string(fizz_transport_thread_count_policy);
DECLARE_int32(fizz_transport_thread_count_num_cores_multiplier);
DECLARE_bool(fizz_socket_tcp_quickack_after_read);
DECLARE_bool(fizz_allow_inplace_decryption);

namespace tarvex::net {

using ::tarvex::thread::CallbackMuter;
using ::tarvex::thread::EventDriver;
using ::tarvex::thread::SpinLock;

struct X509StoreFree {
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct EvpPkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct SslCtxFree {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
using X509StorePtr = std::unique_ptr<X509_STORE, X509StoreFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, EvpPkeyFree>;
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;

// One key with its certificate chain, leaf first.
struct SelfCert {
  EvpPkeyPtr key;
  std::vector<X509Ptr> chain;
};

// Checks peers against the roots of a trust chain.
class CertificateVerifier {
 public:
  explicit CertificateVerifier(X509StorePtr store) : store_(std::move(store)) {}
  X509_STORE* store() const { return store_.get(); }

 private:
  X509StorePtr store_;
};

// A pool of one-thread event drivers; each socket lives on one of them.
class TlsThreadPool {
 public:
  explicit TlsThreadPool(int num_loops);
  ~TlsThreadPool();
  int size() const { return static_cast<int>(loops_.size()); }
  EventDriver* PickRandom();

 private:
  std::vector<std::unique_ptr<EventDriver>> loops_;
  SpinLock rng_lock_;
  ACMRandom rng_;
};

// One pool per EventDriver that owns TLS sockets, made on first use.
class TlsThreadPoolRegistry {
 public:
  static TlsThreadPoolRegistry* Singleton();
  // An event loop of the driver's pool; valid while the driver lives.
  static EventDriver* PickRandomEventBase(const EventDriver* driver);
  // Destroys the pools of drivers that no longer exist.
  static void ClearUnused();
  // Number of loops of the driver's pool, 0 when it has none.
  int PoolSize(const EventDriver* driver);

 private:
  SpinLock lock_;
  std::unordered_map<const EventDriver*, std::unique_ptr<TlsThreadPool>> pools_;
};

class TlsTransportCommon {
 public:
  // One entry per key/certificate pair of the chain, in order; a pair that
  // does not parse stops the process.
  static std::vector<SelfCert> ConstructCertForSelf(
      const std::shared_ptr<const CertificateTrustChain>& chain);
  // Every certificate of the PEM text, or null (with a log line) when none.
  static X509StorePtr ConstructX509CertStore(const std::string& pem);
  // Null when the chain's roots hold no certificate.
  static std::shared_ptr<CertificateVerifier> ConstructVerifierForRootTrust(
      const std::shared_ptr<const CertificateTrustChain>& chain);

  // TLS 1.3 only, group P-256, the chain's first pair as own certificate.
  // The client checks that the server certificate names 'server_name'; the
  // server requires a client certificate. Without a verifier every
  // handshake fails.
  static SslCtxPtr MakeClientContext(const std::shared_ptr<const CertificateTrustChain>& chain,
                                     const std::string& server_name);
  static SslCtxPtr MakeServerContext(const std::shared_ptr<const CertificateTrustChain>& chain);

  // Queues 'fn' on the loop behind everything queued before; nothing runs
  // once the muter is muted.
  static void RunCallbackInEventBase(std::function<void()> fn, EventDriver* loop,
                                     const CallbackMuter& muter, bool allow_inline = false);

  // The last OpenSSL error of this thread as text, and clears the queue.
  static std::string LastSslError();
};

}  // namespace tarvex::net
