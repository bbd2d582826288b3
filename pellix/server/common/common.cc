/*
 * Sets up process-wide sizing limits and command-line settings, and reads RSA public keys from PEM
 * text through OpenSSL. InitCommon fills the single CommonState from the current disk ratio and
 * registers the flag tables; until it has run, Common() shows zeros. ProductPublicKey keeps the
 * result of one PopulatePubKey call on the built-in text, and InitCommon uses that result to
 * decide whether the token version flag exists.
 */
#include "pellix/server/common/common.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>

#include "glog/glog.h"
#include "pellix/server/common/product_key.h"
#include "util/goflag/flag_table.h"
#include "util/hal/node_model_seam.h"
#include "util/utils/version_util.h"

namespace pellix::server::common {

namespace {

using goflag::FlagDef;
using goflag::FlagType;
using util::utils::KGiBUnit;
using util::utils::KTiBUnit;

// Kept apart from kCommonFlags because InitCommon registers it on a condition.
constexpr FlagDef kTokenVersionFlag[] = {
    {"external_support_token_version", FlagType::kInt64, "2", "Specify the external support token version number"},
};
constexpr FlagDef kCommonFlags[] = {
    {"enable_interface_group", FlagType::kBool, "true", "If set interface group data migration will happen."},
    {"pellix_enable_multi_subnet", FlagType::kBool, "true", "If to allow multi subnet cluster support."},
    {"removal_progress_rollup_interval_secs", FlagType::kInt64, "300",
     "Rollup interval to fetch stats for service removal progress display."},
    {"disable_fru_removal_progress", FlagType::kBool, "false", "Disable displaying the FRU removal progress."},
};

// Allocated once and never deleted, so references handed out by Common() stay valid even while
// other statics are destroyed at exit.
CommonState& State() {
  static auto* s = new CommonState();
  return *s;
}

// Takes the oldest queued error and drops the rest, so that they cannot show up in a later failure
// on this thread. The fixed text covers a parse that failed without queueing an error.
std::string OpenSslError() {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "asn1: structure error";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

}  // namespace

// Only the HDD maximum and the total depend on ratio: with 21 they are 21 * 800 = 16800 GiB and
// 800 + 16800 = 17600 GiB.
SizingConstants ComputeSizingConstants(int64_t ratio) {
  SizingConstants c;
  c.KVmSsdTierMinSizeBytes = 50 * KGiBUnit;
  c.KVmHddTierMinSizeBytes = 50 * KGiBUnit;
  c.KVmSsdDiskMinSizeBytesVE = 50 * KGiBUnit;
  c.KVmHddDiskMinSizeBytesVE = 100 * KGiBUnit;
  c.KVmSsdTierMaxSizeBytes = 800 * KGiBUnit;
  c.KVmHddTierMaxSizeBytes = ratio * 800 * KGiBUnit;
  c.KVmTotalStorageMaxSizeBytes = 800 * KGiBUnit + ratio * 800 * KGiBUnit;
  c.KVmDataTierCapacity8TB = 8 * KTiBUnit;
  c.KVmDataTierCapacity16TB = 16 * KTiBUnit;
  c.KVmMinMemoryBytes = 15 * KGiBUnit;
  c.KVmMinMemoryBytesForMaxSsdTier = 51 * KGiBUnit;
  c.KVmMinMemoryBytesVE = 30 * KGiBUnit;
  c.KVmMinMemoryBytesCorvath = 8 * KGiBUnit;
  c.KVmSsdTierMinSizeBytesCorvath = 30 * KGiBUnit;
  c.KVmHddTierMinSizeBytesCorvath = 50 * KGiBUnit;
  c.KVmMinMemoryBytesTenantVE = 15 * KGiBUnit;
  c.KVmSsdTierMinSizeBytesTenantVE = 30 * KGiBUnit;
  c.KVmHddTierMinSizeBytesTenantVE = 50 * KGiBUnit;
  c.KVmMinCpus = 4;
  c.KVmMinCpusForMaxSsdTier = 12;
  // SSD bytes gained per byte of memory above the minimum: (800 - 50) / (51 - 15) = 750 / 36,
  // about 20.83. The GiB units cancel out.
  c.KVmSsdTier2MemDifferential = static_cast<float>(c.KVmSsdTierMaxSizeBytes - c.KVmSsdTierMinSizeBytes) /
                                 static_cast<float>(c.KVmMinMemoryBytesForMaxSsdTier - c.KVmMinMemoryBytes);
  // SSD GiB gained per extra CPU: 750 / (12 - 4) = 93.75. CPUs carry no byte unit, hence the
  // division by KGiBUnit.
  c.KVmSsdTierGb2NumCpuDifferential =
      static_cast<float>(c.KVmSsdTierMaxSizeBytes - c.KVmSsdTierMinSizeBytes) / static_cast<float>(KGiBUnit) /
      static_cast<float>(c.KVmMinCpusForMaxSsdTier - c.KVmMinCpus);
  // Reads KVmMinMemoryBytesVE, so it must come after that assignment.
  c.K8TBDataTierVMProvision = {4, c.KVmMinMemoryBytesVE};
  c.K16TBDataTierVMProvision = {8, 60 * KGiBUnit};
  return c;
}

std::pair<RsaPublicKey, util::errors::Error> PopulatePubKey(std::string_view pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* der = nullptr;
  long len = 0;
  bool found = bio != nullptr && PEM_read_bio(bio, &name, &header, &der, &len) == 1;
  BIO_free(bio);
  // A failed PEM search leaves entries in the error queue; they are dropped here so that
  // OpenSslError reports only what d2i_PUBKEY adds.
  ERR_clear_error();
  // The label must match exactly: a block labelled "RSA PUBLIC KEY" also ends as no key and no
  // error. The found test comes first because name is null when nothing was read.
  bool isPublic = found && std::strcmp(name, "PUBLIC KEY") == 0;
  OPENSSL_free(name);
  OPENSSL_free(header);
  if (!isPublic) {
    OPENSSL_free(der);
    glog::Error("Failed to decode PEM block containing public key.");
    return {nullptr, {}};
  }
  // d2i_PUBKEY advances the pointer it is given, so it gets a copy and der still holds the start
  // of the buffer for OPENSSL_free.
  const unsigned char* p = der;
  EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, len);
  OPENSSL_free(der);
  if (key == nullptr) {
    util::errors::Error err = util::errors::Error::New(OpenSslError());
    glog::Errorln("Parse public key error: ", err.Message());
    return {nullptr, err};
  }
  // Ownership passes to the shared pointer before the algorithm check, so the early return frees a
  // key that is not RSA.
  RsaPublicKey out(key, EVP_PKEY_free);
  if (EVP_PKEY_base_id(key) != EVP_PKEY_RSA) {
    return {nullptr, util::errors::Error::New("public key is not an RSA key")};
  }
  return {out, {}};
}

const CommonState& Common() { return State(); }

RsaPublicKey ProductPublicKey() {
  // The error is dropped, since callers only see whether a key is there. A failed read is kept too
  // and not tried again.
  static const RsaPublicKey key = PopulatePubKey(kProductPublicKeyPem).first;
  return key;
}

void InitCommon() {
  static bool done = false;
  if (done) return;
  done = true;
  CommonState& s = State();
  s.sizing = ComputeSizingConstants(util::hal::MaxHddSsdRatioVE());
  // The token version exists only beside a usable product key.
  if (ProductPublicKey()) goflag::RegisterFlagTable(kTokenVersionFlag);
  goflag::RegisterFlagTable(kCommonFlags);
}

}  // namespace pellix::server::common
