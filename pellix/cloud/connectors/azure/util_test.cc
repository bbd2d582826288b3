/*
 * Compares the Azure naming, cloud-type, retry and URL helpers with fixed expected values, mostly
 * laid out as tables of input and result. The helpers are called directly and need neither network
 * nor credentials. Vault numbers, host names and delays are written out rather than computed, so a
 * change to a helper's rule or to a retry flag's default has to be made here too. RetryDelays is
 * the one test that alters process-wide state, a flag, and it puts the flag back when it ends.
 */
#include "pellix/cloud/connectors/azure/util.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <string>

#include "pellix/cloud/connectors/azure/flags.h"

namespace tarvex::pellix::cloud::azure {
namespace {

using base::ErrorProto;

TEST(AzureUtilTest, Names) {
  // The index is added only when there is more than one group: index 3 with count 1 stays "rg",
  // with count 2 it becomes "rg3".
  EXPECT_EQ(GetResourceGroupName(3, 1, "rg"), "rg");
  EXPECT_EQ(GetResourceGroupName(3, 2, "rg"), "rg3");
  EXPECT_EQ(GetResourceGroupName(0, 0, "rg"), "rg");
  // After "ssd" the group index comes before the account index, with no separator: account 1 of
  // group 2 ends in 21, account 10 of group 0 in 010.
  EXPECT_EQ(GetSSDStorageAccountName(1, 2, "acct", "x"), "acctxssd21");
  EXPECT_EQ(GetSSDStorageAccountName(10, 0, "a", ""), "assd010");
  EXPECT_EQ(GetClonedVMNicName("vm1"), "vm1VMNic");
  // Labels that are empty once trimmed are skipped, so " . .x" yields "x"; a name of dots alone
  // yields an empty string.
  const struct {
    const char* in;
    const char* out;
  } fqdn[] = {{"host.example.com", "host"}, {".host.example", "host"}, {"", ""},
              {" . .x", "x"},               {" a .b", "a"},            {"...", ""}};
  for (const auto& c : fqdn) EXPECT_EQ(GetDomainFromFQDN(c.in), c.out) << c.in;
}

TEST(AzureUtilTest, Checks) {
  // An empty account name passes, and the maximum length is inclusive: "abc" fits a limit of 3,
  // "abcd" does not.
  const struct {
    const char* name;
    int max;
    bool ok;
  } accounts[] = {{"", 24, true},      {"abc123", 24, true}, {"Abc", 24, false},
                  {"a-b", 24, false},  {"abc", 3, true},     {"abcd", 3, false},
                  {"a_b", 24, false}};
  for (const auto& c : accounts) EXPECT_EQ(ValidStorageAccountName(c.name, c.max), c.ok) << c.name;
  for (const char* sku : {"Premium_LRS", "StandardSSD_LRS", "Standard_LRS"}) EXPECT_TRUE(IsValidManagedDiskSKU(sku));
  // The match is exact and case-sensitive, so a known SKU in lower case is refused.
  for (const char* sku : {"premium_lrs", "UltraSSD_LRS", ""}) EXPECT_FALSE(IsValidManagedDiskSKU(sku));
  for (const char* k : {"Storage", "StorageV2", "BlobStorage", "BlockBlobStorage"}) EXPECT_TRUE(IsValidStorageAccountType(k));
  for (const char* k : {"FileStorage", "storagev2", ""}) EXPECT_FALSE(IsValidStorageAccountType(k));
}

TEST(AzureUtilTest, SubscriptionTypes) {
  // kAWSCommercial shows the result for a type that is not Azure: vault type 22, the same as
  // kAzureStackADFS, though it is neither a stack nor an ADFS entity. The number 22 alone
  // therefore does not identify an ADFS hub.
  const struct {
    SubscriptionType type;
    int vault;
    bool stack;
    bool adfs;
  } cases[] = {{kAzureCommercial, 3, false, false},     {kAzureGovCloud, 12, false, false},
               {kAzureStackCommercial, 21, true, false}, {kAzureStackADFS, 22, true, true},
               {kAWSCommercial, 22, false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(GetVaultTypeFromSubscriptionType(c.type), c.vault) << c.type;
    EXPECT_EQ(IsAzureStackEntity(c.type), c.stack) << c.type;
    EXPECT_EQ(IsAzureStackADFSEntity(c.type), c.adfs) << c.type;
  }
  EXPECT_EQ(GetStorageServiceUrlSuffix(kAzureCommercial, "r", "d"), "core.windows.net");
  EXPECT_EQ(GetStorageServiceUrlSuffix(kAzureGovCloud, "r", "d"), "core.usgovcloudapi.net");
  EXPECT_EQ(GetStorageServiceUrlSuffix(kAzureStackADFS, "local", "azurestack.external"),
            "local.azurestack.external");
  EXPECT_EQ(ManagementEndpoint(kAzureCommercial, "", ""), "https://management.azure.com/");
  EXPECT_EQ(ManagementEndpoint(kAzureStackCommercial, "Reg", "Hub.Example"),
            "https://management.Reg.Hub.Example/");
  // A commercial stack hub is managed through its own host but logs in at the public authority.
  EXPECT_EQ(LoginHost(kAzureStackCommercial, "r", "d"), "login.microsoftonline.com");
  EXPECT_EQ(LoginHost(kAzureGovCloud, "r", "d"), "login.microsoftonline.us");
  // The slash in the region must come out as %2F; left as it is, it would end the host part of a
  // URL early.
  EXPECT_EQ(LoginHost(kAzureStackADFS, "r/1", "d"), "adfs.r%2F1.d");
}

TEST(AzureUtilTest, RetryDelays) {
  // With the default flags, attempts 0 and 1 compute 2000 and 4000 ms and are raised to 5000;
  // attempts 2 and 3 give 8000 and 16000; attempt 4 computes 32000 and is capped at 30000.
  const int64_t want[] = {5000, 5000, 8000, 16000, 30000, 30000, 30000, 30000};
  for (int n = 0; n < 8; ++n) EXPECT_EQ(GetRetryDelayMsecs(n), want[n]) << n;
  // A huge attempt number must still end at the cap, so the doubling may not overflow on the way.
  EXPECT_EQ(GetRetryDelayMsecs(1000), 30000);
  gflags::FlagSaver saver;
  FLAGS_azure_pellix_connector_min_retry_interval_msecs = 60000;
  EXPECT_EQ(GetRetryDelayMsecs(9), 60000);  // the minimum is applied last
  for (int t : {ErrorProto::kRetry, ErrorProto::kTimeout, ErrorProto::kTransportError}) EXPECT_TRUE(IsRetryableCurlError(t));
  for (int t : {ErrorProto::kNoError, ErrorProto::kPermissionDenied, ErrorProto::kInvalidRequest}) EXPECT_FALSE(IsRetryableCurlError(t));
}

TEST(AzureUtilTest, PathNames) {
  // ".." is refused anywhere in a name, even inside "a..b", while single dots pass. "a%2Fb" is
  // refused because it would decode to a slash.
  const struct {
    const char* name;
    bool ok;
  } cases[] = {{"rg-1", true},  {"my.vm_01", true}, {"", false},     {"a/b", false},  {"a?b", false},
               {"a#b", false},  {"a%2Fb", false},   {"..", false},   {"a..b", false}, {".a", true}};
  for (const auto& c : cases) {
    const base::Error e = CheckPathName(c.name, "resource group");
    EXPECT_EQ(e.ok(), c.ok) << c.name;
    if (!c.ok) { EXPECT_EQ(e.type(), ErrorProto::kInvalidRequest) << c.name; }
  }
}

TEST(AzureUtilTest, SameOrigin) {
  const std::string ep = "https://management.azure.com/";
  // Host case and an explicit default port make no difference. The ".evil.example" and
  // "@evil.example" rows begin with the endpoint's text yet name another host, so a plain prefix
  // comparison would wrongly accept them.
  const struct {
    const char* url;
    bool same;
  } cases[] = {{"https://management.azure.com/subscriptions/s?api-version=1", true},
               {"https://MANAGEMENT.azure.com:443/x", true},
               {"https://management.azure.com:8443/x", false},
               {"http://management.azure.com/x", false},
               {"https://management.azure.com.evil.example/x", false},
               {"https://management.azure.com@evil.example/x", false},
               {"management.azure.com/x", false},
               {"https://evil.example/?https://management.azure.com/", false}};
  for (const auto& c : cases) EXPECT_EQ(SameOrigin(c.url, ep), c.same) << c.url;
  EXPECT_TRUE(SameOrigin("https://127.0.0.1:4443/p", "https://127.0.0.1:4443/"));
}

}  // namespace
}  // namespace tarvex::pellix::cloud::azure
