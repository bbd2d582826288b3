/*
 * Turns PEM credentials into OpenSSL contexts for mutual TLS 1.3 and keeps the pools of event
 * loops that sockets run on. MakeClientContext and MakeServerContext share ApplyCommon, which
 * loads the own key pair through ConstructCertForSelf and the roots through
 * ConstructVerifierForRootTrust; the client side then adds the name check. Bad own credentials
 * stop the process, while missing roots surface as failed handshakes. Apart from that,
 * PickRandomEventBase sweeps the pools of gone drivers, finds or creates the given driver's pool
 * under the registry lock, and picks a loop in it.
 */
#include "open_util/net/tls_transport_common.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <list>
#include <unordered_set>

#include <glog/logging.h>

#include "open_util/base/machine_info.h"
#include "open_util/thread/module.h"

// The code tests for "numcores" alone, so another value, known or not, acts like equal. It takes
// effect when a pool is made; existing pools keep their size.
DEFINE_string(fizz_transport_thread_count_policy, "numcores",
              "Policy that decides the number of threads to use for fizz transport. Possible "
              "values are {equal,numcores}. equal means equal to the number of event driver "
              "threads.");
DEFINE_int32(fizz_transport_thread_count_num_cores_multiplier, 1,
             "Multiplier to use when using the numcores policy above.");
DEFINE_bool(fizz_socket_tcp_quickack_after_read, false,
            "Enable the setting of TCPQUICK after every fizz read callback.");
DEFINE_bool(fizz_allow_inplace_decryption, true, "Allow in-place decryption by fizz.");

REGISTER_MODULE_INITIALIZER(fizz_socket, {
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
});

namespace tarvex::net {

using ::tarvex::thread::EventDriverRegistry;
using ::tarvex::thread::ScopedSpinLocker;

namespace {

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// The BIO reads the string in place without a copy, so text must outlive the returned pointer.
BioPtr MemBio(const std::string& text) {
  return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// Fails every peer: a side without roots must not complete a handshake.
int RefuseAll(int, X509_STORE_CTX* ctx) {
  X509_STORE_CTX_set_error(ctx, X509_V_ERR_CERT_UNTRUSTED);
  return 0;
}

void ApplyCommon(SSL_CTX* ctx, const std::shared_ptr<const CertificateTrustChain>& chain) {
  SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
  SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
  // One group, so the key share of the first flight always fits.
  CHECK_EQ(SSL_CTX_set1_groups_list(ctx, "P-256"), 1);
  // For non-blocking writes: SSL_write may return after part of the data, and a retry may pass the
  // same bytes from another address, which would otherwise fail as a bad write retry.
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
  // Fewer reads: OpenSSL takes what the socket holds, not one record at a time.
  SSL_CTX_set_read_ahead(ctx, 1);
  if (chain) {
    // Parses every pair though only the first is used, so a broken later pair still stops the
    // process.
    std::vector<SelfCert> self = TlsTransportCommon::ConstructCertForSelf(chain);
    if (!self.empty()) {
      SelfCert& cert = self.front();
      CHECK_EQ(SSL_CTX_use_certificate(ctx, cert.chain.front().get()), 1);
      for (size_t i = 1; i < cert.chain.size(); ++i) {
        CHECK_EQ(SSL_CTX_add1_chain_cert(ctx, cert.chain[i].get()), 1);
      }
      CHECK_EQ(SSL_CTX_use_PrivateKey(ctx, cert.key.get()), 1)
          << "Error loading certs: " << TlsTransportCommon::LastSslError();
    }
  }
  std::shared_ptr<CertificateVerifier> verifier =
      TlsTransportCommon::ConstructVerifierForRootTrust(chain);
  // The second flag matters on the server, where it turns a client that sends no certificate into
  // a failed handshake; a client ignores it.
  const int mode = SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
  if (verifier) {
    // set1 adds a reference, which keeps the store alive once verifier is gone at the end of this
    // function.
    SSL_CTX_set1_cert_store(ctx, verifier->store());
    SSL_CTX_set_verify(ctx, mode, nullptr);
  } else {
    SSL_CTX_set_verify(ctx, mode, RefuseAll);
  }
}

}  // namespace

//----------------------------------------------------------------------------

TlsThreadPool::TlsThreadPool(int num_loops) : rng_(ACMRandom::HostnamePidTimeSeed()) {
  // PickRandom takes a remainder by the number of loops, so an empty pool would divide by zero.
  CHECK_GT(num_loops, 0);
  for (int i = 0; i < num_loops; ++i) {
    loops_.push_back(std::make_unique<EventDriver>(1, "tls_loop_" + std::to_string(i)));
  }
}

TlsThreadPool::~TlsThreadPool() {
  for (auto& loop : loops_) loop->Shutdown();
  loops_.clear();
}

EventDriver* TlsThreadPool::PickRandom() {
  // The lock is for rng_, whose state changes with each draw; loops_ stays fixed after
  // construction. With 4 loops, r = 10 gives loop 2.
  ScopedSpinLocker sl(&rng_lock_);
  const uint32_t r = static_cast<uint32_t>(rng_.Next());
  return loops_[r % loops_.size()].get();
}

TlsThreadPoolRegistry* TlsThreadPoolRegistry::Singleton() {
  static TlsThreadPoolRegistry* registry = new TlsThreadPoolRegistry();
  return registry;
}

EventDriver* TlsThreadPoolRegistry::PickRandomEventBase(const EventDriver* driver) {
  CHECK(driver);
  // Comes before the lock below, since ClearUnused takes the same one.
  ClearUnused();
  TlsThreadPoolRegistry* reg = Singleton();
  TlsThreadPool* pool = nullptr;
  {
    ScopedSpinLocker sl(&reg->lock_);
    const int driver_threads = driver->MaxConcurrency().first;
    int n = driver_threads;
    if (n == 0) {
      LOG(INFO) << "Trying to fetch a folly ThreadPool when the original "
                << "event driver doesn't have any threads.";
      n = 1;
    }
    if (FLAGS_fizz_transport_thread_count_policy == "numcores" &&
        FLAGS_fizz_transport_thread_count_num_cores_multiplier > 0) {
      // Caps the count and does not raise it: with 8 cores and multiplier 1, 12 driver threads
      // give 8 loops and 3 give 3; with multiplier 2, 12 stay 12.
      n = std::min(n, MachineInfo::NumCPUCores() *
                          FLAGS_fizz_transport_thread_count_num_cores_multiplier);
    }
    n = std::max(n, 1);
    auto it = reg->pools_.find(driver);
    if (it == reg->pools_.end()) {
      LOG(INFO) << "Creating a folly threadpool with " << n
                << " threads. The companion event driver has " << driver_threads << "threads.";
      it = reg->pools_.emplace(driver, std::make_unique<TlsThreadPool>(n)).first;
    }
    // Used after the lock is released: the pool stays in the map as long as the registry of
    // drivers still lists this one, so the driver must outlive the call.
    pool = it->second.get();
  }
  return pool->PickRandom();
}

void TlsThreadPoolRegistry::ClearUnused() {
  TlsThreadPoolRegistry* reg = Singleton();
  ScopedSpinLocker sl(&reg->lock_);
  if (reg->pools_.empty()) return;
  std::unordered_set<const EventDriver*> live;
  EventDriverRegistry::Singleton()->Visit([&live](const EventDriver* ed) { live.insert(ed); });
  for (auto it = reg->pools_.begin(); it != reg->pools_.end();) {
    if (live.count(it->first)) {
      ++it;
      continue;
    }
    LOG(INFO) << "Deleting an evb tpool because the companion event driver is no longer active.";
    // Destroying a pool shuts its loops down, too much work under a spin lock. The callback's copy
    // of the pointer outlives this iteration and drops the pool once sl lets go; release() leaves
    // null in the map, so erase destroys nothing here.
    std::shared_ptr<TlsThreadPool> pool(it->second.release());
    sl.RegisterReleaseOrDestructionCallback([pool]() mutable { pool.reset(); });
    it = reg->pools_.erase(it);
  }
}

int TlsThreadPoolRegistry::PoolSize(const EventDriver* driver) {
  ScopedSpinLocker sl(&lock_);
  auto it = pools_.find(driver);
  return it == pools_.end() ? 0 : it->second->size();
}

//----------------------------------------------------------------------------

std::string TlsTransportCommon::LastSslError() {
  std::string out;
  unsigned long e;
  while ((e = ERR_get_error()) != 0) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof(buf));
    if (!out.empty()) out += "; ";
    out += buf;
  }
  return out;
}

std::vector<SelfCert> TlsTransportCommon::ConstructCertForSelf(
    const std::shared_ptr<const CertificateTrustChain>& chain) {
  std::vector<SelfCert> out;
  if (!chain) return out;
  for (const auto& pair : chain->pem_key_cert_pairs) {
    SelfCert cert;
    BioPtr key_bio = MemBio(pair.private_key);
    cert.key.reset(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
    BioPtr cert_bio = MemBio(pair.cert_chain);
    while (X509* x = PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr)) {
      cert.chain.emplace_back(x);
    }
    // The read that ends the loop leaves an error at the end of the text; a later SSL_get_error on
    // this thread would take it for its own.
    ERR_clear_error();
    if (!cert.key || cert.chain.empty()) {
      LOG(FATAL) << "Error loading certs: "
                 << (!cert.key ? "no private key could be read" : "no certificate could be read");
    }
    // Compares the key with the first certificate only, so the PEM text must list the leaf first.
    if (X509_check_private_key(cert.chain.front().get(), cert.key.get()) != 1) {
      LOG(FATAL) << "Error loading certs: key does not match the certificate";
    }
    out.push_back(std::move(cert));
  }
  return out;
}

X509StorePtr TlsTransportCommon::ConstructX509CertStore(const std::string& pem) {
  X509StorePtr store(X509_STORE_new());
  BioPtr bio = MemBio(pem);
  std::vector<X509Ptr> certs;
  while (X509* x = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    certs.emplace_back(x);
    X509_STORE_add_cert(store.get(), x);
  }
  ERR_clear_error();
  if (certs.empty()) {
    LOG(INFO) << "Could not load certs.";
    return nullptr;
  }
  return store;
}

std::shared_ptr<CertificateVerifier> TlsTransportCommon::ConstructVerifierForRootTrust(
    const std::shared_ptr<const CertificateTrustChain>& chain) {
  if (!chain) return nullptr;
  X509StorePtr store = ConstructX509CertStore(chain->pem_root_certs);
  if (!store) return nullptr;
  return std::make_shared<CertificateVerifier>(std::move(store));
}

SslCtxPtr TlsTransportCommon::MakeClientContext(const std::shared_ptr<const CertificateTrustChain>& chain,
                                                const std::string& server_name) {
  SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
  CHECK(ctx) << LastSslError();
  ApplyCommon(ctx.get(), chain);
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx.get());
  // With this flag f*.a.test does not match foo.a.test, while *.a.test still does.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  CHECK_EQ(X509_VERIFY_PARAM_set1_host(param, server_name.c_str(), server_name.size()), 1);
  return ctx;
}

SslCtxPtr TlsTransportCommon::MakeServerContext(const std::shared_ptr<const CertificateTrustChain>& chain) {
  SslCtxPtr ctx(SSL_CTX_new(TLS_server_method()));
  CHECK(ctx) << LastSslError();
  ApplyCommon(ctx.get(), chain);
  return ctx;
}

void TlsTransportCommon::RunCallbackInEventBase(std::function<void()> fn, EventDriver* loop,
                                                const CallbackMuter& muter, bool allow_inline) {
  // Wrap changes fn in place, so it has to come before fn is moved to the loop.
  muter.Wrap(&fn);
  if (allow_inline) {
    // May run fn at once, ahead of work already queued.
    loop->ExecuteOrAdd(std::move(fn));
  } else {
    loop->Add(std::move(fn));
  }
}

}  // namespace tarvex::net
