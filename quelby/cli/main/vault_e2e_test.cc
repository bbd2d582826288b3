// quelby_cli vault (external targets) against the stand-in service: the
// creation body per kind of target and the refusals that send nothing, the
// deployment tool's lines, listing, the read-modify-write of update, and
// the credential secrets kept out of output, history, audit and logs.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/cli_runner/cli_test.h"

namespace {

namespace fs = std::filesystem;
using cli_runner::CliRun;
using cli_runner::JsonOf;
using cli_runner::SameJson;
using cli_runner::SameText;
using fake_mgmt::RecordedRequest;
using fake_mgmt::Reply;
using nlohmann::json;

constexpr char kVaultsPath[] = "/quelbyservices/api/v1/public/vaults";
constexpr char kVaultPath[] = "/quelbyservices/api/v1/public/vaults/7";

// Secrets planted on command lines and in answers.
constexpr char kAwsSecret[] = "TARGET/SECRET+KEY";
constexpr char kAzureKey[] = "AzureKey-Planted-31";
constexpr char kPrivateKey[] = "-----BEGIN PRIVATE KEY-----planted-----END PRIVATE KEY-----";

class VaultTest : public cli_runner::CliTest {
 protected:
  // POST public/vaults answers the request with an id.
  void EchoCreate() {
    server().On("POST", kVaultsPath, [](const RecordedRequest& r) {
      json j = json::parse(r.body);
      j["id"] = 7;
      return Reply::Json(200, j.dump());
    });
  }
  std::string Logs() const {
    std::string all;
    for (const auto& e : fs::recursive_directory_iterator(dir() + "/logs"))
      if (e.is_regular_file()) all += cli_runner::ReadFile(e.path().string());
    return all;
  }
  std::string File(const std::string& name, const std::string& text) {
    std::string path = dir() + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
};

// ---- create ---------------------------------------------------------------------

// The command lines tarvex_aws_tool sends for an Amazon target, with its
// login flags.
TEST_F(VaultTest, DeploymentToolLines) {
  EchoCreate();
  const std::vector<std::string> head = {"vault", "create", "aws-access-key-id=AKIDTARGET",
                                         std::string("aws-secret-access-key=") + kAwsSecret, "aws-region=us-west-2",
                                         "bucket-name=target-bucket"};
  struct Case {
    std::vector<std::string> tail;
    std::string body;
  } cases[] = {
      {{"name=CloudTierTarget", "compression-enabled=true", "encryption-enabled=true", "usage-type=cloud-spill",
        "vault-type=Amazon", "tier-type=Amazon-S3-standard"},
       R"({"name":"CloudTierTarget","externalTargetType":"kAmazon",
           "config":{"bucketName":"target-bucket","amazon":{"accessKeyId":"AKIDTARGET",
             "secretAccessKey":"TARGET/SECRET+KEY","region":"us-west-2","tierType":"kAmazonS3Standard"}},
           "compressionPolicy":"kCompressionLow","encryptionPolicy":"kEncryptionStrong","usageType":"kCloudSpill",
           "desiredWalLocation":null,"kmsServerId":0})"},
      {{"name=DefaultCloudTarget", "compression-enabled=true", "encryption-enabled=true", "usage-type=archival",
        "vault-type=Amazon", "tier-type=Amazon-S3-standard", "forever-incremental-enabled=true", "dedup-enabled=true",
        "view-box-name=DefaultStorageDomain"},
       R"({"name":"DefaultCloudTarget","externalTargetType":"kAmazon",
           "config":{"bucketName":"target-bucket","amazon":{"accessKeyId":"AKIDTARGET",
             "secretAccessKey":"TARGET/SECRET+KEY","region":"us-west-2","tierType":"kAmazonS3Standard"}},
           "compressionPolicy":"kCompressionLow","encryptionPolicy":"kEncryptionStrong","usageType":"kArchival",
           "dedupEnabled":true,"desiredWalLocation":null,"kmsServerId":0,"isForeverIncrementalArchiveEnabled":true,
           "viewBoxName":"DefaultStorageDomain"})"},
      {{"name=CloudTierTarget", "compression-enabled=true", "encryption-enabled=true", "usage-type=cloud-spill",
        "vault-type=AWS-Gov-Cloud", "tier-type=Amazon-S3-Intelligent"},
       R"({"name":"CloudTierTarget","externalTargetType":"kS3Gov",
           "config":{"bucketName":"target-bucket","amazon":{"accessKeyId":"AKIDTARGET",
             "secretAccessKey":"TARGET/SECRET+KEY","region":"us-west-2","tierType":"kAmazonS3IntelligentTiering"}},
           "compressionPolicy":"kCompressionLow","encryptionPolicy":"kEncryptionStrong","usageType":"kCloudSpill",
           "desiredWalLocation":null,"kmsServerId":0})"},
  };
  int sent = 0;
  for (const Case& c : cases) {
    std::vector<std::string> words = head;
    words.insert(words.end(), c.tail.begin(), c.tail.end());
    SCOPED_TRACE(c.tail[0] + " " + c.tail[4]);
    CliRun r = Cli(words, {"--skip_force_password_change=true", "-v=3"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    ASSERT_EQ(Count("POST", kVaultsPath), ++sent);
    EXPECT_TRUE(SameJson(LastBody("POST", kVaultsPath), c.body));
    EXPECT_EQ(r.out.find(kAwsSecret), std::string::npos) << r.out;
  }
  // The text of the answer: no secret, the Amazon lines of the external type.
  CliRun text = Cli({"vault", "create", "name=t", "compression-enabled=false", "encryption-enabled=false",
                     "usage-type=Archival", "vault-type=amazon", "tier-type=Amazon-glacier",
                     "aws-access-key-id=AKIDTARGET", std::string("aws-secret-access-key=") + kAwsSecret,
                     "aws-region=us-east-1", "bucket-name=b1", "kms-server-id=4"});
  ASSERT_EQ(text.code, 0) << text.out;
  EXPECT_TRUE(SameText(text.out,
                       "VAULT ID                      : 7\n"
                       "VAULT NAME                    : t\n"
                       "VAULT TYPE                    : Amazon\n"
                       "AWS ACCESS KEY ID             : AKIDTARGET\n"
                       "AWS REGION                    : us-east-1\n"
                       "BUCKET NAME                   : b1\n"
                       "ENCRYPTION ENABLED            : false\n"
                       "KMS SERVER ID                 : 4\n"
                       "COMPRESSION                   : NO COMPRESSION\n"
                       "VAULT USAGE TYPE              : Archival\n"
                       "\n"));
  // The most verbose log holds the request with its secret masked; history
  // and logs never hold the secret.
  const std::string logs = Logs();
  EXPECT_NE(logs.find("Dump of Amazon Create vault request:\n {\n"), std::string::npos);
  EXPECT_NE(logs.find("\"accessKeyId\": \"AKIDTARGET\""), std::string::npos);
  EXPECT_EQ(logs.find(kAwsSecret), std::string::npos);
  const std::string history = cli_runner::ReadFile(dir() + "/.tarvex_history");
  EXPECT_NE(history.find("aws-secret-access-key=*****************"), std::string::npos) << history;
  EXPECT_EQ(history.find(kAwsSecret), std::string::npos) << history;
}

TEST_F(VaultTest, CreateBodyPerKind) {
  EchoCreate();
  const std::string key = File("google.pem", kPrivateKey);
  const std::string c2sKey = File("c2s-key.pem", "c2s private key");
  const std::string c2sCa = File("c2s-ca.pem", "c2s ca");
  const std::string c2sCert = File("c2s-cert.pem", "c2s cert");
  const std::string blob = File("blob.json", "{\"token\":\"blob\"}");
  const std::vector<std::string> common = {"name=v", "compression-enabled=false", "encryption-enabled=false",
                                           "usage-type=cloud-spill"};
  const std::string tail = R"("compressionPolicy":"kCompressionNone","encryptionPolicy":"kEncryptionNone",
                               "usageType":"kCloudSpill","desiredWalLocation":null,"kmsServerId":0)";
  struct Case {
    std::vector<std::string> words;
    std::string body;  // without the common tail
  } cases[] = {
      {{"vault-type=mICROSOFT-aZURE", "bucket-name=c1", "azure-storage-account-name=acct",
        std::string("azure-storage-access-key=") + kAzureKey, "tier-type=azure-COOL"},
       R"({"name":"v","externalTargetType":"kAzure","config":{"bucketName":"c1","azure":{"storageAccountName":"acct",
           "storageAccessKey":"AzureKey-Planted-31","tierType":"kAzureTierCool"}},)"},
      {{"vault-type=Azure-Gov-Cloud", "bucket-name=c1", "azure-storage-account-name=acct", "azure-client-id=cid",
        "tier-type=Azure-hot"},
       R"({"name":"v","externalTargetType":"kAzureGovCloud","config":{"bucketName":"c1",
           "azure":{"storageAccountName":"acct","clientId":"cid","tierType":"kAzureTierHot"}},)"},
      {{"vault-type=Google", "bucket-name=g1", "goog-project-id=p1", "goog-client-email=a@b.c",
        "goog-client-priv-key-file-loc=" + key, "tier-type=Google-regional"},
       R"({"name":"v","externalTargetType":"kGoogle","config":{"bucketName":"g1","google":{"projectId":"p1",
           "clientEmailAddress":"a@b.c","clientPrivateKey":")" + std::string(kPrivateKey) +
           R"(","tierType":"kGoogleRegional"}},)"},
      // The old type decides, and presets the tier.
      {{"type=Google-DRA", "vault-type=Amazon", "bucket-name=g1", "goog-project-id=p1", "goog-client-email=a@b.c",
        "goog-client-priv-key-file-loc=" + key, "tier-type=Google-regional"},
       R"({"name":"v","externalTargetType":"kGoogle","config":{"bucketName":"g1","google":{"projectId":"p1",
           "clientEmailAddress":"a@b.c","clientPrivateKey":")" + std::string(kPrivateKey) +
           R"(","tierType":"kGoogleColdline"}},)"},
      {{"type=S3", "bucket-name=b", "aws-access-key-id=K", "aws-secret-access-key=S", "aws-region=r"},
       R"({"name":"v","externalTargetType":"kAmazon","config":{"bucketName":"b","amazon":{"accessKeyId":"K",
           "secretAccessKey":"S","region":"r","tierType":"kAmazonS3Standard"}},)"},
      {{"vault-type=Oracle", "bucket-name=o1", "oracle-access-key-id=OK", "oracle-secret-access-key=OS",
        "oracle-region=r1", "oracle-tenant=t1", "tier-type=Oracle-archive"},
       R"({"name":"v","externalTargetType":"kOracle","config":{"bucketName":"o1","oracle":{"accessKeyId":"OK",
           "secretAccessKey":"OS","region":"r1","tenant":"t1","tierType":"kOracleTierArchive"}},)"},
      // A preset tier stays and the tenant is not used.
      {{"type=Oracle-Standard-Tier", "bucket-name=o1", "oracle-access-key-id=OK", "oracle-secret-access-key=OS",
        "oracle-tenant=t1", "tier-type=Oracle-archive"},
       R"({"name":"v","externalTargetType":"kOracle","config":{"bucketName":"o1","oracle":{"accessKeyId":"OK",
           "secretAccessKey":"OS","tierType":"kOracleTierStandard"}},)"},
      // The declared defaults are sent: signature 2, HTTPS on.
      {{"vault-type=S3-compatible", "bucket-name=b", "aws-access-key-id=K", "aws-secret-access-key=S",
        "s3-compatible-service-url=https://s3.local"},
       R"({"name":"v","externalTargetType":"kS3Compatible","config":{"bucketName":"b","amazon":{"accessKeyId":"K",
           "secretAccessKey":"S","serviceUrl":"https://s3.local","useHttps":true,"signatureVersion":2}},)"},
      {{"vault-type=Amazon", "bucket-name=b", "aws-credential-endpoint=https://creds", "aws-credential-blob=" + blob,
        "aws-region=r", "tier-type=Amazon-S3-Glacier-IR"},
       R"({"name":"v","externalTargetType":"kAmazon","config":{"bucketName":"b","amazon":{
           "credentialEndpoint":"https://creds","credentialBlob":"{\"token\":\"blob\"}","region":"r",
           "tierType":"kAmazonS3GlacierIR"}},)"},
      {{"vault-type=Amazon-C2S", "bucket-name=b", "aws-c2s-agency=ag", "aws-c2s-role=ro", "aws-c2s-mission=mi",
        "aws-c2s-base-url=https://cap", "aws-c2s-secret-key=C2SSECRET", "aws-region=us-iso-east-1",
        "tier-type=Amazon-S3-standard", "aws-c2s-client-priv-key-file-loc=" + c2sKey,
        "aws-c2s-ca-cert-key-file-loc=" + c2sCa, "aws-c2s-client-cert-key-file-loc=" + c2sCert},
       R"({"name":"v","externalTargetType":"kAmazonC2S","config":{"bucketName":"b","amazon":{
           "region":"us-iso-east-1","tierType":"kAmazonS3Standard","c2sAccessPortal":{"baseUrl":"https://cap",
           "agency":"ag","mission":"mi","role":"ro","clientCertificatePassword":"C2SSECRET"}}},
           "caTrustedCertificate":"c2s ca","clientCertificate":"c2s cert","clientPrivateKey":"c2s private key",)"},
      // A C2S file that is not named is sent empty.
      {{"vault-type=Amazon-C2S", "bucket-name=b", "aws-c2s-agency=ag", "aws-c2s-role=ro", "aws-c2s-mission=mi",
        "aws-c2s-base-url=https://cap", "aws-c2s-secret-key=C2SSECRET", "aws-region=us-iso-east-1",
        "tier-type=Amazon-S3-standard"},
       R"({"name":"v","externalTargetType":"kAmazonC2S","config":{"bucketName":"b","amazon":{
           "region":"us-iso-east-1","tierType":"kAmazonS3Standard","c2sAccessPortal":{"baseUrl":"https://cap",
           "agency":"ag","mission":"mi","role":"ro","clientCertificatePassword":"C2SSECRET"}}},
           "caTrustedCertificate":"","clientCertificate":"","clientPrivateKey":"",)"},
      // QStar and NAS with their declared defaults.
      {{"vault-type=QStar-Tape", "qstar-host=q1", "qstar-username=u", "qstar-password=QP",
        "qstar-integral-volumes=iv1, iv2"},
       R"({"name":"v","externalTargetType":"kQStarTape","config":{"qstar":{"username":"u","password":"QP",
           "host":"q1","port":18083,"useHttps":true,"shareType":"CIFS","integralVolumeNames":["iv1","iv2"]}},)"},
      {{"vault-type=nas", "nas-host=n1", "nas-mount-path=/export", "nas-nfs-version-number=4.1",
        "nas-nfs-security-type=krb5", "nas-kerberos-realm-name=R", "nas-username=u", "nas-password=NP"},
       R"({"name":"v","externalTargetType":"kNAS","config":{"nas":{"host":"n1","mountPath":"/export",
           "shareType":"kNFS","username":"u","password":"NP","nfsVersionNumber":"kNfsVersionNumber4_1",
           "nfsSecurityType":"kNfsSecurityTypeKRB5","kerberosRealmName":"R"}},)"},
      {{"vault-type=NAS", "nas-host=n1", "nas-mount-path=/export", "nas-share-type=cifs", "dedup-enabled=false",
        "incremental-enabled=true"},
       R"({"name":"v","externalTargetType":"kNAS","config":{"nas":{"host":"n1","mountPath":"/export",
           "shareType":"kCIFS"}},"dedupEnabled":false,"incrementalArchivesEnabled":true,)"},
  };
  int sent = 0;
  for (const Case& c : cases) {
    std::vector<std::string> words = {"vault", "add"};
    words.insert(words.end(), common.begin(), common.end());
    words.insert(words.end(), c.words.begin(), c.words.end());
    SCOPED_TRACE(c.words[0]);
    CliRun r = Cli(words);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    ASSERT_EQ(Count("POST", kVaultsPath), ++sent);
    EXPECT_TRUE(SameJson(LastBody("POST", kVaultsPath), c.body + tail + "}"));
    for (const char* secret : {kAzureKey, kPrivateKey, "C2SSECRET", "c2s private key", "QP", "NP", "blob"})
      EXPECT_EQ(r.out.find(secret), std::string::npos) << secret << " in\n" << r.out;
  }
}

TEST_F(VaultTest, CreateRefusals) {
  EchoCreate();
  const std::string key = File("google.pem", kPrivateKey);
  const std::string empty = File("empty.pem", "");
  const std::vector<std::string> amazon = {"bucket-name=b", "aws-access-key-id=K", "aws-secret-access-key=S",
                                           "aws-region=r", "tier-type=Amazon-S3-standard"};
  const std::vector<std::string> c2s = {"vault-type=Amazon-C2S", "bucket-name=b", "aws-c2s-agency=ag",
                                        "aws-c2s-role=ro", "aws-c2s-mission=mi", "aws-c2s-base-url=u",
                                        "aws-c2s-secret-key=s", "aws-region=r", "tier-type=Amazon-S3-standard"};
  auto with = [](std::vector<std::string> a, std::vector<std::string> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    std::vector<std::string> words;
    std::string out;
  } cases[] = {
      {{"bucket-name=b"}, "Either vault type or external target type must be specified."},
      {{"vault-type=Glacier"}, "Either vault type or external target type must be specified."},
      {{"type=Cold"}, "Unrecognzied vault type."},
      {with({"type=Oracle"}, amazon), "Either vault type or external target type must be specified."},
      {with({"vault-type=Amazon", "usage-type=tiering"}, amazon),
       "Invalid vault usage type: tiering. Expected archival or cloud-spill."},
      {{"vault-type=Amazon", "aws-region=r"}, "Bucket name is required for a Cloud vault type."},
      {{"vault-type=Amazon", "bucket-name=b", "aws-secret-access-key=S"}, "AWS access key Id should be specified."},
      {{"vault-type=Amazon", "bucket-name=b", "aws-access-key-id=K"}, "AWS secret access key should be specified."},
      {{"vault-type=Amazon", "bucket-name=b", "aws-access-key-id=K", "aws-secret-access-key=S"},
       "AWS region should be specified."},
      {{"vault-type=Amazon", "bucket-name=b", "aws-access-key-id=K", "aws-secret-access-key=S", "aws-region=r",
        "tier-type=Amazon-S3-fast"},
       "Invalid tier-type: Amazon-S3-fast."},
      {{"vault-type=Amazon", "bucket-name=b", "aws-access-key-id=K", "aws-secret-access-key=S", "aws-region=r"},
       "Invalid tier-type: ."},
      {{"vault-type=Amazon", "bucket-name=b", "aws-credential-endpoint=e", "aws-access-key-id=K"},
       "AWS access key Id should not be specified with credential process."},
      {{"vault-type=Amazon", "bucket-name=b", "aws-credential-endpoint=e", "aws-secret-access-key=S"},
       "AWS secret access key should not be specified with credential process."},
      {{"vault-type=Amazon", "bucket-name=b", "aws-credential-endpoint=e"}, "AWS credential blob should be specified."},
      {with({"vault-type=S3-compatible", "s3-compatible-service-url=u"}, amazon),
       "AWS region should not be specified for S3-compatible vault type."},
      {{"vault-type=S3-compatible", "bucket-name=b", "aws-access-key-id=K", "aws-secret-access-key=S"},
       "S3 compatible service URL should be specified."},
      {{"vault-type=Amazon-C2S", "bucket-name=b", "aws-c2s-role=ro"}, "AWS C2S Agency should be specified."},
      {{"vault-type=Amazon-C2S", "bucket-name=b", "aws-c2s-agency=ag"}, "AWS C2S Role should be specified."},
      {{"vault-type=Amazon-C2S", "bucket-name=b", "aws-c2s-agency=ag", "aws-c2s-role=ro", "aws-c2s-mission=m",
        "aws-c2s-base-url=u"},
       "AWS C2S Secret Key should be specified."},
      // A named C2S file must hold something.
      {with(c2s, {"aws-c2s-ca-cert-key-file-loc=" + empty}), "Error: File '" + empty + "' is empty."},
      {{"vault-type=Microsoft-Azure", "bucket-name=b"}, "Azure storage name should be specified."},
      {{"vault-type=Microsoft-Azure", "bucket-name=b", "azure-storage-account-name=a"},
       "Exactly one of Azure storage access key or client id should be specified."},
      {{"vault-type=Microsoft-Azure", "bucket-name=b", "azure-storage-account-name=a", "azure-storage-access-key=k",
        "azure-client-id=c"},
       "Exactly one of Azure storage access key or client id should be specified."},
      {{"vault-type=Microsoft-Azure", "bucket-name=b", "azure-storage-account-name=a", "azure-client-id=c"},
       "Azure tier-type cannot be empty."},
      {{"vault-type=Google", "bucket-name=b", "goog-client-email=e"}, "Google account project Id should be specified."},
      {{"vault-type=Google", "bucket-name=b", "goog-project-id=p"}, "Google account client email should be specified."},
      {{"vault-type=Google", "bucket-name=b", "goog-project-id=p", "goog-client-email=e"},
       "Error: Required parameter goog-client-priv-key-file-loc is not specified in the command."},
      {{"vault-type=Google", "bucket-name=b", "goog-project-id=p", "goog-client-email=e",
        "goog-client-priv-key-file-loc=" + empty},
       "Error: File '" + empty + "' is empty."},
      {{"vault-type=Google", "bucket-name=b", "goog-project-id=p", "goog-client-email=e",
        "goog-client-priv-key-file-loc=" + key, "tier-type=Google-cold"},
       "Google tier-type cannot be nil"},
      {{"vault-type=Oracle", "bucket-name=b", "oracle-secret-access-key=s"}, "oracle access key Id should be specified."},
      {{"vault-type=Oracle", "bucket-name=b", "oracle-access-key-id=k"}, "oracle secret access key should be specified."},
      {{"vault-type=Oracle", "bucket-name=b", "oracle-access-key-id=k", "oracle-secret-access-key=s"},
       "Oracle tier-type cannot be empty."},
      {{"vault-type=QStar-Tape", "qstar-username=u"}, "QStar service host IP or DNS name should be specified."},
      {{"vault-type=QStar-Tape", "qstar-host=h"}, "QStar service username should be specified."},
      {{"vault-type=QStar-Tape", "qstar-host=h", "qstar-username=u"}, "QStar service password should be specified."},
      {{"vault-type=QStar-Tape", "qstar-host=h", "qstar-username=u", "qstar-password=p"},
       "QStar mounted integral volume names not specified."},
      {{"vault-type=NAS", "nas-mount-path=/m"}, "NAS service host IP or name should be specified."},
      {{"vault-type=NAS", "nas-host=h"}, "NAS service mount path should be specified."},
      {{"vault-type=NAS", "nas-host=h", "nas-mount-path=/m", "nas-share-type=SMB"}, "Unknown share type SMB"},
      {{"vault-type=NAS", "nas-host=h", "nas-mount-path=/m", "nas-nfs-version-number=5"},
       "Unknown NFS version number: 5"},
      {{"vault-type=NAS", "nas-host=h", "nas-mount-path=/m", "nas-nfs-security-type=krb9"},
       "Unknown NFS security type: krb9"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"vault", "create", "name=v", "compression-enabled=true",
                                      "encryption-enabled=true"};
    bool usage = false;
    for (const std::string& w : c.words) usage |= w.rfind("usage-type=", 0) == 0;
    if (!usage) words.push_back("usage-type=archival");
    words.insert(words.end(), c.words.begin(), c.words.end());
    SCOPED_TRACE(c.out);
    CliRun r = Cli(words);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "Error: " + c.out + "\n");
  }
  EXPECT_EQ(Count("POST", kVaultsPath), 0);
  // The parameters the command needs.
  CliRun missing = Cli({"vault", "create", "name=v", "vault-type=NAS"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.out.rfind("Error: Required parameter", 0), 0u) << missing.out;
  // A refusal of the service is printed as it is.
  server().Script("POST", kVaultsPath, {Reply::Error(400, "bucket not reachable")});
  CliRun refused = Cli(with({"vault", "create", "name=v", "compression-enabled=true", "encryption-enabled=true",
                             "usage-type=archival", "vault-type=Amazon"},
                            amazon));
  EXPECT_EQ(refused.out, "Error: bucket not reachable\n");
}

// ---- list and update --------------------------------------------------------------

// An Amazon target with every field the record declares that the service
// sends (secrets included, as a careless service might).
constexpr char kStoredVault[] = R"({
  "id": 7, "name": "target", "globalId": "g-7", "description": "d", "externalTargetType": "kAmazon",
  "config": {"bucketName": "b1", "amazon": {"accessKeyId": "AKID", "secretAccessKey": "STORED-SECRET",
             "iamRoleArn": "arn", "region": "us-west-2", "useHttps": true, "tierType": "kAmazonS3Standard",
             "tiers": ["t"], "credentialBlob": "STORED-BLOB"}},
  "compressionPolicy": "kCompressionLow", "encryptionPolicy": "kEncryptionStrong", "usageType": "kCloudSpill",
  "dedupEnabled": true, "incrementalArchivesEnabled": false, "fullArchiveIntervalDays": 30,
  "keyFileDownloadTimeUsecs": 5, "customerManagingEncryptionKeys": false, "keyFileDownloadUser": "u",
  "encryptionKeyFileDownloaded": true, "desiredWalLocation": "kHomePartition", "clientPrivateKey": "STORED-PRIVATE",
  "removalState": "kDontRemove", "kmsServerId": 3, "dekRotationEnabled": true, "tenantIds": ["t1"],
  "isPasswordEncrypted": true, "isForeverIncrementalArchiveEnabled": true, "isAwsSnowball": false,
  "viewBoxName": "DefaultStorageDomain", "cloudDomainList": [{"domainId": 1, "viewBoxId": 5, "viewBoxName": "sd"}],
  "vaultOwnership": "kOwnershipContextLocal"})";

// The stored target without its secrets, as every output shows it.
json Shown(json v) {
  v.erase("clientPrivateKey");
  v["config"]["amazon"].erase("secretAccessKey");
  v["config"]["amazon"].erase("credentialBlob");
  return v;
}

std::string Patched(const std::string& stored, const std::string& patch) {
  json j = json::parse(stored);
  j.merge_patch(json::parse(patch));
  return j.dump();
}

class VaultUpdateTest : public VaultTest {
 protected:
  // The service holds one target; a write answers the written record.
  void Store(const std::string& vault) {
    const std::string list = "[" + json::parse(vault).dump() + "]";
    server().On("GET", kVaultsPath, [list](const RecordedRequest&) { return Reply::Json(200, list); });
    server().On("PUT", kVaultPath, [](const RecordedRequest& r) { return Reply::Json(200, r.body); });
  }
};

TEST_F(VaultUpdateTest, ListTextAndJsonWithoutSecrets) {
  Store(kStoredVault);
  CliRun r = Cli({"vault", "ls", "id=7"});
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(RequestsTo("GET", kVaultsPath).back().query, "id=7&includeMarkedForRemoval=false");
  EXPECT_TRUE(SameText(r.out,
                       "VAULT ID                      : 7\n"
                       "VAULT NAME                    : target\n"
                       "VAULT DESCRIPTION             : d\n"
                       "VAULT TYPE                    : Amazon\n"
                       "AWS ACCESS KEY ID             : AKID\n"
                       "AWS REGION                    : us-west-2\n"
                       "BUCKET NAME                   : b1\n"
                       "ENCRYPTION ENABLED            : true\n"
                       "KMS SERVER ID                 : 3\n"
                       "COMPRESSION                   : LOW COMPRESSION\n"
                       "DEDUPLICATION ENABLED         : true\n"
                       "INCREMENTAL ARCHIVE           : false\n"
                       "FOREVER INCREMENTAL ARCHIVE   : true\n"
                       "FULL ARCHIVAL INTERVAL DAYS   : 30\n"
                       "STORAGE DOMAIN NAME           : DefaultStorageDomain\n"
                       "VAULT USAGE TYPE              : Cloud-spill\n"
                       "\n"));
  for (const char* format : {"-output=json", "-output=prettyjson"}) {
    CliRun j = Cli({"vault", "list", "name=target", "include-marked-for-removal=true"}, {format});
    ASSERT_EQ(j.code, 0) << j.out;
    EXPECT_TRUE(SameJson(j.out, json::array({Shown(json::parse(kStoredVault))}).dump()));
    for (const char* secret : {"STORED-SECRET", "STORED-BLOB", "STORED-PRIVATE"})
      EXPECT_EQ(j.out.find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(RequestsTo("GET", kVaultsPath).back().query, "includeMarkedForRemoval=true&name=target");
}

TEST_F(VaultUpdateTest, WritesBackWhatItReadButTheNamedFields) {
  struct Case {
    std::vector<std::string> words;
    std::string patch;
  } cases[] = {
      // Without kms-server-id the stored server stays.
      {{"new-name=t2", "desc=d2", "view-box-name=ignored"}, R"({"name":"t2","description":"d2"})"},
      {{"kms-server-id=9", "desc=d"}, R"({"kmsServerId":9})"},
      {{"kms-server-id=0", "encryption-enabled=false", "compression-enabled=false"},
       R"({"kmsServerId":0,"encryptionPolicy":"kEncryptionNone","compressionPolicy":"kCompressionNone"})"},
      {{"aws-secret-access-key=NEW-SECRET", "aws-region=eu-west-1", "aws-access-key-id=AKID2"},
       R"({"config":{"amazon":{"secretAccessKey":"NEW-SECRET","region":"eu-west-1","accessKeyId":"AKID2"}}})"},
      {{"incremental-enabled=true", "forever-incremental-enabled=false", "full-archive-interval-days=7"},
       R"({"incrementalArchivesEnabled":true,"isForeverIncrementalArchiveEnabled":false,"fullArchiveIntervalDays":7})"},
      // Quotes and blanks removed, case ignored.
      {{"wal-location-desired=\"Disk\""}, R"({"desiredWalLocation":"kDisk"})"},
      {{"wal-location-desired= WENDLE "}, R"({"desiredWalLocation":"kWendleWAL"})"},
  };
  int puts = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0]);
    Store(kStoredVault);
    std::vector<std::string> words = {"vault", "update", "id=7"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    CliRun r = Cli(words);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    ASSERT_EQ(Count("PUT", kVaultPath), ++puts);
    EXPECT_TRUE(SameJson(LastBody("PUT", kVaultPath), Patched(kStoredVault, c.patch)));
    EXPECT_EQ(RequestsTo("GET", kVaultsPath).back().query, "id=7");
    EXPECT_EQ(r.out.rfind("VAULT ID                      : 7\n", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("SECRET"), std::string::npos) << r.out;
  }
}

// Each kind edits its own credentials; a problem is printed and the rest
// is still sent (except for NAS, where it ends the command).
TEST_F(VaultUpdateTest, CredentialsByKind) {
  struct Case {
    std::string stored;
    std::vector<std::string> words;
    std::string patch;  // empty: nothing is written
    std::string error;  // the first line, when the command reports one
  } cases[] = {
      {R"({"id":7,"externalTargetType":"kS3Compatible","config":{"amazon":{"serviceUrl":"u1"}}})",
       {"aws-region=r", "s3-compatible-service-url=u2", "desc=new"}, R"({"description":"new"})",
       "Error: AWS region should not be specified for S3-compatible vault type."},
      {R"({"id":7,"externalTargetType":"kS3Compatible","config":{"amazon":{"serviceUrl":"u1"}}})",
       {"s3-compatible-service-url=u2", "s3-compatible-use-https=false", "s3-compatible-signature-version=4"},
       R"({"config":{"amazon":{"serviceUrl":"u2","useHttps":false,"signatureVersion":4}}})", ""},
      // An Oracle target has no Amazon credentials.
      {R"({"id":7,"externalTargetType":"kOracle","config":{"oracle":{"accessKeyId":"o"}}})",
       {"aws-access-key-id=k", "desc=new"}, R"({"description":"new"})", "Error: Invalid AWS vault type type found."},
      {R"({"id":7,"externalTargetType":"kGoogle","config":{}})", {"goog-client-email=e", "desc=new"},
       R"({"description":"new"})", "Error: Invalid Google vault type found."},
      {R"({"id":7,"externalTargetType":"kGoogle","config":{"google":{"clientEmailAddress":"old"}}})",
       {"goog-client-email=e"}, R"({"config":{"google":{"clientEmailAddress":"e"}}})", ""},
      {R"({"id":7,"externalTargetType":"kAzure","config":{}})", {"azure-client-id=c", "desc=new"},
       R"({"description":"new"})", "Error: Invalid AWS Azure vault type found."},
      {R"({"id":7,"externalTargetType":"kAzureGovCloud","config":{"azure":{"storageAccountName":"a"}}})",
       {"azure-storage-account-name=b", "azure-client-id=c"},
       R"({"config":{"azure":{"storageAccountName":"b","clientId":"c"}}})", ""},
      {R"({"id":7,"externalTargetType":"kQStarTape","config":{}})", {"qstar-host=h", "desc=new"},
       R"({"description":"new"})", "Error: Invalid QStar tape vault type found."},
      {R"({"id":7,"externalTargetType":"kQStarTape","config":{"qstar":{"host":"h","integralVolumeNames":["a"]}}})",
       {"qstar-port=1", "qstar-use-https=false", "qstar-share-type=NFS", "qstar-integral-volumes=b,c"},
       R"({"config":{"qstar":{"port":1,"useHttps":false,"shareType":"NFS","integralVolumeNames":["b","c"]}}})", ""},
      {R"({"id":7,"externalTargetType":"kNAS","config":{"nas":{"host":"n1","nfsVersionNumber":"kNfsVersionNumber3",
          "nfsSecurityType":"kNfsSecurityTypeSys","shareType":"kNFS"}}})",
       {"nas-nfs-version-number=4.1", "nas-nfs-security-type=KRB5P", "nas-host=n2", "nas-share-type=cifs"},
       R"({"config":{"nas":{"host":"n2","nfsVersionNumber":"kNfsVersionNumber4_1",
           "nfsSecurityType":"kNfsSecurityTypeKRB5P","shareType":"kCIFS"}}})",
       ""},
      // A version or security type that names none is refused, not cleared from the stored record.
      {R"({"id":7,"externalTargetType":"kNAS","config":{"nas":{"host":"n1","nfsVersionNumber":"kNfsVersionNumber3"}}})",
       {"nas-nfs-version-number=5", "desc=new"}, "", "Error: Unknown NFS version number: 5"},
      {R"({"id":7,"externalTargetType":"kNAS","config":{"nas":{"host":"n1","nfsSecurityType":"kNfsSecurityTypeSys"}}})",
       {"nas-nfs-security-type=kerberos", "desc=new"}, "", "Error: Unknown NFS security type: kerberos"},
      {R"({"id":7,"externalTargetType":"kNAS","config":{}})", {"nas-host=n2", "desc=new"}, "",
       "Error: NAS credentials missing"},
      {R"({"id":7,"externalTargetType":"kNAS","config":{"nas":{"host":"n1"}}})", {"nas-share-type=smb", "desc=new"}, "",
       "Error: Unknown share type smb"},
      // An old vault type fills in its external target type and tier.
      {R"({"id":7,"type":"kGlacier","config":{"bucketName":"b","amazon":{"accessKeyId":"k"}}})", {"desc=new"},
       R"({"description":"new","externalTargetType":"kAmazon","config":{"amazon":{"tierType":"kAmazonGlacier"}}})",
       ""},
      {R"({"id":7,"externalTargetType":"kAmazon","config":{"amazon":{}}})", {"wal-location-desired=ssd"}, "",
       "Error: Invalid value given to set desired write ahead logs location. Acceptable values: home-partition | "
       "wendle | disk"},
  };
  int puts = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored + " " + c.words[0]);
    Store(c.stored);
    std::vector<std::string> words = {"vault", "edit", "id=7"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    CliRun r = Cli(words);
    EXPECT_EQ(r.code, c.error.empty() ? 0 : 1) << r.out;
    if (!c.error.empty()) { EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.error) << r.out; }
    if (c.patch.empty()) {
      EXPECT_EQ(Count("PUT", kVaultPath), puts);
      continue;
    }
    ASSERT_EQ(Count("PUT", kVaultPath), ++puts) << r.out;
    // The stored record holds desiredWalLocation null as the service writes it.
    json want = json::parse(Patched(c.stored, c.patch));
    if (!want.contains("desiredWalLocation")) want["desiredWalLocation"] = nullptr;
    EXPECT_TRUE(SameJson(LastBody("PUT", kVaultPath), want.dump()));
    EXPECT_NE(r.out.find("VAULT ID                      : 7\n"), std::string::npos) << r.out;
  }
  server().On("GET", kVaultsPath, [](const RecordedRequest&) { return Reply::Json(200, "[]"); });
  CliRun none = Cli({"vault", "update", "id=7", "desc=x"});
  EXPECT_EQ(none.out, "Error: Vault returned <nil> with err:Vault having ID: 7 does not exist.\n");
  CliRun rules = Cli({"vault", "update", "id=7", "qstar-password=a", "aws-secret-access-key=b"});
  EXPECT_EQ(rules.out.substr(0, rules.out.find('\n')),
            "Error: At most one of [goog-client-priv-key-file-loc aws-secret-access-key azure-storage-access-key "
            "qstar-password] params should be specified.");
  CliRun nothing = Cli({"vault", "update", "id=7", "kms-server-id=2"});
  EXPECT_EQ(nothing.out.rfind("Error: At least one of [new-name desc", 0), 0u) << nothing.out;
  EXPECT_EQ(Count("PUT", kVaultPath), puts);
}

// A secret given bare is read from standard input; it travels in the
// request only: not in the output, the history, the audit record or the
// most verbose log.
TEST_F(VaultUpdateTest, SecretsStayOutOfEverythingButTheRequest) {
  cli_runner::AuditListener audit(dir() + "/syslog");
  ASSERT_TRUE(audit.ok());
  env()["QUELBY_CLI_SYSLOG_SOCKET"] = audit.path();
  Store(kStoredVault);
  const std::string secret = "Piped-Aws-Secret-77";
  CliRun r = Cli({"vault", "update", "id=7", "aws-secret-access-key"}, {"-v=3"}, secret + "\n");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(JsonOf(LastBody("PUT", kVaultPath))["config"]["amazon"]["secretAccessKey"], secret);
  const std::string masked = "vault update id=7 aws-secret-access-key=" + std::string(secret.size(), '*');
  EXPECT_EQ(cli_runner::ReadFile(dir() + "/.tarvex_history"), masked + "\n");
  std::optional<std::string> record = audit.Next();
  ASSERT_TRUE(record.has_value());
  EXPECT_NE(record->find(" Command: " + masked), std::string::npos) << *record;
  // Under the short names too.
  CliRun shortNames = Cli({"vt", "edit", "id=7", "azure-storage-access-key=Typed-Key-5"});
  EXPECT_EQ(shortNames.out.find("Typed-Key-5"), std::string::npos);
  EXPECT_NE(cli_runner::ReadFile(dir() + "/.tarvex_history").find("vt edit id=7 azure-storage-access-key=***********\n"),
            std::string::npos);
  const std::string logs = Logs();
  EXPECT_NE(logs.find("REST Call: PUT"), std::string::npos);
  for (const std::string& s : {secret, std::string("Typed-Key-5"), std::string("STORED-SECRET"), std::string("STORED-BLOB"),
                               std::string("STORED-PRIVATE")}) {
    EXPECT_EQ(logs.find(s), std::string::npos) << s;
    EXPECT_EQ(r.out.find(s), std::string::npos) << s;
    EXPECT_EQ(r.err.find(s), std::string::npos) << s;
  }
}

// The layout of each kind: the block chosen by the old vault type, then the
// one chosen by the external target type, never a secret.
TEST_F(VaultUpdateTest, LayoutPerKind) {
  struct Case {
    std::string stored;
    std::string text;  // between the head and the settings
  } cases[] = {
      {R"({"id":7,"externalTargetType":"kS3Compatible","config":{"bucketName":"b","amazon":{"accessKeyId":"K",
          "secretAccessKey":"SECRET-1","serviceUrl":"https://s3","useHttps":true,"signatureVersion":2}}})",
       "VAULT TYPE                    : S3-compatible\n"
       "AWS ACCESS KEY ID             : K\n"
       "BUCKET NAME                   : b\n"
       "S3 COMPATIBLE ENDPOINT        : https://s3\n"
       "S3 COMPATIBLE USE HTTPS       : true\n"
       "S3 SIGNATURE VERSION          : 2\n"},
      {R"({"id":7,"externalTargetType":"kAmazonC2S","config":{"bucketName":"b","amazon":{"region":"r",
          "c2sAccessPortal":{"baseUrl":"u","agency":"a","mission":"m","role":"o","clientCertificatePassword":"SECRET-2"}}},
          "clientPrivateKey":"SECRET-3"})",
       "VAULT TYPE                    : Amazon-C2S\n"
       "BUCKET NAME                   : b\n"
       "AWS REGION                    : r\n"
       "AWS C2S BASE                  : u\n"
       "AWS C2S AGENCY                : a\n"
       "AWS C2S MISSION               : m\n"
       "AWS C2S ROLE                  : o\n"
       "\n"},
      {R"({"id":7,"externalTargetType":"kGoogle","config":{"bucketName":"g","google":{"projectId":"p",
          "clientEmailAddress":"e","clientPrivateKey":"SECRET-4","tierType":"kGoogleNearline"}}})",
       "VAULT TYPE                    : Google\n"
       "GOOGLE PROJECT ID             : p\n"
       "GOOGLE CLIENT EMAIL           : e\n"
       "GOOGLE BUCKET NAME            : g\n"
       "\n"},
      {R"({"id":7,"externalTargetType":"kAzure","config":{"bucketName":"c","azure":{"storageAccountName":"acct",
          "storageAccessKey":"SECRET-5"}}})",
       "VAULT TYPE                    : Microsoft-Azure\n"
       "AZURE STORAGE ACCOUNT NAME    : acct\n"
       "AZURE STORAGE CONTAINER       : c\n"
       "AZURE CLIENT ID               : <nil>\n"
       "\n"},
      // Azure-Gov-Cloud has no lines of its own.
      {R"({"id":7,"externalTargetType":"kAzureGovCloud","config":{"bucketName":"c","azure":{"storageAccountName":"a"}}})",
       "VAULT TYPE                    : Azure-Gov-Cloud\n"},
      {R"({"id":7,"externalTargetType":"kOracle","config":{"bucketName":"o","oracle":{"accessKeyId":"k",
          "secretAccessKey":"SECRET-6","region":"r","tenant":"t"}}})",
       "VAULT TYPE                    : Oracle\n"
       "ORACLE ACCESS KEY ID          : k\n"
       "ORACLE REGION                 : r\n"
       "ORACLE TENANT                 : t\n"
       "BUCKET NAME                   : o\n"
       "\n"},
      {R"({"id":7,"externalTargetType":"kNAS","config":{"nas":{"host":"h","mountPath":"/m","shareType":"kNFS",
          "username":"u","password":"SECRET-7","nfsVersionNumber":"kNfsVersionNumber4_1"}}})",
       "VAULT TYPE                    : NAS\n"
       "NAS SERVICE HOST              : h\n"
       "NAS SERVICE MOUNT PATH        : /m\n"
       "NAS SERVICE SHARE TYPE        : NFS\n"
       "NAS SERVICE USERNAME          : u\n"
       "NAS SERVICE NFS VERSION NUMBER: kNfsVersionNumber4_1\n"
       "NAS SERVICE NFS SECURITY TYPE : <nil>\n"
       "NAS SERVICE KERBEROS REALM NAME: <nil>\n"
       "\n"},
      {R"({"id":7,"externalTargetType":"kQStarTape","config":{"qstar":{"host":"q","port":18083,"username":"u",
          "password":"SECRET-8","useHttps":true,"shareType":"CIFS","integralVolumeNames":["iv1","iv2"]}}})",
       "VAULT TYPE                    : QStar-Tape\n"
       "QSTAR SERVICE HOST            : q\n"
       "QSTAR WEB SERVICES PORT       : 18083\n"
       "QSTAR SERVICE USERNAME        : u\n"
       "QSTAR USE HTTPS               : true\n"
       "QSTAR IV SHARE TYPE           : CIFS\n"
       "QSTAR INTEGRAL VOLUMES (IV)   : iv1, iv2\n"
       "\n"},
      // An old type and its external type: both blocks print.
      {R"({"id":7,"type":"kGlacier","externalTargetType":"kAmazon","config":{"bucketName":"b",
          "amazon":{"accessKeyId":"K","region":"r","secretAccessKey":"SECRET-9"}}})",
       "VAULT TYPE                    : Glacier\n"
       "VAULT TYPE                    : Amazon\n"
       "AWS ACCESS KEY ID             : K\n"
       "AWS REGION                    : r\n"
       "BUCKET NAME                   : b\n"
       "AWS ACCESS KEY ID             : K\n"
       "AWS REGION                    : r\n"
       "BUCKET NAME                   : b\n"},
      {R"({"id":7,"type":"kNearline","config":{"bucketName":"g","google":{"projectId":"p"}}})",
       "VAULT TYPE                    : Nearline\n"
       "GOOGLE PROJECT ID             : p\n"
       "GOOGLE CLIENT EMAIL           : <nil>\n"
       "GOOGLE BUCKET NAME            : g\n"
       "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Store(c.stored);
    CliRun r = Cli({"vault", "list"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(SameText(r.out, "VAULT ID                      : 7\n" + c.text + "\n"));
  }
}

}  // namespace
