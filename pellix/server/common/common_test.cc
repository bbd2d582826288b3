/*
 * Checks the built-in key, the outcomes of PopulatePubKey, the sizing constants and the default
 * package size. InitCommon acts once per process and the flags are global, so tests run in one
 * process share both. The sizing test therefore puts back the ratio it changes.
 */
#include "pellix/server/common/common.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "pellix/server/common/product_key.h"
#include "pellix/server/tasks/tasks_flags.h"
#include "util/goflag/flag_table.h"
#include "util/hal/node_model_seam.h"

namespace pellix::server::common {
namespace {

constexpr int64_t GiB = int64_t{1} << 30;

TEST(PellixCommonTest, BuiltInKeyIsA3072BitRsaKeyAndEnablesTheTokenVersion) {
  // The size includes the leading newline checked next, which the PEM reader skips while it looks
  // for the BEGIN line.
  EXPECT_EQ(std::string(kProductPublicKeyPem).size(), 626u);
  EXPECT_EQ(kProductPublicKeyPem[0], '\n');
  InitCommon();
  ASSERT_NE(ProductPublicKey(), nullptr);
  EXPECT_EQ(EVP_PKEY_base_id(ProductPublicKey().get()), EVP_PKEY_RSA);
  EXPECT_EQ(EVP_PKEY_get_bits(ProductPublicKey().get()), 3072);
  // Starts as null so that EVP_PKEY_get_bn_param allocates the number, which the test then has to
  // free.
  BIGNUM* e = nullptr;
  ASSERT_EQ(EVP_PKEY_get_bn_param(ProductPublicKey().get(), "e", &e), 1);
  EXPECT_EQ(BN_get_word(e), 65537u);
  BN_free(e);
  EXPECT_EQ(goflag::MustVar<int64_t>("external_support_token_version"), 2);
  EXPECT_TRUE(goflag::MustVar<bool>("enable_interface_group"));
  EXPECT_EQ(goflag::MustVar<int64_t>("removal_progress_rollup_interval_secs"), 300);
}

TEST(PellixCommonTest, PopulatePubKeyOnOtherData) {
  struct Case {
    const char* what;
    std::string pem;
    bool err;
  };
  const std::string body(kProductPublicKeyPem);
  std::string damaged = body;
  // Swaps eight base64 characters for eight others, so the PEM block still decodes and the failure
  // comes from d2i_PUBKEY.
  damaged.replace(damaged.find("MII") + 3, 8, "AAAAAAAA");
  std::string certType = body;
  // The first replacement changes the BEGIN line, so the same search then finds the END line. Both
  // labels must agree, or the reader would find no block and the label check would go untested.
  certType.replace(certType.find("PUBLIC KEY"), 10, "CERTIFICATE");
  certType.replace(certType.find("PUBLIC KEY"), 10, "CERTIFICATE");
  const Case cases[] = {
      {"no PEM block", "just text\n", false},
      {"empty", "", false},
      {"another block type", certType, false},
      {"damaged public key", damaged, true},
  };
  for (const Case& c : cases) {
    auto [key, err] = PopulatePubKey(c.pem);
    EXPECT_EQ(key, nullptr) << c.what;
    EXPECT_EQ(bool(err), c.err) << c.what << ": " << err.Message();
  }
}

// The EC key parses without trouble, so this reaches the algorithm check that follows d2i_PUBKEY.
TEST(PellixCommonTest, PopulatePubKeyRefusesAKeyOfAnotherAlgorithm) {
  EVP_PKEY* ec = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  ASSERT_NE(ec, nullptr);
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, ec);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  // BIO_get_mem_data points into the BIO's own buffer, so the text is copied out before BIO_free.
  auto [key, err] = PopulatePubKey(std::string(data, n));
  EXPECT_EQ(key, nullptr);
  EXPECT_TRUE(err);
  BIO_free(bio);
  EVP_PKEY_free(ec);
}

// The expected values need a ratio of 21 when InitCommon first runs in the process.
TEST(PellixCommonTest, SizingConstants) {
  InitCommon();
  const SizingConstants& c = Common().sizing;
  EXPECT_EQ(c.KVmHddTierMaxSizeBytes, 16800 * GiB);
  EXPECT_EQ(c.KVmTotalStorageMaxSizeBytes, 17600 * GiB);
  EXPECT_EQ(c.KVmDataTierCapacity16TB, 16 * 1024 * GiB);
  EXPECT_EQ(c.KVmHddDiskMinSizeBytesVE, 100 * GiB);
  EXPECT_FLOAT_EQ(c.KVmSsdTier2MemDifferential, 20.833334f);
  EXPECT_FLOAT_EQ(c.KVmSsdTierGb2NumCpuDifferential, 93.75f);
  EXPECT_EQ(c.K8TBDataTierVMProvision.MinVCPU, 4);
  EXPECT_EQ(c.K8TBDataTierVMProvision.MinMemBytes, 30 * GiB);
  EXPECT_EQ(c.K16TBDataTierVMProvision.MinVCPU, 8);
  EXPECT_EQ(c.K16TBDataTierVMProvision.MinMemBytes, 60 * GiB);
  // The ratio is taken at start-up: a later value does not change them.
  ASSERT_TRUE(goflag::CommandLine().Set("max_hdd_ssd_ratio_ve", "10"));
  // Returns at once, so the stored maximum stays at 16800 GiB, while a direct call with 10 gives
  // 10 * 800 = 8000 GiB.
  InitCommon();
  EXPECT_EQ(Common().sizing.KVmHddTierMaxSizeBytes, 16800 * GiB);
  EXPECT_EQ(ComputeSizingConstants(10).KVmHddTierMaxSizeBytes, 8000 * GiB);
  // Writes the ratio back through the flag's variable for tests that run later in the process.
  goflag::MustVar<int64_t>("max_hdd_ssd_ratio_ve") = 21;
}

// 2.1 * 2^30 is 2254857830.4, and the expected value is that product without its fraction.
TEST(PellixCommonTest, DefaultPackageSizeIsTruncated) {
  pellix::server::tasks::InitTasks();
  EXPECT_EQ(pellix::server::tasks::kDefaultPackageSizeBytes(), 2254857830);
}

}  // namespace
}  // namespace pellix::server::common
