// The values each enumeration of the configuration schemas accepts.
#include <gtest/gtest.h>

#include <climits>

#include "configs/cluster_config.pb.h"
#include "configs/node_network.pb.h"
#include "configs/support_service_config.pb.h"
#include "configs/service_auth_config.pb.h"
#include "configs/testing/enum_ranges.h"

namespace tarvex::configs {
namespace {

using testing::CheckEnumRanges;
using testing::EnumRange;

TEST(EnumRangesTest, ClusterConfig) {
  const std::vector<EnumRange> rows = {
    // No name is known for 115, so the schema declares 72 values.
    {"ClusterConfigProto_Bulletin_ServiceName", "0-48,99-114,116-122", 72},
    {"ClusterConfigProto_ProxyServerConfig_Type", "0-5", 6},
    {"ClusterConfigProto_Subnet_Component", "0-2", 3},
    {"ClusterConfigProto_RemovalState_Reason_Type", "0-6", 7},
    {"ClusterConfigProto_RemovalState_Status", "0-2", 3},
    {"ClusterConfigProto_RemovalState_Ack", "0-2,4,8,16,32,64,128,256,512,1023", 12},
    {"ClusterConfigProto_Disk_AccessMethod_MountProtocol", "0,1", 2},
    {"ClusterConfigProto_Disk_Component", "0-10", 11},
    {"ClusterConfigProto_Disk_ChunkRepoWALLocation", "0-3", 4},
    {"ClusterConfigProto_Node_UpgradeChecksStatus", "0-3", 4},
    {"ClusterConfigProto_StoragePolicy_ECInfo_ECAlgo", "1,2", 2},
    {"ClusterConfigProto_StoragePolicy_CompressionLevel", "0-5", 6},
    {"ClusterConfigProto_ViewBox_AuxiliaryViewBoxInfo_Type", "1", 1},
    {"ClusterConfigProto_Bulletin_Operation", "1-10", 10},
    {"ClusterConfigProto_Bulletin_UpgradeChecksPhase", "0-2", 3},
    {"ClusterConfigProto_KMSConfig_Azure_VaultOwner", "0,1", 2},
    {"ClusterConfigProto_KMSConfig_Type", "0-3", 4},
    {"ClusterConfigProto_KMSConfig_UsageType", "0,1", 2},
    {"ClusterConfigProto_QoSPrincipal_Priority", "0-5,64", 7},
    {"ClusterConfigProto_QoSPrincipal_Workload", "0-5", 6},
    {"ClusterConfigProto_QoSPrincipal_AppMarkerType", "0,1", 2},
    {"ClusterConfigProto_Component_QoSComponent", "0-11", 12},
    {"ClusterConfigProto_QoSMapping_QoSContext_Type", "0-5", 6},
    {"ClusterConfigProto_BandwidthLimit_BackgroundIORate", "0-3", 4},
    {"ClusterConfigProto_CloudCredentials_Microsoft_MicrosoftAuthMethod", "0-3", 4},
    {"ClusterConfigProto_CloudCredentials_Type", "0-2", 3},
    {"ClusterConfigProto_CloudCredentials_AwsAuthMethod", "0-4", 5},
    {"ClusterConfigProto_MediaServerCredentials_Type", "0", 1},
    {"ClusterConfigProto_Vault_CloudProperties_AzureProperties_TierType", "1-3", 3},
    {"ClusterConfigProto_Vault_CloudProperties_GoogleProperties_TierType", "1-5", 5},
    {"ClusterConfigProto_Vault_CloudProperties_AmazonProperties_TierType", "0-8", 9},
    {"ClusterConfigProto_Vault_CloudProperties_OracleProperties_TierType", "1,2", 2},
    {"ClusterConfigProto_Vault_ChecksumType_Type", "0-2,4", 4},
    {"ClusterConfigProto_Vault_Type", "0-22", 23},
    {"ClusterConfigProto_Vault_UsageType", "0-2", 3},
    {"ClusterConfigProto_ActiveDirectoryConfig_IdMappingInfo_Type", "0-7", 8},
    {"ClusterConfigProto_ActiveDirectoryConfig_IdMappingInfo_CentrifySchema", "0-3,5-10", 10},
    {"ClusterConfigProto_LdapConfig_LdapProvider_AuthLevel", "0-2", 3},
    {"ClusterConfigProto_SnmpConfig_SnmpV3AuthProtocol", "1,2", 2},
    {"ClusterConfigProto_SnmpConfig_SnmpV3PrivProtocol", "1,2", 2},
    {"ClusterConfigProto_SnmpConfig_SnmpV3SecurityLevel", "1-3", 3},
    {"ClusterConfigProto_SnmpConfig_SnmpUserType", "1-3", 3},
    {"ClusterConfigProto_SnmpConfig_SnmpOperationType", "1,2", 2},
    {"ClusterConfigProto_ProxyServerConfig_EncryptionType", "0,1", 2},
    {"ClusterConfigProto_ProxyServerConfig_Scheme", "1,2", 2},
    {"ClusterConfigProto_FaultToleranceStrictness_Level", "0-3", 4},
    {"ClusterConfigProto_RemoteLogServerConfig_Protocol", "0,1", 2},
    {"ClusterConfigProto_NetworkZone_VipAssignmentPolicy", "0-2", 3},
    {"ClusterConfigProto_NetworkZone_ConnPolicy", "0-3", 4},
    {"ClusterConfigProto_RindleConfig_FlannelConfig_Backend", "0-3", 4},
    {"ClusterConfigProto_RindleConfig_AppsMode", "0-3", 4},
    {"ClusterConfigProto_MorvaneAdapterStatus_Adapter", "0-2,4,8,16,32,64,128,256,512,1024,2048,4096,8192,16384,32768,65536,131072,262144,524288,1048575", 22},
    {"ClusterConfigProto_CorvathConfig_CorvathNode_CorvathClaimInfo_Status", "0-3", 4},
    {"ClusterConfigProto_CorvathConfig_UseCase", "0,1", 2},
    {"ClusterConfigProto_SecurityConfig_CertificateBasedAuth_MappingFields", "0-3", 4},
    {"ClusterConfigProto_OperationState_Event_Severity", "0-2", 3},
    {"ClusterConfigProto_OperationState_Type", "0-7", 8},
    {"ClusterConfigProto_OperationState_OperationStatus", "0-2", 3},
    {"ClusterConfigProto_AirgapConfig_AirgapStatus", "0,1", 2},
    {"ClusterConfigProto_ProtocolAccessLevel", "0-2", 3},
    {"ClusterConfigProto_IpAddressFamily", "0-2", 3},
    {"ClusterConfigProto_EncryptionLevel", "0-2", 3},
    {"ClusterConfigProto_InterfaceType", "0-4", 5},
    {"ClusterConfigProto_FirewallId", "0-10,128", 12},
    {"ClusterConfigProto_InterfaceRole", "1,2", 2},
    {"ClusterConfigProto_ReservedProductModel", "0,15,17,111,999,1000", 6},
    {"ClusterConfigProto_ProductModel", "0-124,300-329,999,1000", 157},
    {"ClusterConfigProto_ClusterSize", "0-4", 5},
    {"ClusterConfigProto_BondingMode", "1,4", 2},
    {"ClusterConfigProto_XmitHashPolicy", "0-2", 3},
    {"ClusterConfigProto_LacpRate", "0,1", 2},
    {"ClusterConfigProto_OwnershipContext", "0,1", 2},
    {"ClusterConfigProto_ShareType", "0,1", 2},
    {"ClusterConfigProto_NfsVersionNumber", "0-5", 6},
    {"ClusterConfigProto_NfsSecurityType", "0-5", 6},
    {"ClusterConfigProto_SnmpVersion", "2,3", 2},
    {"ClusterConfigProto_AuthType", "0-2", 3},
    {"ClusterConfigProto_KelvoMigrationStatus", "0-2", 3},
    {"ClusterConfigProto_FirewallProfileType", "0,1", 2},
    {"ClusterConfigProto_InterfaceGroupType", "1,2", 2},
    {"ClusterConfigProto_supportTokenVersion", "0-2", 3},
    {"ClusterConfigProto_supportUser2FAMode", "0-2", 3},
    {"ClusterConfigProto_sudoAccessMode", "0-2", 3},
    {"ClusterConfigProto_ESMigrationStatus", "0-2", 3},
    {"ClusterConfigProto_QOVRAESMigrationStatus", "0-2", 3},
    {"ClusterConfigProto_QuelbyAPIBackupDataACL", "0,1", 2},
    {"QuandrelConfig_RegistrationStatus", "0-2", 3},
  };
  EXPECT_EQ(CheckEnumRanges(ClusterConfigProto::descriptor()->file(), rows), 87);
}

TEST(EnumRangesTest, NodeNetworkSupportServiceAndServiceAuth) {
  EXPECT_EQ(CheckEnumRanges(GroupType_descriptor()->file(), {
    {"OspfConfig_Authentication", "1-3", 3},
    {"GroupType", "1-4", 4},
            }), 2);
  EXPECT_EQ(CheckEnumRanges(SupportServiceVendor_descriptor()->file(), {
    {"SupportServiceVendor", "0,1", 2},
            }), 1);
  EXPECT_EQ(CheckEnumRanges(ServiceAuthConfigProto::descriptor()->file(), {
    {"ServiceAuthConfigProto_ClientComponent", "0-10", 11},
    {"ServiceAuthConfigProto_ACLPermissionType", "1-2", 2},
            }), 2);
}

// The generated range tests themselves, at the edges.
TEST(EnumRangesTest, GeneratedRangeTests) {
  struct Row {
    bool (*is_valid)(int);
    std::vector<int> accepted, refused;
  } rows[] = {
      {ClusterConfigProto_RemovalState_Ack_IsValid, {1023, 512, 0}, {3, 1024}},
      {ClusterConfigProto_MorvaneAdapterStatus_Adapter_IsValid, {524288, 1048575}, {3, 1048576}},
      {ClusterConfigProto_ProductModel_IsValid, {124, 300, 329, 999, 1000}, {125, 299, 330, 998}},
      {ClusterConfigProto_FirewallId_IsValid, {128, 10}, {11}},
      {ClusterConfigProto_BondingMode_IsValid, {1, 4}, {0, 2, 3}},
      {ClusterConfigProto_Bulletin_ServiceName_IsValid, {48, 99, 122}, {49, 98, 115, 123}},
      {GroupType_IsValid, {1, 4}, {0, 5}},
      {OspfConfig_Authentication_IsValid, {1, 3}, {0, 4}},
      {SupportServiceVendor_IsValid, {0, 1}, {2}},
      {ServiceAuthConfigProto_ACLPermissionType_IsValid, {1, 2}, {0, 3}},
  };
  for (const Row& r : rows) {
    for (int v : r.accepted) EXPECT_TRUE(r.is_valid(v)) << v;
    for (int v : r.refused) EXPECT_FALSE(r.is_valid(v)) << v;
    EXPECT_FALSE(r.is_valid(-1));
    EXPECT_FALSE(r.is_valid(INT_MAX));
  }
}

}  // namespace
}  // namespace tarvex::configs
