/*
 * Checks, for a long table of record types, that a filled record survives being written, read and
 * written again. Fill walks a type's runtime description and sets members in place; SweepOne makes
 * the round trip for one type and returns a problem text, or an empty string when all is well; the
 * test runs the whole table and reports what comes back. Because Fill follows the description, a
 * new member of a supported kind is covered without a change here, but a new record type needs its
 * own entry.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quelby/server/data/public/alerts.rec.h"
#include "quelby/server/data/public/certificates.rec.h"
#include "quelby/server/data/public/cluster.rec.h"
#include "quelby/server/data/public/directory.rec.h"
#include "quelby/server/data/public/file_services.rec.h"
#include "quelby/server/data/public/kms.rec.h"
#include "quelby/server/data/public/network.rec.h"
#include "quelby/server/data/public/quotas.rec.h"
#include "quelby/server/data/public/remote_clusters.rec.h"
#include "quelby/server/data/public/service_flags.rec.h"
#include "quelby/server/data/public/stats.rec.h"
#include "quelby/server/data/public/storage_domains.rec.h"
#include "quelby/server/data/public/tenancy.rec.h"
#include "quelby/server/data/public/tenants.rec.h"
#include "quelby/server/data/public/users.rec.h"
#include "quelby/server/data/public/vaults.rec.h"
#include "quelby/server/data/public/views.rec.h"
#include "util/record/json.h"
#include "util/record/text.h"

namespace quelby::server::data::public_ {
namespace {

// Sets every member: texts "x", numbers 1, truth values true, enumerations
// their first named value, one element per list and map; pointers to records
// down to the given depth.
void Fill(const record::TypeInfo& t, void* v, int depth) {
  using record::Kind;
  // v carries no type of its own, so t must describe exactly the object it points to. The casts
  // below rely on the kind alone, and a wrong pairing would write the wrong number of bytes or
  // treat other memory as a string.
  switch (t.kind) {
    case Kind::kBool: *static_cast<bool*>(v) = true; break;
    case Kind::kInt16: *static_cast<int16_t*>(v) = 1; break;
    case Kind::kInt32: *static_cast<int32_t*>(v) = 1; break;
    case Kind::kInt64: *static_cast<int64_t*>(v) = 1; break;
    case Kind::kUint32: *static_cast<uint32_t*>(v) = 1; break;
    case Kind::kUint64: *static_cast<uint64_t*>(v) = 1; break;
    // 1.5 has an exact binary form, so it can come back unchanged, and unlike 1 it would reveal a
    // fraction lost on the way.
    case Kind::kFloat64: *static_cast<double*>(v) = 1.5; break;
    case Kind::kString: *static_cast<std::string*>(v) = "x"; break;
    // The value comes from the enumeration's own table, so it has a name to be written by. front()
    // needs that table to hold at least one entry.
    case Kind::kEnum: record::StoreEnum(*t.enm, v, t.enm->values.front().second); break;
    // Each field supplies its own type and its address inside v, so nested records are filled in
    // place by the same function. depth is passed on unchanged: a record cannot contain itself by
    // value, so this nesting ends by itself. Fields marked skip keep their default.
    case Kind::kRecord:
      for (const record::FieldInfo& f : t.record->fields)
        if (!f.skip) Fill(*f.type(), f.get(v), depth);
      break;
    // emplace creates the contained value and gives its address, which the recursive call then
    // fills. Without it the member would stay unset and could be left out of the JSON, untested.
    case Kind::kOptional: Fill(*t.elem, t.emplace(v), depth); break;
    // Only a pointer uses up depth, which stops records that point to their own type. Starting
    // from 2, such a record is filled at the top, one pointer down and two pointers down; there
    // depth is 0 and the pointer stays null.
    case Kind::kPtr:
      if (depth > 0) Fill(*t.elem, t.emplace(v), depth - 1);
      break;
    // One emplace gives a list of one filled element. depth is not lowered here, so a record must
    // not lead back to itself through lists alone, or the recursion would not end.
    case Kind::kSlice: Fill(*t.elem, t.emplace(v), depth); break;
    // This member holds JSON text, so it gets a complete object; a bare x, as used for strings,
    // would not be valid JSON.
    case Kind::kRaw: static_cast<record::Raw*>(v)->json = "{\"a\":1}"; break;
    // Kinds without a case are left as they were, and the round trip then sees them with their
    // default value.
    default: break;
  }
}

// A filled record is written, read back and written again to the same bytes.
template <class T>
std::string SweepOne() {
  T a;
  // The starting depth of 2 fills records behind pointers for two steps, enough to test nested
  // parts while keeping self-referring types finite.
  Fill(*record::TypeOf<T>(), &a, 2);
  std::string first, second, err;
  // The type's name heads all the messages, because every sweep reports from the same line of the
  // test and the name is what tells them apart.
  std::string name = record::TypeOf<T>()->go_name;
  if (!record::ToJson(a, &first, &err)) return name + ": write failed: " + err;
  // Without this check a record that wrote nothing would pass: {} reads back without error and is
  // written as {} again, so both comparisons below would hold.
  if (first == "{}") return name + ": a filled record was written as {}";
  // The read goes into a new object, so whatever b holds came from the JSON and nothing can be
  // left over from a.
  T b;
  if (!record::FromJson(first, &b, &err)) return name + ": read of " + first + " failed: " + err;
  if (!record::ToJson(b, &second, &err)) return name + ": second write failed: " + err;
  // Comparing texts needs no equality operator on the records. A member that is written but not
  // read back, or read into the wrong field, makes the second text differ, and the message shows
  // both.
  if (first != second) return name + ": " + first + " came back as " + second;
  // Equal JSON does not prove equal records, since a value the writer leaves out is absent from
  // both texts. The text form is a second view of a and b, and catches a difference that it shows
  // and the JSON does not.
  if (record::FormatV(a, true) != record::FormatV(b, true)) return name + ": text forms differ";
  return "";
}

TEST(RecordSweepTest, EveryFilledRecordComesBackTheSame) {
  // SweepOne<T> takes no arguments and returns a string for any T, so all the instances share one
  // function pointer type and fit in a plain array. A record type missing from the list is covered
  // only where a listed record contains it.
  std::string (*const sweeps[])() = {
      SweepOne<TenantIdData>,
      SweepOne<TenantInfo>,
      SweepOne<TenantConfig>,
      SweepOne<MultiTenancyBaseParams>,
      SweepOne<MultiTenancyFilterParams>,
      SweepOne<MultiTenancyReportParameters>,
      SweepOne<Interface>,
      SweepOne<NetworkParams>,
      SweepOne<BondingOpts>,
      SweepOne<InterfaceQueryParameters>,
      SweepOne<NodeNetworkInterfaces>,
      SweepOne<NetworkInterface>,
      SweepOne<BondSlaveInfo>,
      SweepOne<UplinkSwitchInfo>,
      SweepOne<InterfaceStats>,
      SweepOne<InterfaceGroup>,
      SweepOne<ProductModelInterfaceTuple>,
      SweepOne<NodeInterfacePair>,
      SweepOne<DeleteInterfaceGroupRequest>,
      SweepOne<IpConfig>,
      SweepOne<IpUnconfig>,
      SweepOne<Route>,
      SweepOne<DeleteRouteParam>,
      SweepOne<Vlan>,
      SweepOne<VlanParameters>,
      SweepOne<IpRange>,
      SweepOne<DnsDelegationZone>,
      SweepOne<Subnet>,
      SweepOne<ExternalClientSubnets>,
      SweepOne<TrevanConfig>,
      SweepOne<TrevanSubnet>,
      SweepOne<EnableTenantInternalTrevanRequest>,
      SweepOne<DisableTenantInternalTrevanRequest>,
      SweepOne<NetworkingInformation>,
      SweepOne<ClusterNetworkingResourceInformation>,
      SweepOne<ClusterNetworkingEndpoint>,
      SweepOne<ClusterStats>,
      SweepOne<NodeStats>,
      SweepOne<ViewBoxStats>,
      SweepOne<ViewStats>,
      SweepOne<UsageAndPerformanceStats>,
      SweepOne<LogicalStats>,
      SweepOne<DataUsageStats>,
      SweepOne<Cluster>,
      SweepOne<ClusterHardwareInfo>,
      SweepOne<SupportedConfig>,
      SweepOne<SchemaInfo>,
      SweepOne<UpdateClusterParams>,
      SweepOne<ClusterParams>,
      SweepOne<ClusterIdentifier>,
      SweepOne<NtpSettingsConfig>,
      SweepOne<ClusterAuditLogConfiguration>,
      SweepOne<FilerAuditLogConfiguration>,
      SweepOne<TieringAuditLogConfiguration>,
      SweepOne<OldSyslogServer>,
      SweepOne<AMQPTargetConfig>,
      SweepOne<AppsConfig>,
      SweepOne<ImportConfigurations>,
      SweepOne<ClusterPartition>,
      SweepOne<ClusterPartitionsParams>,
      SweepOne<Node>,
      SweepOne<NodeParams>,
      SweepOne<NodeHardwareInfo>,
      SweepOne<NodeSystemDiskInfo>,
      SweepOne<ChassisInfo>,
      SweepOne<CountByTier>,
      SweepOne<CapacityByTier>,
      SweepOne<NodeUpgradeStatus>,
      SweepOne<MarkNodeDeleteRequest>,
      SweepOne<NodeDeleteResult>,
      SweepOne<FreeNodeInformation>,
      SweepOne<ListFreeNodesResponse>,
      SweepOne<ShowSystemLedInfoParameters>,
      SweepOne<ShowSystemLedInfoResult>,
      SweepOne<LinuxSupportUserBashShellAccessReqParams>,
      SweepOne<LinuxSupportUserBashShellAccessResult>,
      SweepOne<LinuxSupportUserSudoAccessReqParams>,
      SweepOne<LinuxSupportUserSudoAccessResult>,
      SweepOne<UpdateLinuxPasswordReqParams>,
      SweepOne<UpdateLinuxPasswordResult>,
      SweepOne<SendSnmpTestTrapResult>,
      SweepOne<GoogleAccountInfo>,
      SweepOne<SalesforceAccountInfo>,
      SweepOne<User>,
      SweepOne<UserParameters>,
      SweepOne<UserQueryParameters>,
      SweepOne<UserDeleteParameters>,
      SweepOne<SessionUser>,
      SweepOne<VerifyOtpCodeParams>,
      SweepOne<Preferences>,
      SweepOne<SpogContext>,
      SweepOne<MfaInfo>,
      SweepOne<IdpUserInfo>,
      SweepOne<AuditLogSettings>,
      SweepOne<ResetS3SecretKeyParameters>,
      SweepOne<NewS3SecretAccessKey>,
      SweepOne<ZqkUserProfile>,
      SweepOne<ZqkTenant>,
      SweepOne<TenantAccess>,
      SweepOne<Group>,
      SweepOne<GroupParameters>,
      SweepOne<GroupKey>,
      SweepOne<GroupQueryParameters>,
      SweepOne<GroupDeleteParameters>,
      SweepOne<SmbPrincipal>,
      SweepOne<Role>,
      SweepOne<RoleParameters>,
      SweepOne<RoleCreateParameters>,
      SweepOne<RoleQueryParameters>,
      SweepOne<RoleDeleteParameters>,
      SweepOne<PrivilegeInfo>,
      SweepOne<PrivilegeQueryParameters>,
      SweepOne<ActiveDirectoryEntry>,
      SweepOne<CreateActiveDirectoryEntryParams>,
      SweepOne<ActiveDirectoryQueryParameters>,
      SweepOne<AdminInfo>,
      SweepOne<PreferredDomainController>,
      SweepOne<UpdateMachineAccountsParams>,
      SweepOne<UpdateLdapBindCredentialsForAd>,
      SweepOne<UpdateLdapProviderParams>,
      SweepOne<UpdateTrustedDomainEnableParams>,
      SweepOne<UpdateIgnoredTrustedDomainsParams>,
      SweepOne<CaPathsParams>,
      SweepOne<KerberosPluginResponse>,
      SweepOne<UpdateKerberosPluginParameters>,
      SweepOne<IdMappingInfo>,
      SweepOne<UserIdMapping>,
      SweepOne<FixedUnixIdMapping>,
      SweepOne<CustomUnixIdAttributes>,
      SweepOne<CentrifyZone>,
      SweepOne<ListCentrifyZone>,
      SweepOne<ListCentrifyZonesParams>,
      SweepOne<LdapProvider>,
      SweepOne<LdapProviderResponse>,
      SweepOne<UpdateLdapProviderParam>,
      SweepOne<KmsConfiguration>,
      SweepOne<KmsCreateRequestParameters>,
      SweepOne<KmsConfigurationResponse>,
      SweepOne<KmsUpdateRequestParameters>,
      SweepOne<KmsListQueryParameters>,
      SweepOne<KmsDeleteParams>,
      SweepOne<CryptsoftKmsConfiguration>,
      SweepOne<CryptsoftKmsConfigResponse>,
      SweepOne<CryptsoftKmsUpdateParams>,
      SweepOne<AwsKmsConfiguration>,
      SweepOne<AwsKmsUpdateParams>,
      SweepOne<AzureKmsConfiguration>,
      SweepOne<KeyVaultParams>,
      SweepOne<AzureKmsCredentials>,
      SweepOne<SslCertificateConfig>,
      SweepOne<DeployCertParameters>,
      SweepOne<CertificateDetails>,
      SweepOne<ListCertResponse>,
      SweepOne<QuotaPolicy>,
      SweepOne<UserId>,
      SweepOne<UserQuota>,
      SweepOne<UserQuotaAndUsage>,
      SweepOne<UserQuotaSettings>,
      SweepOne<UserQuotaSummaryForView>,
      SweepOne<UserQuotaSummaryForUser>,
      SweepOne<QuotaAndUsageInView>,
      SweepOne<ViewUserQuotaParameters>,
      SweepOne<UpdateUserQuotaSettingsForView>,
      SweepOne<DeleteViewUsersQuotaParameters>,
      SweepOne<ViewUserQuotasQueryParameters>,
      SweepOne<ViewUserQuotas>,
      SweepOne<View>,
      SweepOne<UpdateViewParam>,
      SweepOne<ViewIntent>,
      SweepOne<ViewPinningConfig>,
      SweepOne<QoS>,
      SweepOne<StoragePolicyOverride>,
      SweepOne<AntivirusScanConfig>,
      SweepOne<FileLevelKepSafeConfig>,
      SweepOne<NfsRootPermissions>,
      SweepOne<NfsSquash>,
      SweepOne<NisNetgroup>,
      SweepOne<SmbPermissionsInfo>,
      SweepOne<SmbPermission>,
      SweepOne<ViewAlias>,
      SweepOne<CreateViewAliasResponseBody>,
      SweepOne<ActivateViewAliasesResult>,
      SweepOne<CloneViewRequest>,
      SweepOne<OverwriteViewParam>,
      SweepOne<CloneDirectoryParams>,
      SweepOne<LockFileParams>,
      SweepOne<FileLockStatusParams>,
      SweepOne<FileLockStatus>,
      SweepOne<GetSmbConnectionParam>,
      SweepOne<SmbConnection>,
      SweepOne<SmbActiveOpenQueryParameters>,
      SweepOne<SmbActiveFileOpensResponse>,
      SweepOne<SmbActiveFilePath>,
      SweepOne<SmbActiveSession>,
      SweepOne<SmbActiveOpen>,
      SweepOne<SmbLeaseInfo>,
      SweepOne<CloseSmbFileOpenParameters>,
      SweepOne<ListNlmLocksQueryParameters>,
      SweepOne<ListNlmLocksResponse>,
      SweepOne<FileNlmLocks>,
      SweepOne<FileId>,
      SweepOne<NlmLock>,
      SweepOne<LockRange>,
      SweepOne<ClearNlmLocksParameters>,
      SweepOne<ViewBox>,
      SweepOne<CreateViewBoxParams>,
      SweepOne<QueryViewBoxParams>,
      SweepOne<StoragePolicy>,
      SweepOne<ErasureCodingInfo>,
      SweepOne<Tenant>,
      SweepOne<TenantParameters>,
      SweepOne<TenantCreateParameters>,
      SweepOne<TenantUpdateParameters>,
      SweepOne<TenantUpdate>,
      SweepOne<TenantDeletionInfo>,
      SweepOne<SwiftParams>,
      SweepOne<Vault>,
      SweepOne<VaultQueryParameters>,
      SweepOne<VaultConfig>,
      SweepOne<AmazonCloudCredentials>,
      SweepOne<C2SAccessPortal>,
      SweepOne<AzureCloudCredentials>,
      SweepOne<GoogleCloudCredentials>,
      SweepOne<QStarServerCredentials>,
      SweepOne<CloudArchivalDirectConfig>,
      SweepOne<CloudDomainList>,
      SweepOne<VaultBandwidthLimits>,
      SweepOne<BandwidthLimit>,
      SweepOne<BandwidthLimitOverride>,
      SweepOne<RemoteCluster>,
      SweepOne<RegisterRemoteCluster>,
      SweepOne<CommonRemoteClusterParameters>,
      SweepOne<AccessTokenCredential>,
      SweepOne<ViewBoxPairInfo>,
      SweepOne<RemoteClusterParams>,
      SweepOne<ReplicationTargetSettings>,
      SweepOne<Alert>,
      SweepOne<AlertDocument>,
      SweepOne<AlertProperty>,
      SweepOne<AlertResolutionDetails>,
      SweepOne<AlertParams>,
      SweepOne<AlertingConfig>,
      SweepOne<EmailDeliveryTarget>,
      SweepOne<FeatureFlag>,
      SweepOne<UpdateFeatureFlagReq>,
      SweepOne<Gflag>,
      SweepOne<ServiceGflags>,
      SweepOne<UpdateGflagParameters>,
  };
  int failed = 0;
  // ADD_FAILURE records the problem and lets the loop go on, so a single run names all the failing
  // types instead of stopping at the first.
  for (auto sweep : sweeps) {
    std::string problem = sweep();
    if (!problem.empty()) {
      ++failed;
      ADD_FAILURE() << problem;
    }
  }
  // Adds the total to the single reports: with two broken types it shows failed as 2, followed by
  // the number of entries in the table.
  EXPECT_EQ(failed, 0) << "of " << std::size(sweeps);
}

}  // namespace
}  // namespace quelby::server::data::public_
