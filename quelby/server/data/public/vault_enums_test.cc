/*
 * Pins the vault enumerations in three areas: JSON reading and writing, the display texts in both
 * directions, and the credential kinds and provider groups from the header under test. Several of
 * these types read leniently, storing -1 for a name they do not know, so a bad input shows up as
 * an error only when the value is written again. The tables therefore check numbers and error
 * texts side by side.
 */
#include "quelby/server/data/public/vault_enums.h"

#include <gtest/gtest.h>

#include "quelby/server/data/public/enum_test_helpers.h"
#include "util/record/json.h"

namespace quelby::server::data::public_ {
namespace {

using testing::ReadAs;
using testing::ReadCase;
using testing::WriteAs;
using testing::WriteCase;

TEST(VaultEnumsTest, LenientReadersStoreMinusOneAndFailOnlyWhenWritten) {
  // A miss does not stop the rest of a list: ["kAmazonC2", "kNAS"] gives "-1,10" with no error.
  // VaultType treats the number 2 as an unknown name and also stores -1. The Google tier and WAL
  // location readers are strict and fail at once.
  const ReadCase reads[] = {
      {"external target by name", &ReadAs<ExternalTargetType>, R"(["kAmazonC2S"])", "20", ""},
      {"misspelt name", &ReadAs<ExternalTargetType>, R"(["kAmazonC2", "kNAS"])", "-1,10", ""},
      {"a number is a name that is missing", &ReadAs<VaultType>, "[2]", "-1", ""},
      {"ownership", &ReadAs<VaultOwnership>, R"(["kOwnershipContextDraVik", "x"])", "1,-1", ""},
      {"tier table kind", &ReadAs<AmazonTierType>, R"(["kAmazonS3Glacier"])", "6", ""},
      {"tier, lower case", &ReadAs<GoogleTierType>, R"(["kgooglenearline"])", "",
       "Invalid Google Tier Type kgooglenearline"},
      {"wal location", &ReadAs<DesiredWalLocation>, "[0]", "", "Invalid enum 0"},
  };
  for (const auto& c : reads) {
    std::string numbers;
    EXPECT_EQ(c.read(c.json, &numbers), c.err) << c.what;
    if (!*c.err) { EXPECT_EQ(numbers, c.numbers) << c.what; }
  }
  // This is where a stored -1 finally surfaces. The error text distinguishes
  // "*public.ExternalTargetType" from "public.VaultUsageType", and the star is part of the
  // expected message.
  const WriteCase writes[] = {
      {"back unchanged", &WriteAs<ExternalTargetType>, 20, R"(["kAmazonC2S"])"},
      {"the -1 of a miss", &WriteAs<ExternalTargetType>, -1,
       "error: json: error calling MarshalJSON for type *public.ExternalTargetType: Unknown vault type -1"},
      {"usage type on the value", &WriteAs<VaultUsageType>, -1,
       "error: json: error calling MarshalJSON for type public.VaultUsageType: Unknown vault usage type -1"},
      {"ownership", &WriteAs<VaultOwnership>, 5,
       "error: json: error calling MarshalJSON for type public.VaultOwnership: Unknown vault ownership 5"},
      {"azure tier", &WriteAs<AzureTierType>, 9,
       "error: json: error calling MarshalJSON for type *public.AzureTierType: Unknown Azure tier type 9"},
  };
  for (const auto& c : writes) EXPECT_EQ(c.write(c.n), c.want) << c.what;
}

// The two kinds of writer differ when the enumeration is a map value: VaultUsageType is written by
// name, while VaultType falls back to its bare number, 10 for kNAS.
TEST(VaultEnumsTest, WritersOnTheValueNameMapValues) {
  record::Map<VaultUsageType> usage;
  usage["u"] = VaultUsageType::kCloudSpill;
  EXPECT_EQ(record::ToJsonString(usage), R"({"u":"kCloudSpill"})");
  record::Map<VaultType> type;
  type["t"] = VaultType::kNAS;
  EXPECT_EQ(record::ToJsonString(type), R"({"t":10})");
}

// Reduces optionals of different enumerations to one integer type, so a single table can hold the
// results of many converters. The marker for no value is kept apart from -1, which the lenient
// readers store as a value.
template <class E>
int64_t Num(const std::optional<E>& v) {
  return v ? static_cast<int64_t>(*v) : -100;  // -100: no reference
}

TEST(VaultEnumsTest, DisplayTextsInAnyCase) {
  // Each converter has its own vocabulary, so "Amazon" is 16 as a target but unknown as a vault
  // type. Punctuation counts, as the underscore in "S3_compatible" shows, and "4" and "4.0" are
  // separate versions, 2 and 3. The Kelvin sign matches k but the long s does not match s, which
  // fits a comparison by lower-casing: the Kelvin sign lower-cases to k, and the long s is already
  // lower case.
  struct {
    const char* text;
    int64_t got;
    int64_t want;
  } cases[] = {
      {"google-dra", Num(DisplayStringToVaultType("google-dra")), 7},
      {"Amazon as a vault type", Num(DisplayStringToVaultType("Amazon")), -100},
      {"Amazon as a target", Num(DisplayStringToExternalTargetType("Amazon")), 16},
      {"MICROSOFT-AZURE", Num(DisplayStringToExternalTargetType("MICROSOFT-AZURE")), 14},
      {"Azure as a target", Num(DisplayStringToExternalTargetType("Azure")), -100},
      {"underscore for hyphen", Num(DisplayStringToVaultType("S3_compatible")), -100},
      {"cloud-SPILL", Num(DisplayStringToVaultUsageType("cloud-SPILL")), 1},
      {"nfs", Num(DisplayStringToShareType("nfs")), 1},
      {"4", Num(DisplayStringToNfsVersionNumber("4")), 2},
      {"4.0", Num(DisplayStringToNfsVersionNumber("4.0")), 3},
      {"v4", Num(DisplayStringToNfsVersionNumber("v4")), -100},
      {"krb5i", Num(DisplayStringToNfsSecurityType("krb5i")), 4},
      {"Kelvin sign for K", Num(DisplayStringToNfsSecurityType("\u212ARB5P")), 5},
      {"long s is not s", Num(DisplayStringToNfsSecurityType("\u017Fys")), -100},
      {"amazon-s3-intelligent", Num(ConvertStringToAWSTierType("amazon-s3-intelligent")), 5},
      {"Amazon-S3-Intelligent-Tiering", Num(ConvertStringToAWSTierType("Amazon-S3-Intelligent-Tiering")), -100},
      {"Google-nearline", Num(ConvertStringToGoogleTierType("Google-nearline")), 2},
      {"AZURE-COOL", Num(ConvertStringToAzureTierType("AZURE-COOL")), 2},
      {"oracle-archive", Num(ConvertStringToOracleTierType("oracle-archive")), 2},
      {"empty", Num(ConvertStringToOracleTierType("")), -100},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.text;
}

TEST(VaultEnumsTest, ReverseDisplayConverters) {
  std::string err;
  // One err string serves the whole test, so a successful call must leave it empty and a failing
  // one must replace the previous message.
  EXPECT_EQ(VaultTypeToDisplayString(VaultType::kS3Gov, &err), "AWS-Gov-Cloud");
  EXPECT_EQ(err, "");
  // kAzure has no display text as a vault type, yet the enumerator of the same name in
  // ExternalTargetType does, as "Microsoft-Azure" below. An absent value has its own message,
  // distinct from that of an unknown one.
  EXPECT_EQ(VaultTypeToDisplayString(VaultType::kAzure, &err), "");
  EXPECT_EQ(err, "Unknown vault type 14");
  EXPECT_EQ(VaultTypeToDisplayString(std::nullopt, &err), "");
  EXPECT_EQ(err, "Vault type nil");
  EXPECT_EQ(ExternalTargetTypeToDisplayString(ExternalTargetType::kAzure, &err), "Microsoft-Azure");
  EXPECT_EQ(ExternalTargetTypeToDisplayString(std::nullopt, &err), "");
  EXPECT_EQ(err, "Vault type nil");
  EXPECT_EQ(VaultUsageTypeToDisplayString(VaultUsageType::kZudedArchival, &err), "");
  EXPECT_EQ(err, "Unknown vault usage type 2");
  EXPECT_EQ(VaultUsageTypeToDisplayString(std::nullopt, &err), "");
  EXPECT_EQ(err, "Vault usage type nil");
  // This converter takes no err argument, so a failure comes back as the text itself.
  EXPECT_EQ(ShareTypeToDisplayString(ShareType::kCIFS), "CIFS");
  EXPECT_EQ(ShareTypeToDisplayString(std::nullopt), "Share Type nil");
  EXPECT_EQ(ShareTypeToDisplayString(static_cast<ShareType>(5)), "Unknown Share Type 5");
}

TEST(VaultEnumsTest, CredentialKinds) {
  using C = tarvex::configs::ClusterConfigProto_CloudCredentials_Type;
  // Types are given as raw numbers so that 0 and -1, which must be refused, can sit in the same
  // table. The last two rows expect kGoogle with a message, whereas 15 expects kGoogle with none.
  struct {
    int n;
    C want;
    const char* err;
  } cases[] = {
      {15, tarvex::configs::ClusterConfigProto_CloudCredentials_Type_kGoogle, ""},
      {17, tarvex::configs::ClusterConfigProto_CloudCredentials_Type_kAmazon, ""},
      {9, tarvex::configs::ClusterConfigProto_CloudCredentials_Type_kAmazon, ""},
      {13, tarvex::configs::ClusterConfigProto_CloudCredentials_Type_kMicrosoft, ""},
      {0, tarvex::configs::ClusterConfigProto_CloudCredentials_Type_kGoogle, "Unknown vault type 0"},
      {-1, tarvex::configs::ClusterConfigProto_CloudCredentials_Type_kGoogle, "Unknown vault type -1"},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(GetVaultCloudCredentialType(static_cast<ExternalTargetType>(c.n), &err), c.want) << c.n;
    EXPECT_EQ(err, c.err) << c.n;
  }
  std::string err;
  // Only err matters for this first call. The second one returns the same QStar kind for kNAS, and
  // the message with its number 10 is what marks the failure.
  GetVaultMediaServerCredentialType(ExternalTargetType::kQStarTape, &err);
  EXPECT_EQ(err, "");
  EXPECT_EQ(GetVaultMediaServerCredentialType(ExternalTargetType::kNAS, &err),
            tarvex::configs::ClusterConfigProto_MediaServerCredentials_Type_kQStar);
  EXPECT_EQ(err, "Unknown Media Server vault type 10");
}

TEST(VaultEnumsTest, ProviderGroups) {
  const auto& groups = VaultGroupMap();
  EXPECT_EQ(groups.at("kGlacier"), "kAws");
  EXPECT_EQ(groups.at("kQStarTape"), "kQStar");
  // The name of kS3Gov is not a key of the table, so its provider group cannot be found this way.
  // The check uses count because at would throw on the missing key.
  EXPECT_EQ(groups.count(record::EnumString(VaultType::kS3Gov)), 0u);
}

}  // namespace
}  // namespace quelby::server::data::public_
