// Every enumeration name that the node-management, storage-service and
// management schemas register: each is found, and the files that hold them
// register no other.
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "util/proto/registry.h"

namespace util::proto {
namespace {

// Entries are spelled as RegisteredName builds them for RegisterFile: the package with its dots,
// then the enclosing messages and the enumeration joined by underscores. ExplicitLockingMode,
// declared in the message FileLevelKepSafeConfig of ViewIdMappingProto in package
// tarvex.ostrel.view, is therefore
// tarvex.ostrel.view.ViewIdMappingProto_FileLevelKepSafeConfig_ExplicitLockingMode. The order of
// the entries does not matter, because the test below copies them into a set. An enumeration added
// to one of the files these names come from needs an entry here, and one that is renamed or
// removed has to be changed here too.
const char* const kRegistered[] = {
    "pipe.EntityProtectionRun_SnapshotType",
    "pipe.EntityProtectionRun_TaskStatus",
    "pipe.GlobalEntity_ProtectionJobInfo_RunStatus",
    "tarvex.cert.CaRootCertificate_ValidationStatus",
    "tarvex.cert.CacheEntry_CacheValue_CertificateStatus",
    "tarvex.cert.Csr_Algorithm",
    "tarvex.cert.Csr_Service",
    "tarvex.disklib.base.DiskFormat_Type",
    "tarvex.disklib.base.VirtualHardDiskType_Type",
    "tarvex.lanthor.event.AuditLogProto_AuditType",
    "tarvex.lanthor.event.AuditLogProto_ResourceType",
    "tarvex.lanthor.event.Event_EventCategory",
    "tarvex.lanthor.event.Event_EventHostType",
    "tarvex.lanthor.event.Event_EventType",
    "tarvex.morvane.BackupQoSPrincipal_Type",
    "tarvex.morvane.ConversionCleanupStatus_Type",
    "tarvex.morvane.ConversionStatus_Type",
    "tarvex.morvane.Day_Type",
    "tarvex.morvane.Environment_Type",
    "tarvex.morvane.ExternalSnapshotDeletionType_Type",
    "tarvex.morvane.HostEnv_Type",
    "tarvex.morvane.JobPauseReason_Type",
    "tarvex.morvane.NasProtocol_Type",
    "tarvex.morvane.PublicTaskStatus_Type",
    "tarvex.morvane.ScheduledBackupType_Type",
    "tarvex.morvane.StorageProtocol_Type",
    "tarvex.morvane.TargetType_Type",
    "tarvex.morvane.VerificationStatus_Type",
    "tarvex.ostrel.ErrorProto_Type",
    "tarvex.ostrel.audit_log.AuditRecord_FileType",
    "tarvex.ostrel.audit_log.AuditRecord_Protocol",
    "tarvex.ostrel.audit_log.AuditRecord_RequestType",
    "tarvex.ostrel.blob.ChunkFileContainerMetadataProto_ECAlgoInfo_Algorithm",
    "tarvex.ostrel.blob.ChunkFileContainerMetadataProto_UpdateIntent_RebuildIntent_RebuildMethod",
    "tarvex.ostrel.blob.ChunkFileMetadataProto_Replica_ErrorInfo_Reason",
    "tarvex.ostrel.blob.ChunkFileMetadataProto_UpdateIntent_ShuffleReplica_ShuffleMethod",
    "tarvex.ostrel.blob.MorphParams_Reason",
    "tarvex.ostrel.frimble.ArchivalObjectMetadataProto_ObjectType",
    "tarvex.ostrel.frimble.FileMetadataProto_FileType",
    "tarvex.ostrel.frimble.FileUploadStatus",
    "tarvex.ostrel.frimble.FrimbleJobStatus",
    "tarvex.ostrel.frimble.FrimbleJobType",
    "tarvex.ostrel.frimble.FrimbleSnapTreeType",
    "tarvex.ostrel.frimble.RemoteRestoreState",
    "tarvex.ostrel.frimble.SegmentMetadataProto_SegmentType",
    "tarvex.ostrel.frimble.TaskCheckpointInfo_ProgressType",
    "tarvex.ostrel.frimble.master.stub.ReferenceRetireReason_ReasonCode",
    "tarvex.ostrel.frimble.master.stub.UpdateExpiryTimeArg_LegalHoldAction",
    "tarvex.ostrel.frimble.master.stub.UpdateLegalHoldArg_LegalHoldAction",
    "tarvex.ostrel.hollin.ActionProto_Type",
    "tarvex.ostrel.hollin.HollinAction_MigrateMode",
    "tarvex.ostrel.hollin.SnapTreeName",
    "tarvex.ostrel.s3.ACLPermissionProto_Type",
    "tarvex.ostrel.s3.BucketAccessPolicyPermissions_Type",
    "tarvex.ostrel.s3.BucketSubresource_Type",
    "tarvex.ostrel.s3.ConditionOperator",
    "tarvex.ostrel.s3.GranteeProto_Type",
    "tarvex.ostrel.s3.GroupProto_Type",
    "tarvex.ostrel.s3.ObjectAccessPolicyPermissions_Type",
    "tarvex.ostrel.s3.ObjectOwnerShipProto_Type",
    "tarvex.ostrel.s3.ObjectSubresource_Type",
    "tarvex.ostrel.s3.ProtocolType",
    "tarvex.ostrel.s3.Request_Type",
    "tarvex.ostrel.s3.S3BucketConfigProto_VersioningState",
    "tarvex.ostrel.s3.S3ErrorProto_Code",
    "tarvex.ostrel.smb.SmbSessionMetadataProto_Dialect",
    "tarvex.ostrel.smb.SmbSessionMetadataProto_Privilege",
    "tarvex.ostrel.smb.SmbSessionMetadataProto_State",
    "tarvex.ostrel.snap_fs.InodeMetadataProto_AntivirusMetadata_Remediation",
    "tarvex.ostrel.snap_fs.InodeMetadataProto_DirectoryChangelog_ChangeType",
    "tarvex.ostrel.snap_fs.InodeMetadataProto_FileLevelKepSafeMetadata_ExplicitLockingMode",
    "tarvex.ostrel.snap_fs.InodeMetadataProto_InodeType",
    "tarvex.ostrel.snap_fs.InodeMetadataProto_MegaFileInfo_SubfileType",
    "tarvex.ostrel.snap_fs.stub.CloneBytesArg_Durability",
    "tarvex.ostrel.snap_fs.stub.CloneDirectoryRecursiveArg_CreateType",
    "tarvex.ostrel.snap_fs.stub.CloneFileArg_CreateType",
    "tarvex.ostrel.snap_fs.stub.CreateEntityArg_CreateEntityType",
    "tarvex.ostrel.snap_fs.stub.CreateEntityArg_FileInfo_CreateType",
    "tarvex.ostrel.snap_fs.stub.CreateEntityProto_CreateType",
    "tarvex.ostrel.snap_fs.stub.CreateFileArg_CreateType",
    "tarvex.ostrel.snap_fs.stub.LookupDedupParamsResult_ChunkingAlgo",
    "tarvex.ostrel.snap_tree.SnapTreeKeyOperation_Type",
    "tarvex.ostrel.stats.OstrelStatsConfigProto_Metric",
    "tarvex.ostrel.stub.GetAdDomainControllerStatusResult_DcInfo_DcStatus",
    "tarvex.ostrel.stub.GetAdInfoFromSidsResult_AdInfo_ObjectClass",
    "tarvex.ostrel.stub.UpdateFileLevelKepSafeArg_ExplicitLockingMode",
    "tarvex.ostrel.vault.VaultParams_RestoreParams_Glacier_RetrievalType",
    "tarvex.ostrel.vault.azure.BlobType",
    "tarvex.ostrel.view.FileLevelKepSafeResult_State",
    "tarvex.ostrel.view.ListSmbActiveOpensResult_ActiveSession_ActiveOpen_Access",
    "tarvex.ostrel.view.ListSmbActiveOpensResult_ActiveSession_ActiveOpen_LeaseType",
    "tarvex.ostrel.view.SmbPermission_Access",
    "tarvex.ostrel.view.SmbPermission_Mode",
    "tarvex.ostrel.view.SmbPermission_Type",
    "tarvex.ostrel.view.SnapTreeInfo_KeyType",
    "tarvex.ostrel.view.SnapTreeInfo_TreeType",
    "tarvex.ostrel.view.Template_DefaultTemplateName",
    "tarvex.ostrel.view.Template_TemplateType",
    "tarvex.ostrel.view.ViewIdMappingProto_FileExtensionFilterMode",
    "tarvex.ostrel.view.ViewIdMappingProto_FileLevelKepSafeConfig_ExplicitLockingMode",
    "tarvex.ostrel.view.ViewIdMappingProto_FileLevelKepSafeConfig_ExplicitLockingProtocol",
    "tarvex.ostrel.view.ViewIdMappingProto_LatencyAlertParams_MetaOpAlertParams_MetaAlertType",
    "tarvex.ostrel.view.ViewIdMappingProto_ProtocolAccess",
    "tarvex.ostrel.view.ViewIdMappingProto_SecurityMode",
    "tarvex.ostrel.view.ViewIdMappingProto_SmbConfigProto_OfflineCachingType",
    "tarvex.ostrel.view.ViewIdMappingProto_UpdateIntent_UpdateViewIndices_ViewIndex_IndexId",
    "tarvex.ostrel.view.ViewIdMappingProto_UptierConfig_FileSelectPolicy",
    "tarvex.ostrel.view.ViewIdMappingProto_UptierConfig_FileSizePolicy",
    "tarvex.ostrel.view.ViewIdMappingProto_ViewCategory",
    "tarvex.ostrel.zorrel.EpochProto_EncryptionState",
    "tarvex.ostrel.zorrel.EpochProto_State",
    "tarvex.pellix.BringupState",
    "tarvex.pellix.ClusterDestroyRecord_State",
    "tarvex.pellix.ClusterUpgradeRecord_State",
    "tarvex.pellix.CreateSnapshotRecord_State",
    "tarvex.pellix.DiskOfflineRecord_DiskType",
    "tarvex.pellix.NetworkingResetRecord_State",
    "tarvex.pellix.NodeAggregateRecord_State",
    "tarvex.pellix.NodeDisaggregateRecord_State",
    "tarvex.pellix.NodeDisjoinClusterRecord_State",
    "tarvex.pellix.NodeUpgradeRecord_State",
    "tarvex.pellix.RemoveNodeRecord_State",
    "tarvex.pellix.ResetStateRecord_ResetOp",
    "tarvex.pellix.RestRequestType",
    "tarvex.pellix.RestoreSnapshotRecord_State",
    "tarvex.pellix.SnapshotRequestType",
    "tarvex.pellix.WalRecord_Operation",
    "tarvex.pellix.base.CorvathConnectivityProto_NodeEndpointState_ConnectivityState",
    "tarvex.pellix.base.DataKey",
    "tarvex.pellix.base.FRUData_FRUType",
    "tarvex.pellix.base.FirewallProto_Attachment_Action",
    "tarvex.pellix.base.FirewallProto_Profile_Service_Port_Protocol",
    "tarvex.pellix.base.IPAMType",
    "tarvex.pellix.base.LoadBalancer_State",
    "tarvex.pellix.base.Network_Provider_Segment_SubType",
    "tarvex.pellix.base.Network_Provider_Segment_Type",
    "tarvex.pellix.base.Network_State",
    "tarvex.pellix.base.Network_Type",
    "tarvex.pellix.base.PortProfile_State",
    "tarvex.pellix.base.Port_PortNodeBindingType",
    "tarvex.pellix.base.Port_State",
    "tarvex.pellix.base.Port_Type",
    "tarvex.pellix.base.QosProto_Attachment_Action",
    "tarvex.pellix.base.RouterAttachment_State",
    "tarvex.pellix.base.Router_State",
    "tarvex.pellix.base.SecurityGroupRule_ACLAction",
    "tarvex.pellix.base.SecurityGroupRule_Direction",
    "tarvex.pellix.base.SecurityGroupRule_Protocol",
    "tarvex.pellix.base.SecurityGroupRule_SgrType",
    "tarvex.pellix.base.SecurityGroupRule_State",
    "tarvex.pellix.base.SecurityGroup_State",
    "tarvex.pellix.base.ServiceAccessConfig_Type",
    "tarvex.pellix.base.ServiceUpgradeScriptsProto_UpgradeStage",
    "tarvex.pellix.base.ServicesGflagsProto_ServiceProto_ServiceType",
    "tarvex.pellix.base.StateRange",
    "tarvex.pellix.base.Subnet_IPVersion",
    "tarvex.pellix.base.Subnet_State",
    "tarvex.pellix.base.TambleConfig_Event_Type",
    "tarvex.pellix.base.TambleConfig_Member_State",
    "tarvex.pellix.base.TrevanVlanVec_VlanConf_State",
    "tarvex.pellix.base.TrevanVlanVec_VlanConf_Type",
    "tarvex.pellix.base.TrevanVmVec_VmConf_State",
    "tarvex.pellix.base.UpgradeTicketProto_AcquireReason",
    "tarvex.pellix.base.VMConfig_VMState",
    "tarvex.pellix.cloud.AwsAuthMethod",
    "tarvex.pellix.cloud.SubscriptionType",
    "tarvex.pellix.lanthor.agent.CollectorOutput_CollectorRun_CollectorRunType",
    "tarvex.pellix.lanthor.agent.CollectorOutput_CollectorRun_RunStatusCode",
    "tarvex.pellix.lanthor.agent.CollectorType",
    "tarvex.pellix.lanthor.agent.DataDestinationType",
    "tarvex.pellix.lanthor.agent.HardwareType",
    "tarvex.pellix.lanthor.agent.MockDataSize",
    "tarvex.pellix.lanthor.agent.Op",
    "tarvex.pellix.lanthor.agent.SupportBundleType",
    "tarvex.pellix.plimb.ErrorProto_Type",
    "tarvex.pellix.testdev.TestDevVm_Disk_DiskType",
    "tarvex.pellix.testdev.TestDevVm_Graphics_GraphicsType",
    "tarvex.pellix.testdev.TestDevVm_Interface_NetworkType",
    "tarvex.pki.UseCase_Type",
    "tarvex.quelby.CertificateInfo_HostType",
    "tarvex.quelby.SchedulerProto_SchedulerJob_ScheduleJobParameters_ReportJobParameter_Report_ReportType",
    "tarvex.quelby.SchedulerProto_SchedulerJob_SchedulerJobType",
    "tarvex.quelby.SnapshotDiff_SnapshotDiffStatus",
    "tarvex.quelby.TenantDeletionInfo_CompletionState",
    "tarvex.quelby.TenantDeletionInfo_ObjectCategory",
    "tarvex.quelby.UsersProto_User_Role",
    "tarvex.quelby.base.AuditLogType",
    "tarvex.quelby.base.AuthenticationType",
    "tarvex.quelby.base.CloudClusterSize",
    "tarvex.quelby.base.ClusterServiceAction",
    "tarvex.quelby.base.ClusterServiceName",
    "tarvex.quelby.base.ClusterServiceState",
    "tarvex.quelby.base.ClusterType",
    "tarvex.quelby.base.CompressionLevel",
    "tarvex.quelby.base.ConsumerType",
    "tarvex.quelby.base.ErrorProto_Type",
    "tarvex.quelby.base.FaultToleranceLevel",
    "tarvex.quelby.base.GroupBy",
    "tarvex.quelby.base.InterfaceRoleType",
    "tarvex.quelby.base.InterfaceServiceType",
    "tarvex.quelby.base.LockoutReason",
    "tarvex.quelby.base.NetworkBondingMode",
    "tarvex.quelby.base.NetworkInterfaceType",
    "tarvex.quelby.base.NfsSquashType",
    "tarvex.quelby.base.NodeOperation",
    "tarvex.quelby.base.OtpCodeType",
    "tarvex.quelby.base.PasswordScoreProto",
    "tarvex.quelby.base.PellixOpError",
    "tarvex.quelby.base.PrincipalObjectClass",
    "tarvex.quelby.base.PrivilegeIdValue",
    "tarvex.quelby.base.ProtectionJobField",
    "tarvex.quelby.base.ProtocolAccess",
    "tarvex.quelby.base.QosPolicyPriority",
    "tarvex.quelby.base.QuelbyVaultJobStatus",
    "tarvex.quelby.base.RecoveryProcessType",
    "tarvex.quelby.base.RemovalState",
    "tarvex.quelby.base.RpoIntervalUnit",
    "tarvex.quelby.base.RunStatus",
    "tarvex.quelby.base.S3KeyMappingType",
    "tarvex.quelby.base.TaskType",
    "tarvex.quelby.base.TileType",
    "tarvex.quelby.base.UpdateProtectionJobAction",
    "tarvex.quelby.base.ViewStatsMetric",
    "tarvex.quelby.base.ZqkLoginType",
    "tarvex.quelby.base.ZqkTenantType",
    "tarvex.storage.ErrorProto_Type",
    "tarvex.storage.dir_walker.EntityMetadata_EntityType",
    "tarvex.storage.dir_walker.SiblingOrderType_Type",
    "tarvex.storage.dir_walker.TraversalType_Type",
    "tarvex.trevan.ErrorProto_Type",
    "tarvex.trevan.NetworkRealm_Type",
    "tarvex.trevan.TrevanRtServiceStatus",
    "tarvex.util.CBTDeltaType_Type",
    "tarvex.util.WinJobInfo_BitmapState",
    "tarvex.vantor.ErrorProto_Type",
};

// Two passes make the comparison work in both directions. The first resolves each listed name and
// remembers the schema file it was declared in; the second walks the whole registry and demands
// that whatever comes from one of those files is listed. A listed name that is not registered
// fails in the first pass, an unlisted neighbour of a listed one in the second.
TEST(RegisteredNames, EveryListedNameAndNoOther) {
  // Descriptor pointers can serve as the identity of a file here, since the pool keeps a single
  // FileDescriptor for each file. Names that share a file, such as two enumerations of one
  // message, collapse into one element.
  std::set<const google::protobuf::FileDescriptor*> files;
  for (const char* name : kRegistered) {
    const auto* e = Enums().Find(name);
    // This has to be an ASSERT: the next statement reads through e, and a null would crash the
    // program instead of reporting which name is missing.
    ASSERT_NE(e, nullptr) << name;
    files.insert(e->file());
  }
  // Copied as strings so that the second pass looks names up by content; a set of the char
  // pointers would compare addresses.
  const std::set<std::string> listed(std::begin(kRegistered), std::end(kRegistered));
  // The file filter is what keeps the list limited to its own schemas: the registry also holds
  // enumerations of whatever other schemas are linked in, and those are passed over. The result of
  // Find needs no null check, because Names gives back just the strings that Register stored
  // together with a descriptor. EXPECT rather than ASSERT lets one run report all the unlisted
  // names at once.
  for (const std::string& name : Enums().Names())
    if (files.count(Enums().Find(name)->file())) { EXPECT_EQ(listed.count(name), 1u) << "not listed: " << name; }
}

// Lookups in the registered tables by value name are exact, case included;
// numbers an enumeration does not declare have no name.
TEST(RegisteredNames, ValueTablesOfTheNodeAgentEnumerations) {
  // A number of nullopt means that the enumeration has no value of that name. Value also returns
  // nullopt when the enumeration itself is unknown, so such a row proves something only beside a
  // row that finds a value in the same enumeration: "icmpv6" does that for "UDP", and "Accept" for
  // "accept". Keep the pairs together when changing the table.
  struct {
    const char* registered;
    const char* name;
    std::optional<int> number;
  } cases[] = {
      {"tarvex.pellix.base.UpgradeTicketProto_AcquireReason", "kCalvexXFSIssue", 2},
      {"tarvex.pki.UseCase_Type", "kConnectorsInTrevan", 3},
      {"tarvex.pellix.testdev.TestDevVm_Interface_NetworkType", "kBridge", 2},
      {"tarvex.pellix.base.FirewallProto_Profile_Service_Port_Protocol", "icmpv6", 4},
      {"tarvex.pellix.base.FirewallProto_Profile_Service_Port_Protocol", "UDP", std::nullopt},
      {"tarvex.pellix.base.FirewallProto_Attachment_Action", "Accept", 0},
      {"tarvex.pellix.base.FirewallProto_Attachment_Action", "accept", std::nullopt},
      {"tarvex.pellix.base.QosProto_Attachment_Action", "Mark", 1},
      {"tarvex.trevan.TrevanRtServiceStatus", "kUnknown", 0},
      {"tarvex.trevan.NetworkRealm_Type", "kUnknown", 0},
      {"tarvex.trevan.NetworkRealm_Type", "kCorvath", 2},
  };
  // Both sides are optionals, so a value numbered 0 and a missing value stay distinct. If "Accept"
  // were gone, Value would give nullopt, which does not equal 0, and the row would fail instead of
  // passing by accident.
  for (const auto& c : cases) EXPECT_EQ(Enums().Value(c.registered, c.name), c.number) << c.registered << " " << c.name;

  // Numbers that these enumerations leave undeclared. Zero is often among them, because a proto2
  // enumeration may start at any number: QosProto_Attachment_Action has "Mark" at 1 and nothing at
  // 0, while FirewallProto_Attachment_Action has "Accept" at 0. The 3 for
  // UpgradeTicketProto_AcquireReason lies just past the 2 of kCalvexXFSIssue. Code that takes 0 as
  // the first or default value of such an enumeration would be wrong.
  struct {
    const char* registered;
    int number;
  } unnamed[] = {
      {"tarvex.pellix.base.UpgradeTicketProto_AcquireReason", 3},
      {"tarvex.pellix.base.ServiceUpgradeScriptsProto_UpgradeStage", 0},
      {"tarvex.pellix.base.VMConfig_VMState", 0},
      {"tarvex.pellix.testdev.TestDevVm_Disk_DiskType", 0},
      {"tarvex.pellix.testdev.TestDevVm_Graphics_GraphicsType", 0},
      {"tarvex.pellix.base.QosProto_Attachment_Action", 0},
  };
  // The registry translates value names to numbers but not the other way round, so the reverse
  // direction goes through the descriptor itself.
  for (const auto& u : unnamed) {
    const auto* e = Enums().Find(u.registered);
    // Separates an enumeration that is not registered from a number that has no name. Without it
    // the first case would end in a null dereference on the next line.
    ASSERT_NE(e, nullptr) << u.registered;
    // FindValueByNumber answers null for a number the schema does not declare; it does not invent
    // a placeholder value.
    EXPECT_EQ(e->FindValueByNumber(u.number), nullptr) << u.registered << " " << u.number;
  }
  // The certificate use cases are under their own package only.
  EXPECT_EQ(Enums().Find("tarvex.pellix.base.UseCase_Type"), nullptr);
}

// The view templates alias 17; the names with a capital K match only as
// written.
TEST(RegisteredNames, ViewTemplateAliasAndCapitalKNames) {
  // An aliased enumeration gives two names the same number, so the two directions of lookup are
  // not inverses of each other. Going from kAllTemplates to 17 and back ends at kSapHana.
  const char* const templates = "tarvex.ostrel.view.Template_DefaultTemplateName";
  EXPECT_EQ(Enums().Value(templates, "kAllTemplates"), 17);
  // When several values share a number, the descriptor returns the one declared first, so this
  // also pins kSapHana as standing before kAllTemplates in the schema. Swapping the two
  // declarations would leave the numbers alone but change the name printed for 17.
  EXPECT_EQ(Enums().Find(templates)->FindValueByNumber(17)->name(), "kSapHana");
  // The capital K is part of the declared name. Value hands the string to FindValueByName
  // unchanged, so the spelling with a small k on the next line gives nullopt, not 16.
  EXPECT_EQ(Enums().Value(templates, "KGeneralArchive"), 16);
  EXPECT_EQ(Enums().Value(templates, "kGeneralArchive"), std::nullopt);
  // The same rule in a second enumeration: KArchiveServices is 3 and kArchiveServices does not
  // exist. Anyone who tidies the capital in the schema breaks callers that look the value up by
  // its present name, and these checks show it.
  const char* const categories = "tarvex.ostrel.view.ViewIdMappingProto_ViewCategory";
  EXPECT_EQ(Enums().Value(categories, "KArchiveServices"), 3);
  EXPECT_EQ(Enums().Value(categories, "kArchiveServices"), std::nullopt);
}

// The plain-binding files are found by their bare names.
TEST(RegisteredNames, PlainBindingFilesByBareName) {
  // The strings here are what remains after the last slash of the schema path, which is how
  // FileRegistry builds its keys. "tamble.proto" stands for pellix/base/tamble.proto; the full
  // path is not a key and would not be found.
  for (const char* bare : {"tamble.proto", "tamble_config.proto", "trevan_vlan_config.proto",
                           "trevan_ipam_config.proto", "trevan_vm_config.proto"}) {
    const auto* f = Files().Find(bare);
    // Stops the test before f is read. A null can mean that the file is not linked in or that
    // PlainBinding turned it down, since RegisterFile skips such files without a message.
    ASSERT_NE(f, nullptr) << bare;
    EXPECT_EQ(f->name(), std::string("pellix/base/") + bare);
  }
  // Find signals a bare name that is not in the table by returning null, with no panic and no
  // fallback to a search by path. A linked schema of this name would still be absent if
  // PlainBinding rejected it.
  EXPECT_EQ(Files().Find("credentials.proto"), nullptr);
  // The S3 error file's value option is a registered extension.
  const auto* ext = Extensions().Find("google.protobuf.EnumValueOptions", 50001);
  // The table is keyed by the message being extended and the field number, not by the extension's
  // own name, hence the lookup with google.protobuf.EnumValueOptions. That message lives in one of
  // protobuf's own files, which are left out of the visited list, but the extension belongs to the
  // file that declares it and is registered from there.
  ASSERT_NE(ext, nullptr);
  // Checking the name as well makes sure that the number is held by the expected option and has
  // not been taken by a different extension of the same message.
  EXPECT_EQ(ext->full_name(), "tarvex.ostrel.s3.http_status_code_option");
}

}  // namespace
}  // namespace util::proto
