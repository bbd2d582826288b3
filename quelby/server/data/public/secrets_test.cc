#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quelby/server/data/public/certificates.rec.h"
#include "quelby/server/data/public/cluster.rec.h"
#include "quelby/server/data/public/directory.rec.h"
#include "quelby/server/data/public/kms.rec.h"
#include "quelby/server/data/public/remote_clusters.rec.h"
#include "quelby/server/data/public/users.rec.h"
#include "quelby/server/data/public/vaults.rec.h"
#include "util/record/json.h"
#include "util/record/text.h"

namespace quelby::server::data::public_ {
namespace {

// What a log line may show of a body: the record's masked JSON, its %v and
// %+v text forms and the body masked by member name. Also the record written
// in full, which must keep every secret (nothing is lost on the wire).
template <class T>
std::vector<std::string> Shown(std::string_view body, std::string* full, std::string* err) {
  T v;
  if (!record::FromJson(body, &v, err)) return {};
  *full = record::ToJsonString(v);
  return {record::ToJsonString(v, {.mask_secrets = true}), record::FormatV(v, false), record::FormatV(v, true),
          record::MaskJsonSecrets(body)};
}

struct Case {
  const char* what;
  std::vector<std::string> (*shown)(std::string_view body, std::string* full, std::string* err);
  const char* body;  // every secret value holds "SeKrit"
  int secrets;       // how many
};

TEST(RecordSecretsTest, NoSecretIsShown) {
  const Case cases[] = {
      {"password change", Shown<User>,
       R"({"username":"admin","password":"SeKrit1","currentPassword":"SeKrit2","s3AccessKeyId":"AKIA",)"
       R"("s3SecretKey":"SeKrit3"})",
       3},
      {"one-time password", Shown<VerifyOtpCodeParams>, R"({"otpCode":"SeKrit","otpType":"Totp"})", 1},
      {"new S3 key", Shown<NewS3SecretAccessKey>, R"({"newKey":"SeKrit"})", 1},
      {"cluster settings", Shown<Cluster>,
       R"({"upgradePkgPollingAuthKey":"SeKrit1","activeMonitoringAuthKey":"SeKrit2",)"
       R"("amqpTargetConfig":{"serverIp":"10.0.0.1","username":"u","password":"SeKrit3"}})",
       3},
      {"Linux password", Shown<UpdateLinuxPasswordReqParams>,
       R"({"linuxUsername":"support","linuxPassword":"SeKrit1","linuxCurrentPassword":"SeKrit2"})", 2},
      {"support user token", Shown<LinuxSupportUserBashShellAccessResult>, R"({"supportUserToken":"SeKrit"})", 1},
      {"domain join", Shown<CreateActiveDirectoryEntryParams>,
       R"({"domainName":"corp.example","userName":"svc","password":"SeKrit"})", 1},
      {"LDAP bind", Shown<UpdateLdapBindCredentialsForAd>, R"({"userName":"svc","password":"SeKrit"})", 1},
      {"LDAP provider", Shown<LdapProviderResponse>, R"({"name":"l","userPassword":"SeKrit","id":1})", 1},
      {"key servers", Shown<KmsConfiguration>,
       R"({"cryptsoftKms":{"clientKey":"SeKrit1"},"awsKms":{"accessKeyId":"AKIA","secretAccessKey":"SeKrit2"},)"
       R"("azureKms":{"customerKeyVault":{"azureCredentials":{"clientId":"c","clientSecretKey":"SeKrit3"}}}})",
       3},
      {"key server update", Shown<KmsUpdateRequestParameters>,
       R"({"cryptsoftKms":{"clientKey":"SeKrit1"},"awsKms":{"secretAccessKey":"SeKrit2"}})", 2},
      {"web server key", Shown<SslCertificateConfig>, R"({"certificate":"CERT","privateKey":"SeKrit"})", 1},
      {"certificate hosts", Shown<DeployCertParameters>,
       R"({"hostsInfoList":[{"serverName":"h","userName":"root","password":"SeKrit"}]})", 1},
      {"external target", Shown<Vault>,
       R"({"clientPrivateKey":"SeKrit1","config":{"amazon":{"accessKeyId":"AKIA","secretAccessKey":"SeKrit2",)"
       R"("credentialBlob":"SeKrit3","c2sAccessPortal":{"clientCertificatePassword":"SeKrit4"}},)"
       R"("azure":{"storageAccessKey":"SeKrit5"},"google":{"clientPrivateKey":"SeKrit6"},)"
       R"("qstar":{"username":"u","password":"SeKrit7"},"nas":{"password":"SeKrit8"},"oracle":{"secretAccessKey":"SeKrit9"}}})",
       9},
      {"remote cluster registration", Shown<RegisterRemoteCluster>,
       R"({"password":"SeKrit1","encryptionKey":"SeKrit2","remoteAccessCredentials":{"password":"SeKrit3",)"
       R"("privateKey":"SeKrit4","otpCode":"SeKrit5"}})",
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string full, err;
    std::vector<std::string> shown = c.shown(c.body, &full, &err);
    ASSERT_FALSE(shown.empty()) << err;
    for (const std::string& s : shown) EXPECT_EQ(s.find("SeKrit"), std::string::npos) << s;
    int kept = 0;
    for (size_t at = full.find("SeKrit"); at != std::string::npos; at = full.find("SeKrit", at + 1)) ++kept;
    EXPECT_EQ(kept, c.secrets) << full;
  }
}

}  // namespace
}  // namespace quelby::server::data::public_
