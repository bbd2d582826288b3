/*
 * Tests the credentials, the contexts and the loop pools without sockets. Handshake drives a
 * client and a server SSL object in one thread over a memory BIO pair, so the accept and refuse
 * cases need no network. The fixture issues its certificates once per suite and hands them to
 * tests as trust chains by name; when issuing fails, its tests are skipped with the reason. The
 * pool tests share the process-wide registry, so they keep track of which drivers are alive while
 * they count loops.
 */
#include "open_util/net/tls_transport_common.h"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include "open_util/base/machine_info.h"
#include "open_util/net/testing/tls_test_certs.h"

DECLARE_string(grpc_net_server_default_cn);

namespace tarvex::net {
namespace {

using Chain = CertificateTrustChain;
using tarvex::testing::TestCertificates;
using testing::MakeChain;

// Runs a handshake between two SSL objects joined by a memory BIO pair.
// Returns whether both ends completed it.
bool Handshake(SSL_CTX* client_ctx, SSL_CTX* server_ctx) {
  SSL* client = SSL_new(client_ctx);
  SSL* server = SSL_new(server_ctx);
  BIO *a = nullptr, *b = nullptr;
  CHECK_EQ(BIO_new_bio_pair(&a, 0, &b, 0), 1);
  // Each SSL object takes over the one reference to its BIO, given as both read and write side, so
  // SSL_free also frees it.
  SSL_set_bio(client, a, a);
  SSL_set_bio(server, b, b);
  SSL_set_connect_state(client);
  SSL_set_accept_state(server);
  bool client_done = false, server_done = false, failed = false;
  // A TLS 1.3 handshake with client authentication takes a few flights; a
  // bound keeps a stuck exchange from spinning.
  for (int round = 0; round < 20 && !failed && !(client_done && server_done); ++round) {
    // A good exchange takes two rounds when the flights fit the buffers: the client's hello and
    // the server's flight in the first, the client's certificate and Finished in the second, after
    // which both ends have returned 1.
    for (SSL* s : {client, server}) {
      bool& done = s == client ? client_done : server_done;
      // Returns 1 again once done, so a finished end gets back to the read below in later rounds.
      const int rc = SSL_do_handshake(s);
      if (rc == 1) {
        done = true;
        // The server's verdict on the client certificate reaches the client
        // with its first read in TLS 1.3.
        char byte;
        // Nobody sends application data, so WANT_READ is the good outcome here; an alert from the
        // other end shows up as another error.
        const int r = SSL_read(s, &byte, 1);
        if (r <= 0 && SSL_get_error(s, r) != SSL_ERROR_WANT_READ) failed = true;
      } else {
        const int err = SSL_get_error(s, rc);
        if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) failed = true;
      }
    }
  }
  // SSL_get_error looks at the thread's error queue, so leftovers of a refused handshake would
  // spoil the next one.
  ERR_clear_error();
  SSL_free(client);
  SSL_free(server);
  return !failed && client_done && server_done;
}

class TlsTransportCommonTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string cn = FLAGS_grpc_net_server_default_cn;
    // Besides the key, wrong_name, other_server and expired each differ from server in one field,
    // and other_client from client likewise, so a refusal has a single cause.
    certs_ = testing::IssueCertificates({{"server", cn, "ca", 2},
                                         {"client", "client.test", "ca", 2},
                                         {"wrong_name", "wrong.name.test", "ca", 2},
                                         {"other_server", cn, "other_ca", 2},
                                         {"other_client", "client.test", "other_ca", 2},
                                         {"expired", cn, "ca", -1}},
                                        pairs_, &why_)
                 .release();
  }
  static void TearDownTestSuite() {
    delete certs_;
    certs_ = nullptr;
  }
  void SetUp() override {
    if (!certs_) GTEST_SKIP() << why_;
  }
  static std::shared_ptr<Chain> ChainOf(const std::string& name, const std::string& roots = "ca") {
    return MakeChain(certs_->CaPem(roots), &(*pairs_)[name]);
  }

  static TestCertificates* certs_;
  static std::string why_;
  static std::map<std::string, TestCertificates::Pair>* pairs_;
};
TestCertificates* TlsTransportCommonTest::certs_ = nullptr;
std::string TlsTransportCommonTest::why_;
std::map<std::string, TestCertificates::Pair>* TlsTransportCommonTest::pairs_ =
    new std::map<std::string, TestCertificates::Pair>();

TEST_F(TlsTransportCommonTest, CertStoreHoldsEveryCertificateOrNone) {
  const std::string two = certs_->CaPem("ca") + certs_->CaPem("other_ca");
  X509StorePtr store = TlsTransportCommon::ConstructX509CertStore(two);
  ASSERT_TRUE(store);
  STACK_OF(X509_OBJECT)* objs = X509_STORE_get0_objects(store.get());
  EXPECT_EQ(sk_X509_OBJECT_num(objs), 2);
  EXPECT_FALSE(TlsTransportCommon::ConstructX509CertStore("no certificate here"));
  EXPECT_FALSE(TlsTransportCommon::ConstructX509CertStore(""));
  // The null store must come through as a null verifier, on which ApplyCommon refuses every peer.
  EXPECT_FALSE(TlsTransportCommon::ConstructVerifierForRootTrust(MakeChain("", nullptr)));
}

TEST_F(TlsTransportCommonTest, SelfCertsFollowTheChainOrder) {
  auto chain = ChainOf("server");
  grpc::SslServerCredentialsOptions::PemKeyCertPair second;
  second.private_key = (*pairs_)["client"].key_pem;
  second.cert_chain = (*pairs_)["client"].cert_pem;
  // The contexts use the first pair, so order matters; the name in self[1] shows that the added
  // pair came out second.
  chain->pem_key_cert_pairs.push_back(second);
  std::vector<SelfCert> self = TlsTransportCommon::ConstructCertForSelf(chain);
  ASSERT_EQ(self.size(), 2u);
  char cn[256];
  X509_NAME_get_text_by_NID(X509_get_subject_name(self[1].chain.front().get()), NID_commonName,
                            cn, sizeof(cn));
  EXPECT_EQ(std::string(cn), "client.test");
}

TEST_F(TlsTransportCommonTest, UnreadableOwnKeyStopsTheProcess) {
  auto chain = ChainOf("server");
  chain->pem_key_cert_pairs[0].private_key = "garbage";
  // Runs in a child process, so the test goes on after the abort. Here the key does not parse;
  // below it parses but belongs to another certificate, which the match check catches.
  EXPECT_DEATH(TlsTransportCommon::ConstructCertForSelf(chain), "Error loading certs: ");
  chain = ChainOf("server");
  chain->pem_key_cert_pairs[0].private_key = (*pairs_)["client"].key_pem;
  EXPECT_DEATH(TlsTransportCommon::ConstructCertForSelf(chain), "Error loading certs: ");
}

TEST_F(TlsTransportCommonTest, HandshakeAcceptsOnlyTrustedNamedTls13Peers) {
  const std::string cn = FLAGS_grpc_net_server_default_cn;
  struct Case {
    const char* what;
    std::shared_ptr<Chain> client, server;
    std::string expected_name;
    bool tls12_client;
    bool ok;
  };
  // Each later row spoils one thing in the first, so a refusal can be put down to it.
  const std::vector<Case> cases = {
      {"trusted pair", ChainOf("client"), ChainOf("server"), cn, false, true},
      {"server without the expected name", ChainOf("client"), ChainOf("wrong_name"), cn, false,
       false},
      {"server of another CA", ChainOf("client"), ChainOf("other_server"), cn, false, false},
      {"expired server", ChainOf("client"), ChainOf("expired"), cn, false, false},
      {"client of another CA", ChainOf("other_client"), ChainOf("server"), cn, false, false},
      {"client without a certificate", MakeChain(certs_->CaPem("ca"), nullptr),
       ChainOf("server"), cn, false, false},
      {"client offering only TLS 1.2", ChainOf("client"), ChainOf("server"), cn, true, false},
      {"client without roots", MakeChain("", &(*pairs_)["client"]), ChainOf("server"), cn, false,
       false},
      {"server without roots", ChainOf("client"), MakeChain("", &(*pairs_)["server"]), cn, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SslCtxPtr client = TlsTransportCommon::MakeClientContext(c.client, c.expected_name);
    // Changes the client after its context was pinned to 1.3; the server's minimum of 1.3 has to
    // refuse it.
    if (c.tls12_client) {
      SSL_CTX_set_min_proto_version(client.get(), TLS1_2_VERSION);
      SSL_CTX_set_max_proto_version(client.get(), TLS1_2_VERSION);
    }
    SslCtxPtr server = TlsTransportCommon::MakeServerContext(c.server);
    EXPECT_EQ(Handshake(client.get(), server.get()), c.ok);
  }
}

// The member initializers take the flag values at construction and the destructor puts them back,
// also when an ASSERT leaves the test early.
class FlagSaver {
 public:
  ~FlagSaver() {
    FLAGS_fizz_transport_thread_count_policy = policy_;
    FLAGS_fizz_transport_thread_count_num_cores_multiplier = multiplier_;
  }

 private:
  std::string policy_ = FLAGS_fizz_transport_thread_count_policy;
  int32_t multiplier_ = FLAGS_fizz_transport_thread_count_num_cores_multiplier;
};

TEST(TlsThreadPoolRegistryTest, PoolSizeFollowsThePolicy) {
  FlagSaver saver;
  const int cores = MachineInfo::NumCPUCores();
  struct Case {
    const char* policy;
    int multiplier;
    int driver_threads;
    int expected;
  };
  // On 2 cores the first row gives min(3, 2) = 2 and the second min(3, 6) = 3. Multiplier 0 and an
  // unknown policy leave the driver's count, and a driver without threads still gets one loop.
  const Case cases[] = {
      {"numcores", 1, 3, std::min(3, cores)},
      {"numcores", 3, 3, std::min(3, 3 * cores)},
      {"numcores", 0, 3, 3},
      {"equal", 1, 3, 3},
      {"anything", 1, 2, 2},
      {"numcores", 1, 0, 1},
  };
  auto* reg = TlsThreadPoolRegistry::Singleton();
  // Pools are keyed by driver address: every driver stays alive until the
  // end, so none takes over the address of an earlier one.
  std::vector<std::unique_ptr<thread::EventDriver>> drivers;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.policy) + " x" + std::to_string(c.multiplier));
    FLAGS_fizz_transport_thread_count_policy = c.policy;
    FLAGS_fizz_transport_thread_count_num_cores_multiplier = c.multiplier;
    drivers.push_back(std::make_unique<thread::EventDriver>(c.driver_threads, "tls_pool_test"));
    const EventDriver* driver = drivers.back().get();
    ASSERT_TRUE(TlsThreadPoolRegistry::PickRandomEventBase(driver));
    EXPECT_EQ(reg->PoolSize(driver), c.expected);
    // The pool is kept as it is, whatever the flags say later.
    FLAGS_fizz_transport_thread_count_policy = "equal";
    // Rebuilt under these flags, the first row on 2 cores would come out as 3 instead of 2, so
    // this shows that the old pool is returned.
    FLAGS_fizz_transport_thread_count_num_cores_multiplier = 0;
    TlsThreadPoolRegistry::PickRandomEventBase(driver);
    EXPECT_EQ(reg->PoolSize(driver), c.expected);
  }
  // Made before drivers is cleared, so it cannot sit at the address of one of them.
  thread::EventDriver other(1, "tls_pool_test_other");
  std::vector<const EventDriver*> gone;
  for (auto& d : drivers) gone.push_back(d.get());
  drivers.clear();
  // The next request, for any driver, removes the pools of the gone ones.
  TlsThreadPoolRegistry::PickRandomEventBase(&other);
  EXPECT_EQ(reg->PoolSize(&other), 1);
  for (const EventDriver* d : gone) EXPECT_EQ(reg->PoolSize(d), 0);
}

TEST(TlsThreadPoolRegistryTest, LoopRunsPostedWorkInOrderAndMutedWorkNever) {
  // Two driver threads, yet order holds: the work goes to one loop of the pool, and that has one
  // thread.
  thread::EventDriver driver(2, "tls_post_test");
  EventDriver* loop = TlsThreadPoolRegistry::PickRandomEventBase(&driver);
  CallbackMuter muter, muted;
  // Muted before anything is posted, so 9, 19, 29, 39 and 49 must not turn up.
  muted.MuteCallbacks();
  std::mutex mu;
  std::condition_variable cv;
  std::vector<int> seen;
  for (int i = 0; i < 50; ++i) {
    TlsTransportCommon::RunCallbackInEventBase(
        [&, i] {
          std::lock_guard<std::mutex> l(mu);
          seen.push_back(i);
          cv.notify_all();
        },
        loop, i % 10 == 9 ? muted : muter);
  }
  // Posted last to the same loop, so once -1 is seen the earlier items have run or been dropped.
  TlsTransportCommon::RunCallbackInEventBase(
      [&] {
        std::lock_guard<std::mutex> l(mu);
        seen.push_back(-1);
        cv.notify_all();
      },
      loop, muter);
  std::unique_lock<std::mutex> l(mu);
  ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return !seen.empty() && seen.back() == -1; }));
  std::vector<int> expected;
  for (int i = 0; i < 50; ++i)
    if (i % 10 != 9) expected.push_back(i);
  expected.push_back(-1);
  EXPECT_EQ(seen, expected);
  muter.MuteCallbacks();
}

}  // namespace
}  // namespace tarvex::net
