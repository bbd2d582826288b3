// Key-management servers through quelby_cli against the stand-in service.
#include "quelby/cli/main/exchange_table.h"
#include "quelby/cli/main/key_material.h"

namespace kms_test {
namespace {

using cli_runner::CliRun;
using cli_runner::JsonOf;
using cli_runner::ReadFile;
using cli_runner::SameText;
using cluster_test::V1Public;
using fake_mgmt::Reply;

const std::string kPath = V1Public("/kmsConfig");

std::string L(const std::string& label, const std::string& value) {
  std::string l = label;
  if (l.size() < 30) l.resize(30, ' ');
  return l + ": " + value + "\n";
}

constexpr char kKmip[] =
    R"({"id":5,"keyName":"k1","serverType":"kCryptsoftKMS","connectionStatus":true,"viewBoxIdList":[1,2],)"
    R"("cryptsoftKms":{"serverIp":"10.0.0.5","serverPort":5696,"kmipProtocolVersion":"1.4",)"
    R"("clientCertificateExpiryDate":1700000000000,"additionalServerAddress":["a.example","b.example"],)"
    R"("clientKey":"PLANTED-REPLY-CLIENT-KEY"}})";
constexpr char kAws[] =
    R"({"id":6,"keyName":"k2","serverType":"kAwsKMS","connectionStatus":false,"vaultIdList":[9],)"
    R"("awsKms":{"cmkArn":"arn:1","cmkKeyId":"kid","accessKeyId":"AKIA1","secretAccessKey":"PLANTED-REPLY-SECRET",)"
    R"("region":"us-west-2","verifySSL":true,"authMethod":"kUseIAMRole","iamRoleArn":"role:1"}})";
constexpr char kAzure[] =
    R"({"id":7,"keyName":"k3","serverType":"kAzureKMS","azureKms":{"vaultOwner":"kCustomerManaged",)"
    R"("customerKeyVault":{"keyvaultUrl":"https://v","keyName":"dek","azureCredentials":{"clientId":"c1",)"
    R"("clientSecretKey":"PLANTED-REPLY-AZURE","microsoftAuthMethod":"kAzureClientSecret"}}}})";

const std::string kKmipText = L("KMS SERVER ID", "5") + L("KMS TYPE", "kCryptsoftKMS") + L("KMS NAME", "k1") +
                              L("KMS CONNECTION STATUS", "true") + L("STORAGE DOMAIN ID LIST", "1, 2") +
                              L("KMS IP", "10.0.0.5") + L("KMS Additional Address", "a.example, b.example") +
                              L("KMS PORT", "5696") + L("KMIP PROTOCOL VERSION", "1.4") +
                              " CLIENT CERTIFICATE EXPIRY DATE: Tuesday, 14-Nov-23 22:13:20 UTC\n";
const std::string kAwsText = L("KMS SERVER ID", "6") + L("KMS TYPE", "kAwsKMS") + L("KMS NAME", "k2") +
                             L("KMS CONNECTION STATUS", "false") + L("VAULT ID LIST", "9") +
                             L("AWS KMS AUTH METHOD", "1") + L("CMK KEY ID", "kid") +
                             L("AWS KMS REGION", "us-west-2") + L("CMK ARN", "arn:1") +
                             L("CMK ACCESS KEY ID", "AKIA1") + L("AWS KMS IAMROLE ARN", "role:1") +
                             L("AWS VERIFY SSL", "true");
const std::string kAzureText = L("KMS SERVER ID", "7") + L("KMS TYPE", "kAzureKMS") + L("KMS NAME", "k3") +
                               L("KMS CONNECTION STATUS", "<nil>") + L("AZURE VAULT OWNER", "1") +
                               L("AZURE KEYVAULT URL", "https://v") + L("AZURE KEYVAULT NAME", "dek") +
                               L("AZURE CLIENT ID", "c1") + L("AZURE AUTH METHOD", "1");

class KmsTest : public cluster_test::ExchangeTest {};

TEST_F(KmsTest, ListAndDelete) {
  const std::string all = std::string("[") + kKmip + "," + kAws + "," + kAzure + "]";
  Check({
      {"list", {"kms", "list"}, "GET", kPath, all, "", kKmipText + kAwsText + kAzureText},
      {"list empty", {"kms", "list"}, "GET", kPath, "[]", "", ""},
      {"list refused", {"kms", "list", "id=5"}, "GET", kPath, "no such kms", "", "Error: no such kms\n", 1, {}, 404},
      {"delete", {"kms", "rm", "id=9"}, "DELETE", kPath + "/9", "{}", "", "Success: KMS deleted successfully.\n\n"},
      {"delete refused", {"kms", "delete", "id=9"}, "DELETE", kPath + "/9", "in use", "", "Error: in use\n", 1, {},
       409},
  });
  // The id is the one query value.
  server().Script("GET", kPath, {Reply::Json(200, "[]")});
  EXPECT_EQ(Cli({"kms", "list", "id=5"}).code, 0);
  EXPECT_EQ(RequestsTo("GET", kPath).back().query, "id=5");
}

TEST_F(KmsTest, SecretsOfTheReplyAreInNoOutput) {
  const std::string all = std::string("[") + kKmip + "," + kAws + "," + kAzure + "]";
  for (const char* format : {"-output=default", "-output=json", "-output=prettyjson"}) {
    SCOPED_TRACE(format);
    server().Script("GET", kPath, {Reply::Json(200, all)});
    CliRun r = Cli({"kms", "list"}, {format});
    EXPECT_EQ(r.code, 0) << r.err;
    for (const char* planted : {"PLANTED-REPLY-CLIENT-KEY", "PLANTED-REPLY-SECRET", "PLANTED-REPLY-AZURE"})
      EXPECT_EQ(r.out.find(planted), std::string::npos) << planted << " in " << r.out;
    for (const char* key : {"secretAccessKey", "clientSecretKey", "clientKey"})
      EXPECT_EQ(r.out.find(key), std::string::npos) << key;
    EXPECT_NE(r.out.find("AKIA1"), std::string::npos);
  }
  server().Script("GET", kPath, {Reply::Json(200, std::string("[") + kAws + "]")});
  CliRun r = Cli({"kms", "list"}, {"-output=json"});
  nlohmann::json aws = JsonOf(kAws);
  aws["awsKms"].erase("secretAccessKey");
  EXPECT_EQ(JsonOf(r.out), nlohmann::json::array({aws}));
}

TEST_F(KmsTest, CreateAwsBodies) {
  const std::vector<std::string> base = {"kms", "create-aws", "key-name=k2", "arn=arn:1"};
  struct Case {
    std::string name;
    std::vector<std::string> more;
    std::string body;
  } cases[] = {
      {"verify-ssl by default", {"auth-method=iamrole"},
       R"({"serverType":"kAwsKMS","keyName":"k2","awsKms":{"cmkArn":"arn:1","verifySSL":true,)"
       R"("authMethod":"kUseIAMRole"}})"},
      {"verify-ssl bare flips it", {"auth-method=IAMUser", "verify-ssl"},
       R"({"serverType":"kAwsKMS","keyName":"k2","awsKms":{"cmkArn":"arn:1","verifySSL":false,)"
       R"("authMethod":"kUseIAMUser"}})"},
      {"every field",
       {"auth-method=STS", "verify-ssl=false", "key-id=kid", "region=r", "access-key-id=AKIA1",
        "secret-access-key=PLANTED-AWS-SECRET", "iam-role-arn=role:1", "view-box-ids=3,4", "vault-ids=9"},
       R"({"serverType":"kAwsKMS","keyName":"k2","awsKms":{"cmkArn":"arn:1","cmkKeyId":"kid","accessKeyId":"AKIA1",)"
       R"("secretAccessKey":"PLANTED-AWS-SECRET","region":"r","verifySSL":false,"authMethod":"kUseSTS",)"
       R"("iamRoleArn":"role:1"},)"
       R"("viewBoxIdList":[3,4],"vaultIdList":[9]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server().Script("POST", kPath, {Reply::Json(200, kAws)});
    std::vector<std::string> words = base;
    words.insert(words.end(), c.more.begin(), c.more.end());
    CliRun r = Cli(words, {"-v=3"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(SameText(r.out, kAwsText));
    EXPECT_EQ(LastBody("POST", kPath), c.body);
  }
  EXPECT_EQ(Logs().find("PLANTED-AWS-SECRET"), std::string::npos);
}

TEST_F(KmsTest, CreateAzureVaultOwners) {
  const std::vector<std::string> base = {"kms", "create-azure", "key-name=k3", "azure-kms-auth-method=clientsecret",
                                         "azure-client-id=c1", "azure-client-secret-key=PLANTED-AZURE-SECRET",
                                         "keyvault-url=https://v"};
  struct Case {
    std::string owner, vault, sent_owner;
  } cases[] = {{"customermanaged", "customerKeyVault", "kCustomerManaged"},
               {"TarvexManaged", "tarvexKeyVault", "kTarvexManaged"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner);
    server().Script("POST", kPath, {Reply::Json(200, kAzure)});
    std::vector<std::string> words = base;
    words.push_back("vault-owner=" + c.owner);
    CliRun r = Cli(words, {"-v=3"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(SameText(r.out, kAzureText));
    EXPECT_EQ(LastBody("POST", kPath),
              R"({"serverType":"kAzureKMS","keyName":"k3","azureKms":{")" + c.vault +
                  R"(":{"azureCredentials":{"clientId":"c1","clientSecretKey":"PLANTED-AZURE-SECRET",)"
                  R"("microsoftAuthMethod":"kAzureClientSecret"},"keyvaultUrl":"https://v"},"vaultOwner":")" +
                  c.sent_owner + R"("}})");
  }
  std::vector<std::string> words = base;
  words.push_back("vault-owner=shared");
  CliRun r = Cli(words);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(SameText(r.out, "Error: Invalid Vault Owner: shared specified.\n"));
  EXPECT_EQ(Count("POST", kPath), 2);
  EXPECT_EQ(Logs().find("PLANTED-AZURE-SECRET"), std::string::npos);
}

class KmsFilesTest : public cluster_test::ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    InputFile(".keep", "");
    client_ = key_material::Make(dir() + "/in", "client");
    ca_ = key_material::Make(dir() + "/in", "ca");
  }
  key_material::Files client_, ca_;
};

TEST_F(KmsFilesTest, KmipFilesSentByteForByte) {
  server().Script("POST", kPath, {Reply::Json(200, kKmip)});
  CliRun r = Cli({"kms", "create-kmip", "key-name=k1", "ip=10.0.0.5", "port=5696", "client-certificate=" + client_.cert,
                  "client-key=" + client_.key, "ca-certificate-path=" + ca_.cert, "kmip-protocol-version=1.4",
                  "view-box-ids=1,2", "additional-address=a.example, b.example"},
                 {"-v=3"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(SameText(r.out, kKmipText));
  nlohmann::json want = {{"serverType", "kCryptsoftKMS"},
                         {"keyName", "k1"},
                         {"cryptsoftKms",
                          {{"serverIp", "10.0.0.5"},
                           {"serverPort", 5696},
                           {"clientCertificate", ReadFile(client_.cert)},
                           {"clientKey", ReadFile(client_.key)},
                           {"caCertificate", ReadFile(ca_.cert)},
                           {"kmipProtocolVersion", "1.4"},
                           {"additionalServerAddress", {"a.example", "b.example"}}}},
                         {"viewBoxIdList", {1, 2}}};
  EXPECT_EQ(JsonOf(LastBody("POST", kPath)), want);
  // The key reaches neither the log nor the output.
  const std::string key_line = ReadFile(client_.key).substr(28, 40);
  EXPECT_EQ(Logs().find(key_line), std::string::npos);

  server().Script("PUT", kPath, {Reply::Json(200, kKmip)});
  r = Cli({"kms", "update-kmip", "id=5", "confirm=true", "port=5697", "client-certificate=" + client_.cert,
           "client-key=" + client_.key, "ca-certificate-path=" + ca_.cert});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(JsonOf(LastBody("PUT", kPath)),
            nlohmann::json({{"id", 5},
                            {"cryptsoftKms",
                             {{"serverPort", 5697},
                              {"clientCertificate", ReadFile(client_.cert)},
                              {"clientKey", ReadFile(client_.key)},
                              {"caCertificate", ReadFile(ca_.cert)}}}}));

  server().Script("PUT", kPath, {Reply::Json(200, kAws)});
  r = Cli({"kms", "update-aws", "id=6", "key-name=k2", "ca-certificate-path=" + ca_.cert, "verify-ssl=false"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(LastBody("PUT", kPath), R"({"id":6,"keyName":"k2","awsKms":{"verifySSL":false,"caCertificatePath":)" +
                                        nlohmann::json(ReadFile(ca_.cert)).dump() + "}}");
}

TEST_F(KmsFilesTest, UnreadableFilesAndRefusalsSendNothing) {
  const std::string missing = dir() + "/in/nope.key";
  const std::string empty = InputFile("empty.crt", "");
  const std::vector<std::string> kmip = {"kms", "create-kmip", "key-name=k1", "ip=h", "port=5696",
                                         "kmip-protocol-version=1.4"};
  auto with = [](std::vector<std::string> w, const std::vector<std::string>& more) {
    w.insert(w.end(), more.begin(), more.end());
    return w;
  };
  Check({
      {"client key missing",
       with(kmip, {"client-certificate=" + client_.cert, "client-key=" + missing, "ca-certificate-path=" + ca_.cert}),
       "", "", "", "",
       "Error: Error: 'No such file or directory' while reading the file: " + missing + ".\n", 1},
      {"only the CA missing",
       with(kmip, {"client-certificate=" + client_.cert, "client-key=" + client_.key, "ca-certificate-path=" + missing}),
       "", "", "", "",
       "Error: Error: 'No such file or directory' while reading the file: " + missing + ".\n", 1},
      {"an empty certificate",
       with(kmip, {"client-certificate=" + empty, "client-key=" + client_.key, "ca-certificate-path=" + ca_.cert}),
       "", "", "", "", "Error: Error: File '" + empty + "' is empty.\n", 1},
      {"a directory as the client key",
       with(kmip, {"client-certificate=" + client_.cert, "client-key=" + dir() + "/in", "ca-certificate-path=" + ca_.cert}),
       "", "", "", "", "Error: Error: 'Is a directory' while reading the file: " + dir() + "/in.\n", 1},
      {"aws ca missing", {"kms", "update-aws", "id=6", "key-name=k2", "ca-certificate-path=" + missing}, "", "", "",
       "", "Error: Error: 'No such file or directory' while reading the file: " + missing + ".\n", 1},
      {"new address without confirmation",
       {"kms", "update-kmip", "id=5", "confirm=false", "ip=10.0.0.6", "client-certificate=" + client_.cert,
        "client-key=" + client_.key, "ca-certificate-path=" + ca_.cert},
       "", "", "", "",
       "Error: Need confirmation to run the command. Please make sure the new updated KMS server is same as the one "
       "configured before.\n",
       1},
      {"files go with confirm", {"kms", "update-kmip", "id=5", "confirm=true", "vault-ids=3"}, "", "", "", "",
       "Error: All params from the set: ", 1, {}, 200, true},
      {"confirm has no bare form", {"kms", "update-kmip", "id=5", "confirm", "vault-ids=3"}, "", "", "", "",
       "Error: Input param: confirm does not contain valid separator: '='", 1, {}, 200, true},
      {"aws needs an arn", {"kms", "create-aws", "key-name=k", "auth-method=sts"}, "", "", "", "",
       "Error: At least one of [arn iam-role-arn] params should be specified.\n", 1, {}, 200, true},
      // An auth method the command does not know would leave the choice to the service.
      {"aws auth method unknown", {"kms", "create-aws", "key-name=k", "arn=a", "auth-method=IAM-Role"}, "", "", "",
       "", "Error: Invalid auth-method \"IAM-Role\": it must be IAMUser, IAMRole or STS.\n", 1},
      {"azure auth method unknown",
       {"kms", "create-azure", "key-name=k", "azure-kms-auth-method=ManagedIdentity", "vault-owner=TarvexManaged"},
       "", "", "", "",
       "Error: Invalid azure-kms-auth-method \"ManagedIdentity\": it must be None, ClientSecret, "
       "AzureManagedIdentity or UseLanthor.\n",
       1},
  });
}

}  // namespace
}  // namespace kms_test
