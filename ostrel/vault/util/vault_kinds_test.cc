/*
 * Checks how vault records are classified and which capabilities, retention days and uptier times
 * follow from them. Most tests are tables: a row holds a vault record in protobuf text format, a
 * helper parses it, and the result is compared with the row's expected values. For the broad
 * tables the whole set of traits is flattened into one string, so a trait that appears
 * unexpectedly fails a row just as a missing one does. Flags are process-wide state that the
 * functions read at each call, so tests that change them restore them through a flag saver. The
 * last test runs against a feature enabler started by a fixture, where the stored feature list has
 * to be in place before the enabler is queried.
 */
#include "ostrel/vault/util/vault_kinds.h"

#include <gflags/gflags.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "configs/cluster_config.h"
#include "configs/testing/fixtures.h"
#include "pellix/base/feature_enabler.h"
#include "pellix/base/feature_enabler.pb.h"
#include "pellix/base/testing/constituents_fixture.h"
#include "testing/base/log_capture.h"

namespace tarvex::ostrel::vault::util {
namespace {

// Turns text format into a vault record. Field numbers and enum numbers are checked by the parser,
// so a row can only use names and values that the proto defines.
Vault ParseVault(const std::string& text) {
  Vault vault;
  google::protobuf::TextFormat::Parser parser;
  // Lets a row leave out required fields, so that it states only what the case depends on.
  parser.AllowPartialMessage(true);
  // A malformed row aborts the run and prints its text. Returning a half-filled record instead
  // would let rows that expect few traits pass for the wrong reason.
  CHECK(parser.ParseFromString(text, &vault)) << text;
  return vault;
}

// No feature enabler.
const pellix::FeatureListProto* const kNoEnabler = nullptr;

// Every kind and capability that holds for the vault, then its retention
// days and uptier seconds.
std::string Describe(const Vault& v) {
  // The order here is the order of the words in the expected strings, so a new entry must be added
  // to the strings at the same position for each row where it holds. Entries are plain function
  // pointers, which is why the two WORM tests, with their second argument and their overloads, are
  // wrapped in lambdas without captures. The typed null they pass selects the feature-list
  // overload and means no enabler, so only flags and the record can turn WORM off in these tables.
  const std::pair<const char*, bool (*)(const Vault&)> tests[] = {
      {"Azure", IsAzureVault},
      {"AzureArchive", IsAzureArchiveVault},
      {"AzureCool", IsAzureCoolTierVault},
      {"Google", IsGoogleVault},
      {"GoogleColdline", IsGoogleColdlineVault},
      {"GoogleNearline", IsGoogleNearlineVault},
      {"Glacier", IsGlacierVault},
      {"S3", IsS3Vault},
      {"S3IntelligentTiering", IsS3IntelligentTieringVault},
      {"S3Glacier", IsS3GlacierVault},
      {"S3DeepArchive", IsS3GlacierDeepArchiveVault},
      {"S3Compatible", IsS3CompatibleVault},
      {"Oracle", IsOracleVault},
      {"OracleArchive", IsOracleArchiveVault},
      {"NAS", IsNASVault},
      {"QStar", IsQStarVault},
      {"NonScalable", IsNonScalableVault},
      {"ArchiveTier", IsArchiveTierVault},
      {"Snowball", IsSnowballTarget},
      {"IAMRole", IsVaultUsingIAMRole},
      {"ArchiveObjects", CanHaveObjectsInArchiveTier},
      {"Expedited", IsExpeditedRestoreSupported},
      {"StandardFLR", ShouldUseStandardRetrievalForFLR},
      {"KepSafe", IsKepSafeAPISupported},
      {"SkipPrep", ShouldSkipObjectPreparation},
      {"Remote", ShouldMarkVaultAsRemote},
      {"ForeverInc", IsForeverIncrementalArchiveSupported},
      {"CopyRanges", IsCopyRangesAPISupported},
      {"ValidateRanges", IsValidateObjectRangesAPISupported},
      {"WormSupported",
       [](const Vault& vault) { return IsWORMArchivalSupported(vault, kNoEnabler); }},
      {"WormCapable", [](const Vault& vault) { return IsVaultWORMCapable(vault, kNoEnabler); }},
  };
  std::string out;
  for (const auto& [name, test] : tests) {
    // Each name brings its own trailing space, so the string for a vault without traits starts
    // directly with "retention=".
    if (test(v)) out += std::string(name) + " ";
  }
  // The default VaultParams carries no retrieval type, so the uptier figure is the one used when a
  // restore does not ask for a particular retrieval. Other retrieval types have their own test.
  return out + "retention=" + std::to_string(GetMinimumObjectRetentionDays(v)) +
         " uptier=" + std::to_string(GetUptierTimeSecs(v, VaultParams()));
}

// Relies on the joining of adjacent string literals, so the argument must itself be a literal. The
// literal in front ends with a space to keep its last token apart from "config".
#define AMAZON(props) \
  "config { cloud_vault_config { cloud_properties { amazon_properties { " props " } } } } "
// Stops one level higher than AMAZON, so the argument names the provider's message too, as in
// "azure_properties { tier_type: 2 }".
#define CLOUD(props) "config { cloud_vault_config { cloud_properties { " props " } } } "

// Rows differ in small steps to show which field decides. Lambda versions, for example: version 1
// gives CopyRanges alone, version 2 gives CopyRanges and ValidateRanges. Setting
// forever_incremental_archives_enabled removes WormSupported even where ForeverInc does not hold,
// as for type 16 with tier 5.
TEST(VaultKindsTest, KindsAndCapabilitiesByRecord) {
  // Type and provider properties are judged separately, so one record can be of several kinds:
  // type 4 with Azure tier 3 is both AzureArchive and S3Compatible, and type 3 with empty
  // google_properties is both Azure and Google. Where several uptier rules could apply, their
  // order shows: an Oracle record alone gives 3600 seconds, but type 2 with Oracle properties
  // gives the S3 figure, 18000 (5 hours). The Azure figure, 54000, is 15 hours, and deep archive's
  // 43200 is 12.
  const struct {
    const char* vault;
    const char* traits;
  } cases[] = {
      // Amazon without cloud properties is no kind at all.
      {"type: 16", "retention=0 uptier=-1"},
      {"type: 16 " AMAZON("tier_type: 6"),
       "S3Glacier ArchiveTier ArchiveObjects Expedited KepSafe WormSupported retention=90 "
       "uptier=18000"},
      {"type: 16 " AMAZON("tier_type: 5"),
       "S3 S3IntelligentTiering ArchiveObjects Expedited KepSafe WormSupported retention=0 "
       "uptier=18000"},
      {"type: 16 " AMAZON("tier_type: 0"), "retention=0 uptier=-1"},
      {"type: 9 " AMAZON("tier_type: 7"),
       "S3DeepArchive ArchiveTier ArchiveObjects KepSafe WormSupported retention=180 "
       "uptier=43200"},
      {"type: 20 " AMAZON("tier_type: 3"),
       "Glacier ArchiveTier ArchiveObjects Expedited retention=90 uptier=18000"},
      {"type: 16 config { cloud_vault_config { credentials { amazon { auth_method: 1 } } "
       "cloud_properties { amazon_properties { tier_type: 1 } } } }",
       "S3 IAMRole ArchiveObjects Expedited KepSafe WormSupported retention=0 uptier=18000"},
      {"type: 2 on_prem_vault_info { is_aws_snowball: true } is_data_in_remote_env: false",
       "S3 Snowball ArchiveObjects Expedited KepSafe WormSupported retention=0 uptier=18000"},
      {"type: 1", "Glacier ArchiveTier ArchiveObjects Expedited retention=90 uptier=18000"},
      // An archive Azure type needs a cloud configuration to be an archive vault.
      {"type: 13", "Azure ArchiveObjects KepSafe WormSupported retention=0 uptier=54000"},
      {"type: 13 config { cloud_vault_config { name: \"a\" } }",
       "Azure AzureArchive ArchiveTier ArchiveObjects KepSafe WormSupported retention=180 "
       "uptier=54000"},
      {"type: 14 " CLOUD("azure_properties { tier_type: 2 }"),
       "Azure AzureCool ArchiveObjects KepSafe WormSupported retention=30 uptier=54000"},
      {"type: 4 " CLOUD("azure_properties { tier_type: 3 }"),
       "Azure AzureArchive S3Compatible NonScalable ArchiveTier ArchiveObjects KepSafe Remote "
       "retention=180 uptier=54000"},
      // Oracle only by its properties.
      {"type: 17", "retention=0 uptier=-1"},
      {"type: 17 " CLOUD("oracle_properties { }"), "Oracle ArchiveObjects retention=0 uptier=3600"},
      {"type: 2 " CLOUD("oracle_properties { tier_type: 2 }"),
       "S3 Oracle OracleArchive ArchiveTier ArchiveObjects Expedited KepSafe WormSupported "
       "retention=0 uptier=18000"},
      {"type: 0", "Google GoogleNearline retention=30 uptier=-1"},
      {"type: 15 " CLOUD("google_properties { tier_type: 3 }"),
       "Google GoogleColdline retention=90 uptier=-1"},
      {"type: 3 " CLOUD("google_properties { }"),
       "Azure Google ArchiveObjects KepSafe WormSupported retention=0 uptier=54000"},
      {"type: 10", "NAS NonScalable SkipPrep Remote retention=0 uptier=-1"},
      {"type: 5", "QStar NonScalable retention=0 uptier=-1"},
      {"type: 4", "S3Compatible NonScalable Remote retention=0 uptier=-1"},
      // Carrying is_data_in_remote_env at all keeps a vault local.
      {"type: 4 is_data_in_remote_env: false", "S3Compatible NonScalable retention=0 uptier=-1"},
      // Forever-incremental archives, lambda functions and their exclusion of WORM.
      {"type: 2 forever_incremental_archives_enabled: true " AMAZON(
           "enable_lambda_based_gc: true lambda_function_version: 1"),
       "S3 ArchiveObjects Expedited KepSafe ForeverInc CopyRanges retention=0 uptier=18000"},
      {"type: 14 is_worm_capable: true " CLOUD(
           "azure_properties { enable_lambda_based_gc: true lambda_function_version: 2 }"),
       "Azure ArchiveObjects KepSafe CopyRanges ValidateRanges WormSupported WormCapable "
       "retention=0 uptier=54000"},
      {"type: 15 forever_incremental_archives_enabled: true",
       "Google ForeverInc retention=0 uptier=-1"},
      {"type: 16 forever_incremental_archives_enabled: true " AMAZON("tier_type: 5"),
       "S3 S3IntelligentTiering ArchiveObjects Expedited KepSafe retention=0 uptier=18000"},
      {"type: 16 forever_incremental_archives_enabled: true " AMAZON("tier_type: 6"),
       "S3Glacier ArchiveTier ArchiveObjects Expedited KepSafe ForeverInc retention=90 "
       "uptier=18000"},
      {"type: 13 forever_incremental_archives_enabled: true config { cloud_vault_config { } }",
       "Azure AzureArchive ArchiveTier ArchiveObjects KepSafe retention=180 uptier=54000"},
      {"type: 10 forever_incremental_archives_enabled: true",
       "NAS NonScalable SkipPrep Remote ForeverInc retention=0 uptier=-1"},
      {"type: 2 is_worm_capable: true",
       "S3 ArchiveObjects Expedited KepSafe WormSupported WormCapable retention=0 uptier=18000"},
      {"type: 4 is_worm_capable: true", "S3Compatible NonScalable Remote retention=0 uptier=-1"},
  };
  // The record's text is printed on failure, since the rows carry no other name.
  for (const auto& c : cases) {
    EXPECT_EQ(Describe(ParseVault(c.vault)), c.traits) << c.vault;
  }
}

// Each row changes a single flag and expects the full trait string, so side effects on other
// traits show as well. Some rows mark the limits of a flag:
// frimble_skip_object_preparation_for_restores adds SkipPrep to type 16 but not to type 1, and the
// standard-retrieval flag leaves an Azure vault as it was. vault_max_uptier_time replaces the
// figure even where no rule applies, turning Google's -1 into 600.
TEST(VaultKindsTest, FlagsChangeCapabilities) {
  const struct {
    const char* flag;
    const char* value;
    const char* vault;
    const char* traits;
  } cases[] = {
      {"vault_adapter_use_on_disk_impl", "true", "type: 16",
       "ArchiveObjects retention=0 uptier=-1"},
      {"ostrel_vault_s3_expedite_restore", "false", "type: 2",
       "S3 ArchiveObjects KepSafe WormSupported retention=0 uptier=18000"},
      {"ostrel_enable_flr_using_standard_retrieval_from_glacier", "true", "type: 1",
       "Glacier ArchiveTier ArchiveObjects Expedited StandardFLR retention=90 uptier=18000"},
      {"ostrel_enable_flr_using_standard_retrieval_from_glacier", "true", "type: 14",
       "Azure ArchiveObjects KepSafe WormSupported retention=0 uptier=54000"},
      {"frimble_skip_object_preparation_for_restores", "true", "type: 16",
       "SkipPrep retention=0 uptier=-1"},
      {"frimble_skip_object_preparation_for_restores", "true", "type: 1",
       "Glacier ArchiveTier ArchiveObjects Expedited retention=90 uptier=18000"},
      {"vault_s3_compatible_enable_worm_support", "true", "type: 4 is_worm_capable: true",
       "S3Compatible NonScalable KepSafe Remote WormSupported WormCapable retention=0 uptier=-1"},
      {"frimble_master_enable_local_csr_copy_for_nas_targets", "false", "type: 10",
       "NAS NonScalable SkipPrep retention=0 uptier=-1"},
      {"frimble_master_enable_local_csr_copy_for_s3_compatible_targets", "false", "type: 4",
       "S3Compatible NonScalable retention=0 uptier=-1"},
      {"vault_max_uptier_time", "600", "type: 15", "Google retention=0 uptier=600"},
      {"vault_max_uptier_time", "600", "type: 1",
       "Glacier ArchiveTier ArchiveObjects Expedited retention=90 uptier=600"},
      {"ostrel_vault_s3_glacier_min_retention_days", "7", "type: 1",
       "Glacier ArchiveTier ArchiveObjects Expedited retention=7 uptier=18000"},
      {"vault_forever_incremental_gcp_hot_tier_supported", "false",
       "type: 15 forever_incremental_archives_enabled: true", "Google retention=0 uptier=-1"},
      {"vault_forever_incremental_glacier_supported", "false",
       "type: 16 forever_incremental_archives_enabled: true " AMAZON("tier_type: 7"),
       "S3DeepArchive ArchiveTier ArchiveObjects KepSafe retention=180 uptier=43200"},
      {"vault_forever_incremental_azure_hot_tier_supported", "false",
       "type: 14 forever_incremental_archives_enabled: true",
       "Azure ArchiveObjects KepSafe retention=0 uptier=54000"},
      {"vault_forever_incremental_azure_archive_tier_supported", "true",
       "type: 13 forever_incremental_archives_enabled: true config { cloud_vault_config { } }",
       "Azure AzureArchive ArchiveTier ArchiveObjects KepSafe ForeverInc retention=180 "
       "uptier=54000"},
      // Lambda functions are off for STS credentials only while the flag is off.
      {"ostrel_vault_s3_enable_lambda_for_sts", "false",
       "type: 2 config { cloud_vault_config { credentials { amazon { auth_method: 2 } } "
       "cloud_properties { amazon_properties { enable_lambda_based_gc: true "
       "lambda_function_version: 3 } } } }",
       "S3 ArchiveObjects Expedited KepSafe WormSupported retention=0 uptier=18000"},
      {"ostrel_vault_s3_enable_lambda_for_sts", "false",
       "type: 2 config { cloud_vault_config { credentials { amazon { auth_method: 1 } } "
       "cloud_properties { amazon_properties { enable_lambda_based_gc: true "
       "lambda_function_version: 3 } } } }",
       "S3 IAMRole ArchiveObjects Expedited KepSafe CopyRanges ValidateRanges WormSupported "
       "retention=0 uptier=18000"},
      // With the WORM flag off no vault supports WORM archives, and an S3
      // vault loses the capability too.
      {"ostrel_vault_enable_worm_archives", "false", "type: 2 is_worm_capable: true",
       "S3 ArchiveObjects Expedited KepSafe retention=0 uptier=18000"},
  };
  for (const auto& c : cases) {
    // Declared inside the loop so that its destructor restores the flags after each row, also when
    // the assertion below leaves the test early. With one saver for the whole loop, the 600 set
    // for vault_max_uptier_time would show up in the rows after it.
    google::FlagSaver saver;
    // SetCommandLineOption returns an empty string for an unknown flag or an unparsable value.
    // Stopping here keeps a misspelled name from being tested against unchanged flags.
    ASSERT_FALSE(google::SetCommandLineOption(c.flag, c.value).empty()) << c.flag;
    EXPECT_EQ(Describe(ParseVault(c.vault)), c.traits) << c.flag << " " << c.vault;
  }
}

// The retrieval type matters only for Amazon vaults here, and its effect depends on the tier. Type
// 2 brings tier 6 down to 300 seconds, but for deep archive (tier 7) it gives 43200, the same as
// no retrieval type. Type 1 raises them to 43200 and 172800 (48 hours). The Azure row stays at
// 54000 although a retrieval type is set.
TEST(VaultKindsTest, UptierTimeByRetrievalType) {
  const struct {
    const char* vault;
    int retrieval_type;  // -1: none
    int32_t secs;
  } cases[] = {
      {"type: 16 " AMAZON("tier_type: 6"), 2, 300},
      {"type: 16 " AMAZON("tier_type: 6"), 1, 43200},
      {"type: 16 " AMAZON("tier_type: 6"), 0, 18000},
      {"type: 1", 2, 300},
      {"type: 2", 1, 43200},
      {"type: 16 " AMAZON("tier_type: 7"), 2, 43200},
      {"type: 16 " AMAZON("tier_type: 7"), 1, 172800},
      {"type: 16 " AMAZON("tier_type: 7"), -1, 43200},
      {"type: 14", 1, 54000},
  };
  for (const auto& c : cases) {
    // Built anew for each row, so a retrieval type set for one row cannot reach the next.
    VaultParams params;
    // The mutable accessors create the nested messages they pass through. Skipping them for -1
    // leaves restore_params absent, which is a different input from retrieval type 0.
    if (c.retrieval_type >= 0) {
      params.mutable_restore_params()->mutable_glacier()->set_retrieval_type(
          static_cast<VaultParams::RestoreParams::Glacier::RetrievalType>(c.retrieval_type));
    }
    EXPECT_EQ(GetUptierTimeSecs(ParseVault(c.vault), params), c.secs)
        << c.vault << " " << c.retrieval_type;
  }
}

TEST(VaultKindsTest, TierAndTypeSets) {
  // Going through the whole range catches a tier wrongly added to the set as well as one dropped
  // from it. Tier 5, intelligent tiering, counts as hot even though such a vault can have objects
  // in an archive tier. Tiers 3, 6 and 7 are those the first table reports as ArchiveTier.
  for (int tier = 0; tier <= 9; ++tier) {
    const bool hot = tier == 1 || tier == 2 || tier == 4 || tier == 5 || tier == 8;
    EXPECT_EQ(IsS3HotTier(static_cast<AmazonTierType>(tier)), hot) << tier;
  }
  // Only types 21 and 22 match. The function takes the bare type, so no record is needed, and it
  // is left out of the trait table for that reason.
  for (int type = 0; type <= 23; ++type) {
    EXPECT_EQ(IsAzureStackVault(static_cast<configs::ClusterConfigProto_Vault_Type>(type)),
              type == 21 || type == 22)
        << type;
  }
  // Compares the characters, not the addresses of the two arrays. The suffix is part of stored key
  // names, so a changed value would address different keys.
  EXPECT_STREQ(multitenancy_zentor_key_appending, "_mt");
  EXPECT_EQ(kerberos_nfs_security_types, (std::vector<int>{3, 4, 5}));
  // These are enum numbers, not protocol versions: the value 2 already stands for an NFSv4
  // variant, while 0 and 1 are below it.
  EXPECT_EQ(nfs4_nfs_version_numbers, (std::vector<int>{2, 3, 4, 5}));
}

// An object counts as hot only when a download context states that its restore has finished. An
// empty context, an unset restore_finished and a Glacier context all give false.
TEST(VaultKindsTest, ObjectInHotTier) {
  const std::pair<const char*, bool> cases[] = {
      {"", false},
      {"s3_download_context { restore_finished: true }", true},
      {"s3_download_context { restore_finished: false }", false},
      {"azure_download_context { restore_finished: true }", true},
      {"on_disk_vault_download_context { restore_finished: true }", true},
      {"on_disk_vault_download_context { }", false},
      {"glacier_download_context { }", false},
  };
  for (const auto& [text, hot] : cases) {
    VaultDownloadContextProto context;
    google::protobuf::TextFormat::Parser parser;
    parser.AllowPartialMessage(true);
    // An assertion rather than an expectation, because a context that failed to parse could look
    // empty and satisfy a row that expects false.
    ASSERT_TRUE(parser.ParseFromString(text, &context)) << text;
    EXPECT_EQ(IsObjectInHotTier(context), hot) << text;
  }
}

// Builds an immutable configuration from text, in the shared pointer form that the functions under
// test take.
std::shared_ptr<const configs::ClusterConfig> Cluster(const std::string& text) {
  return std::make_shared<const configs::ClusterConfig>("cluster_config",
                                                        configs::testing::ParseConfig(text), 1);
}

// The first case is the baseline that gets validated. Each of the other two changes one thing, the
// cluster's is_zelvaas or the vault's ownership_context, and that alone is enough to switch
// validation off.
TEST(VaultKindsTest, ShouldValidateVaultCredentials) {
  const auto plain = Cluster("");
  const auto zelvaas = Cluster("is_zelvaas: true");
  EXPECT_TRUE(ShouldValidateVaultCredentials(ParseVault("type: 2"), plain));
  EXPECT_FALSE(ShouldValidateVaultCredentials(ParseVault("type: 2"), zelvaas));
  EXPECT_FALSE(ShouldValidateVaultCredentials(ParseVault("type: 2 ownership_context: 1"), plain));
}

// Without a previous record, deployment needs a forever-incremental S3 or Azure vault, no
// usage_type of 1, and a cluster that is not the cloud edition. With a previous record, that
// record's lambda settings decide.
TEST(VaultKindsTest, ShouldDeployLambdaFunction) {
  const auto on_prem = Cluster(
      "cluster_partition_vec { name: \"p\" id: 3 } "
      "node_vec { id: 1 cluster_partition_id: 3 product_model: 1 }");
  // Differs from the cluster above only in product_model, so a different result can come only from
  // the node's model.
  const auto aws_ce = Cluster(
      "cluster_partition_vec { name: \"p\" id: 3 } "
      "node_vec { id: 1 cluster_partition_id: 3 product_model: 103 }");
  const char* const s3 = "type: 2 forever_incremental_archives_enabled: true";
  // In the previous record an unset enable_lambda_based_gc is not the same as false: Amazon
  // properties with only a tier call for a deployment, while an explicit false does not. An
  // enabled record without a version counts as older than version 2 and is deployed again;
  // versions 2 and 3 are left alone. A previous record with no Amazon or Azure properties gives
  // false.
  const struct {
    const char* vault;
    bool cloud_edition;
    const char* previous;  // null: none
    bool deploy;
  } cases[] = {
      {s3, false, nullptr, true},
      {"type: 2 forever_incremental_archives_enabled: true usage_type: 1", false, nullptr, false},
      {"type: 2", false, nullptr, false},
      {"type: 15 forever_incremental_archives_enabled: true", false, nullptr, false},
      {s3, true, nullptr, false},
      {"type: 14 forever_incremental_archives_enabled: true", false, nullptr, true},
      // The previous record's lambda settings: enabled below the current
      // version (2), or never set, call for a deployment.
      {s3, false, "type: 2 " AMAZON("enable_lambda_based_gc: true"), true},
      {s3, false, "type: 2 " AMAZON("enable_lambda_based_gc: true lambda_function_version: 2"),
       false},
      {s3, false, "type: 2 " AMAZON("enable_lambda_based_gc: false"), false},
      {s3, false, "type: 2 " AMAZON("tier_type: 1"), true},
      {s3, false,
       "type: 14 " CLOUD("azure_properties { enable_lambda_based_gc: true "
                         "lambda_function_version: 1 }"),
       true},
      {s3, false,
       "type: 14 " CLOUD("azure_properties { enable_lambda_based_gc: true "
                         "lambda_function_version: 3 }"),
       false},
      {s3, false, "type: 15 " CLOUD("google_properties { }"), false},
      {s3, false, "type: 2", false},
  };
  for (const auto& c : cases) {
    const Vault vault = ParseVault(c.vault);
    Vault previous;
    if (c.previous) previous = ParseVault(c.previous);
    // A missing previous record must be passed as null, not as an empty message. For the same S3
    // vault, null leads to a deployment, while a previous record holding just "type: 2" does not.
    EXPECT_EQ(ShouldDeployLambdaFunction(c.cloud_edition ? aws_ce : on_prem, vault,
                                         c.previous ? &previous : nullptr),
              c.deploy)
        << c.vault << " after " << (c.previous ? c.previous : "none");
  }
  // Must exist before the call below, since the test looks for the message that call logs.
  testing::LogCapture log;
  const Vault google = ParseVault("type: 15 id: 7");
  // A previous record of another provider is handled by returning false and logging, not by a
  // fatal error.
  EXPECT_FALSE(ShouldDeployLambdaFunction(on_prem, ParseVault(s3), &google));
  EXPECT_NE(log.text().find("Not an AWS or Azure vault"), std::string::npos);
}

// Covers the feature list as an input beside flags and record. Features left unset read as off, so
// an empty list disables what a null list pointer leaves enabled.
TEST(VaultKindsTest, FeatureAndWormTests) {
  pellix::FeatureListProto none;
  pellix::FeatureListProto all;
  all.set_frimble_adapter_throttler_enabled(true);
  all.set_frimble_enable_worm_archives(true);
  all.set_frimble_enable_worm_archives_for_azure(true);
  all.set_ostrel_azure_auth_sas_token(true);
  // Separates the two WORM features: with this list S3 vaults may use WORM and Azure vaults may
  // not.
  pellix::FeatureListProto s3_only;
  s3_only.set_frimble_enable_worm_archives(true);

  EXPECT_FALSE(IsAdapterThrottlerEnabled(none));
  EXPECT_TRUE(IsAdapterThrottlerEnabled(all));
  EXPECT_FALSE(IsAzureADSASTokenEnabled(none));
  EXPECT_TRUE(IsAzureADSASTokenEnabled(all));

  const Vault s3 = ParseVault("type: 2 is_worm_capable: true");
  const Vault azure = ParseVault("type: 14 is_worm_capable: true");
  const Vault s3_compatible = ParseVault("type: 4 is_worm_capable: true");
  const Vault azure_not_capable = ParseVault("type: 14");
  // Capable also requires the record's is_worm_capable, while supported does not: the Azure vault
  // without that field is supported but not capable. The first two rows set a null list against an
  // empty one for the same vault. The S3-compatible vault fails both tests even with all four
  // features on, because it depends on the flag vault_s3_compatible_enable_worm_support.
  const struct {
    const Vault* vault;
    const pellix::FeatureListProto* features;
    bool capable;
    bool supported;
  } cases[] = {
      {&s3, kNoEnabler, true, true},        {&s3, &none, false, false},
      {&s3, &s3_only, true, true},          {&azure, &s3_only, false, false},
      {&azure, &all, true, true},           {&azure_not_capable, &all, false, true},
      {&s3_compatible, &all, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsVaultWORMCapable(*c.vault, c.features), c.capable) << c.vault->type();
    EXPECT_EQ(IsWORMArchivalSupported(*c.vault, c.features), c.supported) << c.vault->type();
  }

  // The table above has to run before these changes, because its rows expect WORM to be available.
  // The saver puts the flags back for tests that run later in the same process.
  google::FlagSaver saver;
  FLAGS_vault_enable_adapter_throttler = false;
  // The flag overrides the feature: the list still has the throttler turned on.
  EXPECT_FALSE(IsAdapterThrottlerEnabled(all));
  FLAGS_ostrel_vault_enable_worm_archives = false;
  // A null list normally enables WORM, but the flag is stronger. The same flag governs S3 and
  // Azure.
  EXPECT_FALSE(IsS3WORMArchivalEnabled(kNoEnabler));
  EXPECT_FALSE(IsAzureWORMArchivalEnabled(&all));
}

// Non-Kerberos security is accepted with any version and without the feature. Kerberos is checked
// for the version first, then for the feature. An absent version counts as below NFSv4, so
// security 4 without a version gets the version error even with the feature on, while security 3
// with version 2 and the feature off gets the upgrade error.
TEST(VaultKindsTest, NfsSecurityConfiguration) {
  constexpr char kNeedsV4[] =
      "Kerberos NFS security type supported only for NFS version numbers four and greater.";
  constexpr char kUpgrade[] =
      "Upgrade in progress. NFSv4 external NAS targets with Kerberos security not yet enabled.";
  const struct {
    int security;  // -1: absent
    int version;   // -1: absent
    bool feature;
    bool kerberos;
    bool nfs4;
    const char* error;  // empty: none
  } cases[] = {
      {-1, -1, false, false, false, ""},   {2, 1, false, false, false, ""},
      {2, 5, false, false, true, ""},      {4, -1, true, true, false, kNeedsV4},
      {3, 0, true, true, false, kNeedsV4}, {5, 1, true, true, false, kNeedsV4},
      {3, 2, false, true, true, kUpgrade}, {4, 4, true, true, true, ""},
      {5, 3, true, true, true, ""},        {0, 2, false, false, true, ""},
  };
  for (const auto& c : cases) {
    configs::ClusterConfigProto_NASServerCredentials credentials;
    // Fields marked -1 are left unset rather than set to a default, so the rows exercise true
    // absence.
    if (c.security >= 0) credentials.set_nfs_security_type(c.security);
    if (c.version >= 0) credentials.set_nfs_version_number(c.version);
    pellix::FeatureListProto features;
    features.set_kerberos_secured_nfs4_external_targets(c.feature);
    EXPECT_EQ(HasKerberosSecurityType(credentials), c.kerberos) << credentials.ShortDebugString();
    EXPECT_EQ(IsNfs4Vault(credentials), c.nfs4) << credentials.ShortDebugString();
    const Error error = HasValidNfsSecurityConfiguration(credentials, features);
    // The first character of the expected text tells whether an error is due: an empty string
    // starts with the terminating zero, which is false. The next check then also requires an
    // accepted configuration to have no detail text.
    EXPECT_EQ(error.type(), *c.error ? ErrorProto::kInvalid : ErrorProto::kNoError);
    EXPECT_EQ(error.error_detail(), c.error) << credentials.ShortDebugString();
  }
}

using FeatureEnablerTest = pellix::testing::ConstituentsTest;

// The enabler overloads read the enabler's current list.
TEST_F(FeatureEnablerTest, OverloadsReadTheEnablersList) {
  // The cluster configuration and the feature list are written before the constituent is created,
  // so that its enabler finds both when it starts.
  WriteClusterConfig(ClusterConfig(1));
  pellix::FeatureListProto stored;
  stored.set_frimble_enable_worm_archives(true);
  stored.set_frimble_adapter_throttler_enabled(true);
  stored.set_kerberos_secured_nfs4_external_targets(true);
  ASSERT_EQ(Update("feature_list", stored.SerializeAsString(), -1), zentor::ErrorProto::kNoError);
  Constituent* c = NewConstituent(1, {});
  // Waits until the constituent has reported its initialization; the enabler is queried only after
  // that.
  ASSERT_EQ(c->initialized->WaitFor(1).size(), 1u);
  // The constituent keeps ownership of the enabler, so the deleter does nothing; an ordinary
  // shared pointer would delete it a second time. This pointer must not be used after the
  // constituent is gone.
  const FeatureEnablerPtrConst enabler(c->enabler.get(), [](const pellix::FeatureEnabler*) {});
  // An empty pointer stands for the absent enabler, which the WORM overloads accept and treat as
  // enabling their feature.
  const FeatureEnablerPtrConst none;

  EXPECT_TRUE(IsAdapterThrottlerEnabled(enabler));
  // The SAS token feature was not stored, so it reads as off. This shows that the overload reports
  // the stored list and not simply that an enabler exists.
  EXPECT_FALSE(IsAzureADSASTokenEnabled(enabler));
  EXPECT_TRUE(IsS3WORMArchivalEnabled(enabler));
  EXPECT_FALSE(IsAzureWORMArchivalEnabled(enabler));
  // The same Azure question gives false with the enabler, whose list lacks the Azure feature, and
  // true without one.
  EXPECT_TRUE(IsAzureWORMArchivalEnabled(none));
  const Vault s3 = ParseVault("type: 2 is_worm_capable: true");
  const Vault azure = ParseVault("type: 14 is_worm_capable: true");
  EXPECT_TRUE(IsVaultWORMCapable(s3, enabler));
  EXPECT_FALSE(IsVaultWORMCapable(azure, enabler));
  EXPECT_TRUE(IsVaultWORMCapable(azure, none));
  EXPECT_FALSE(IsWORMArchivalSupported(azure, enabler));
  EXPECT_TRUE(IsWORMArchivalSupported(s3, enabler));

  // Kerberos over NFSv4.1 is accepted only with the cluster feature on, so the absence of an error
  // proves that the stored list was read. This overload takes the enabler by reference and so has
  // no case for a null one.
  configs::ClusterConfigProto_NASServerCredentials credentials;
  credentials.set_nfs_security_type(configs::ClusterConfigProto::kNfsSecurityTypeKRB5);
  credentials.set_nfs_version_number(configs::ClusterConfigProto::kNfsVersionNumber4_1);
  EXPECT_EQ(HasValidNfsSecurityConfiguration(credentials, *enabler).type(), ErrorProto::kNoError);
}

}  // namespace
}  // namespace tarvex::ostrel::vault::util
