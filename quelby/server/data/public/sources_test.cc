// The environment members of a protection source and their connection
// records: exact JSON per family, tolerant reading, number and enum edges,
// always-written keys and secrets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <string>
#include <string_view>

#include "morvane/base/vyx.pb.h"
#include "quelby/server/data/public/database_sources.rec.h"
#include "quelby/server/data/public/nosql_sources.rec.h"
#include "quelby/server/data/public/saas_adapter_sources.rec.h"
#include "quelby/server/data/public/source_registration.rec.h"
#include "quelby/server/data/public/storage_sources.rec.h"
#include "quelby/server/data/public/virtual_sources.rec.h"
#include "util/record/json.h"
#include "util/record/text.h"

namespace quelby::server::data::public_ {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Decodes text into a T and writes it back; false with err on either failure.
template <class T>
bool RoundTrip(std::string_view text, std::string* out, std::string* err) {
  T v;
  if (!record::FromJson(text, &v, err)) return false;
  return record::ToJson(v, out, err);
}
using RoundTripFn = bool (*)(std::string_view, std::string*, std::string*);

struct Golden {
  const char* name;
  RoundTripFn round_trip;
  const char* json;
};

// One filled record per source kind, keys in declaration order.
const Golden kGoldens[] = {
    {"VMware", &RoundTrip<VMwareProtectionSource>,
     R"({"type":"kVirtualMachine","name":"vm-1","id":{"uuid":"4210-aa","morItem":"vm-42","morType":"VirtualMachine"},)"
     R"("connectionState":"kConnected","toolsRunningStatus":"kGuestToolsRunning","folderType":"kVMFolder",)"
     R"("hostType":"kLinux","tagAttributes":[{"id":7,"name":"gold","uuid":"t-7"},{"name":"web","gcpTagType":"kLabel"}],)"
     R"("hasPersistentAgent":false,"agents":[{"id":3}],"agentId":3,)"
     R"("virtualDisks":[{"filename":"[ds1] vm-1/vm-1.vmdk","logicalSizeBytes":10737418240,)"
     R"("controllerType":"SCSI","busNumber":0,"unitNumber":1}],)"
     R"("datastoreInfo":{"capacity":18446744073709551615,"freeSpace":9223372036854775808},)"
     R"("vCloudDirectorInfo":[{}],"isVmTemplate":true,"version":"7.0.3","ipDetails":{},)"
     R"("cdpInfo":{"ioFilterState":{}},)"
     R"("vmLinkingInfo":{"isMigrated":true,"previousVmParentSourceId":1,"previousVmEntityId":2,)"
     R"("migratedTimeUsecs":1700000000000000},"isVmcEntity":false})"},
    {"Hyper-V", &RoundTrip<HypervProtectionSource>,
     R"({"type":"kVirtualMachine","name":"hv-vm","uuid":"u-1","hypervUuid":"hu-1","clusterName":"c1",)"
     R"("hostType":"kWindows","backupType":"kRctBackup","agents":[{"id":9}],)"
     R"("datastoreInfo":{"type":"kFileShare","capacity":18446744073709551614,"freeSpace":5,"mountPoints":["C:\\vms"]},)"
     R"("vmInfo":{"version":"9.0","vmBackupStatus":"kSupported","vmBackupType":"kVssBackup","isHighlyAvailable":true},)"
     R"("description":"\u003cdb\u003e \u0026 co","tagAttributes":[{"id":1}],"windowsVersion":"2019","buildNumber":"17763"})"},
    {"Acropolis", &RoundTrip<AcropolisProtectionSource>,
     R"({"type":"kVirtualMachine","name":"ahv-vm","clusterUuid":"cu","uuid":"u","mountPath":true,)"
     R"("description":"d","version":"6.5","virtualDisks":[{"deviceIndex":0,"deviceBus":"scsi","diskSizeBytes":1024}],)"
     R"("ngtReachable":true,"ngtInstallStatus":"kInstalled","ngtEnableStatus":"kEnabled","ngtVersion":"2.1",)"
     R"("ngtCapabilities":["kSelfServiceRestore","kVssSnapshot"]})"},
    {"KVM", &RoundTrip<KvmProtectionSource>,
     R"({"type":"kVirtualMachine","name":"kvm-1","uuid":"u","clusterId":"c","datacenterId":"dc","networkId":"n",)"
     R"("agentId":-4,"agentError":"unreachable","description":"d"})"},
    {"HyperFlex", &RoundTrip<HyperFlexProtectionSource>,
     R"({"type":"kServer","name":"hx","uuid":"u","productVersion":"4.5"})"},
    {"Kubernetes", &RoundTrip<KubernetesProtectionSource>,
     R"({"type":"kNamespace","distribution":"kOpenshift","uuid":"u","name":"ns","description":"d",)"
     R"("labelAttributes":[{"id":1,"name":"app=web","uuid":"l-1"}],"datamoverImageLocation":"reg/dm:1",)"
     R"("datamoverUpgradability":"kUpgradable","veleroImageLocation":"reg/v:1","veleroAwsPluginImageLocation":"reg/a:1",)"
     R"("veleroUpgradability":"kCurrent","initContainerImageLocation":"reg/i:1",)"
     R"("veleroOpenshiftPluginImageLocation":"reg/o:1"})"},
    {"View", &RoundTrip<ViewProtectionSource>,
     R"({"type":"kView","name":"v1","id":{"id":5,"clusterId":6,"clusterIncarnationId":7}})"},
    {"SQL Server", &RoundTrip<SqlProtectionSource>,
     R"({"type":"kDatabase","name":"db1","id":{"instanceId":"AQIDBA==","databaseId":5,"createdDateMsecs":1600000000000},)"
     R"("ownerId":2,"databaseName":"db1","recoveryModel":"kFullRecoveryModel","createdTimestamp":"2020-09-13",)"
     R"("IsAvailableForVssBackup":true,"dbAagEntityId":11,"dbAagName":"ag1",)"
     R"("dbFiles":[{"fullPath":"D:\\data\\db1.mdf","sizeBytes":8388608,"fileType":"kRows"},{"fileType":"kLog"}],)"
     R"("sqlServerDbState":"kOnline","sqlServerInstanceVersion":{"majorVersion":15,"minorVersion":0,"build":2000,)"
     R"("revision":5,"versionString":"15.0.2000.5"},"dbFileGroups":["PRIMARY"],"dbOwnerUsername":"sa",)"
     R"("dbCompatibilityLevel":150,"defaultDatabaseLocation":"D:\\data","defaultLogLocation":"L:\\log","isEncrypted":false})"},
    {"Oracle", &RoundTrip<OracleProtectionSource>,
     R"({"type":"kDatabase","dbType":"kRACDatabase","name":"orcl","databaseUniqueName":"orcl_a","uuid":"u",)"
     R"("size":123,"archiveLogEnabled":true,"bctEnabled":false,"version":"19c",)"
     R"("hosts":[{"cpuCount":8,"ipAddresses":["10.0.0.1"],"sessions":[{"systemIdentifier":"orcl1","location":"/u01/db"}],)"
     R"("ports":[1521,1522]}],"ownerId":4,"sgaTargetSize":"2G","sharedPoolSize":"512M","tempFilesCount":2,)"
     R"("fraSize":1073741824,"domain":"example.com","dataGuardInfo":{"role":"kStandby","type":"kPhysical"},)"
     R"("containerDatabaseInfo":{"pluggableDatabaseInfoList":[{"name":"pdb1","databaseId":"3","sizeBytes":4,)"
     R"("openMode":"kReadWrite"}]},"tdeEncryptedTsCount":1})"},
    {"Exchange", &RoundTrip<ExchangeProtectionSource>,
     R"({"name":"dag1","type":"kExchangeDAG","uuid":"u",)"
     R"("DagInfo":{"guid":"g","name":"dag1","dagApplicationServerInfoList":[{"status":"kHealthy","ownerId":1,"id":2,)"
     R"("name":"ex1","totalSizeBytes":3,"guid":"g2","fqdn":"ex1.example.com"}],)"
     R"("exchangeDagProtectionPreference":{"passiveOnly":true,"useUserSpecifiedPassivePreferenceOrder":true,)"
     R"("passiveCopyPreferenceServerGuidList":["g2","g3"]}},)"
     R"("applicationServerInfo":{"name":"ex1","totalSizeBytes":3,"guid":"g2","fqdn":"ex1.example.com",)"
     R"("databaseInfoList":[{"name":"mdb1","dbguid":"d1","backupSupported":false,"backupUnsupportedReasons":["circular logging"]}],)"
     R"("databaseCopyInfoList":[{"appServerId":2,"ownerId":1,"name":"mdb1","dbguid":"d1","backupSupported":true,)"
     R"("dbSizeBytes":100,"databaseState":"kMounted","createdTimeMsecs":5,"utcOffsetMin":-300,)"
     R"("copyGuid":"c1","isActiveCopy":true,"serverName":"ex1","fqdn":"ex1.example.com","activationPreferenceNumber":4294967295}]},)"
     R"("dagDatabaseCopyInfo":{"name":"mdb2","copyGuid":"c2","isActiveCopy":false},)"
     R"("dagDatabaseInfo":{"guid":"d2","name":"mdb2","databaseCopyInfoList":[{"copyGuid":"c2"}]},)"
     R"("standaloneDatabaseCopyInfo":{"name":"mdb3","databaseState":"kError"},"ownerId":1})"},
    {"Active Directory", &RoundTrip<AdProtectionSource>,
     R"({"type":"kDomainController","uuid":"u","name":"dc1","domainController":{},"domainName":"example.com","ownerId":3})"},
    {"NAS", &RoundTrip<NasProtectionSource>,
     R"({"type":"kHost","name":"share","protocol":"kNfs3","mountPath":"nas:/export","description":"d","skipValidation":true})"},
    {"NAS target", &RoundTrip<NasCredentials>,
     R"({"host":"nas.example.com","mountPath":"/export","shareType":"kNFS","username":"u","password":"pw",)"
     R"("nfsVersionNumber":"kNfsVersionNumber4_1","nfsSecurityType":"kNfsSecurityTypeKRB5","kerberosRealmName":"EXAMPLE.COM"})"},
    {"NetApp", &RoundTrip<NetappProtectionSource>,
     R"({"type":"kVolume","name":"vol1","uuid":"u","versionTuple":{"generation":9,"majorVersion":8,"minorVersion":1},)"
     R"("licenseTypes":["kSnapmirrorCloud"],"isTopLevel":false,)"
     R"("clusterInfo":{"contactInfo":"ops","location":"rack 4","serialNumber":"sn"},)"
     R"("vserverInfo":{"type":"kData","interfaces":[{}],"dataProtocols":["kNfs","kCifs"],"rootCifsShare":{}},)"
     R"("volumeInfo":{"type":"kReadWrite","extendedStyle":"kFlexGroup","name":"vol1","creationTimeUsecs":1,)"
     R"("aggregateName":"aggr1","state":"kOnline","capacityBytes":2,"usedBytes":1,"junctionPath":"/vol1",)"
     R"("exportPolicyName":"default","dataProtocols":["kNfs3","kIscsi"],"cifsShares":[{}],"securityInfo":{}}})"},
    {"Isilon", &RoundTrip<IsilonProtectionSource>,
     R"({"type":"kMountPoint","name":"/ifs/data",)"
     R"("cluster":{"guid":"g","description":"d","version":"9.1","apiVersionStr":"10"},)"
     R"("accessZone":{"name":"System","id":-1,"path":"/ifs","groupnet":"groupnet0","networkPools":[{}]},)"
     R"("mountPoint":{"protocols":["kNfs","kSmb"],"nfsMountPoint":{"id":9223372036854775807,"description":"d",)"
     R"("accessZoneName":"System"},"smbMountPoints":[{"shareName":"data","description":"d","accessZoneId":1}],)"
     R"("path":"/ifs/data","accessZoneName":"System"}})"},
    {"FlashBlade", &RoundTrip<FlashBladeProtectionSource>,
     R"({"type":"kFileSystem","name":"fs1",)"
     R"("storageArray":{"id":"fb-1","version":"3.1","revision":"r","networks":[{"name":"data1","ipAddress":"10.1.1.1","vlan":100}],)"
     R"("capacityBytes":10,"physicalUsedBytes":5},)"
     R"j("fileSystem":{"createdTimeMsecs":1,"protocols":["kNfs","kHttp"],"nfsInfo":{"exportRules":"*(rw)"},)j"
     R"("backupEnabled":true,"logicalCapacityBytes":4,"logicalUsedBytes":3,"physicalUsedBytes":2,"uniqueUsedBytes":1}})"},
    {"GPFS", &RoundTrip<GpfsProtectionSource>,
     R"({"type":"kFileset","name":"fset1","cluster":{"id":18446744073709551615,"primaryServer":"gpfs1",)"
     R"("cesAddresses":["10.2.2.2"]},"filesystem":{"id":"fs-0a","path":"/gpfs/fs0"},)"
     R"("fileset":{"id":12,"path":"/gpfs/fs0/fset1","name":"fset1","protocols":["kNfs4","kCifs3"],"isIndependentFileset":true}})"},
    {"Elastifile", &RoundTrip<ElastifileProtectionSource>,
     R"({"type":"kContainer","name":"dc1","cluster":{"uuid":"u","name":"ecfs","version":"3.2","loadBalancerVip":"10.3.3.3",)"
     R"("enodeIpAddressVec":["10.3.3.4"]},"container":{"id":2147483647,"name":"dc1","uuid":"cu","usedBytes":9,)"
     R"("createdAt":"2021-01-01","isNfsInterface":true,"isSmbInterface":false,"protocols":["kNfs3"]}})"},
    {"Pure", &RoundTrip<PureProtectionSource>,
     R"({"type":"kVolume","name":"lun1","storageArray":{"id":"pa-1","revision":"r","version":"6.1",)"
     R"("ports":[{"iqn":"iqn.2010-06.com.purestorage:flasharray.1","ipAddress":"10.4.4.4","tcpPort":3260}]},)"
     R"("volume":{"serialNumber":"sn","sizeBytes":2,"usedBytes":1,"createdTime":"2022-02-02","parentVolume":"lun0"}})"},
    {"Nimble", &RoundTrip<NimbleProtectionSource>,
     R"({"type":"kPureProtectionGroup","name":"pg1","storageArray":{"id":"na-1"},"volume":{"sizeBytes":0}})"},
    {"Cassandra", &RoundTrip<CassandraProtectionSource>,
     R"({"type":"kKeyspace","name":"ks1","uuid":"u","clusterInfo":{"primaryHost":"c1","seeds":["c1","c2"]},)"
     R"("keyspaceInfo":{"childrenCount":4294967295,"replicationStrategy":1,"dcList":["dc1"]}})"},
    {"Cassandra parameters", &RoundTrip<CassandraConnectParams>,
     R"({"primaryHost":"c1","seeds":["c1"],"isJmxAuthEnable":true,"configDirectory":"/etc/cassandra",)"
     R"("dseConfigDirectory":"/etc/dse","isDseTieredStorage":false,"isDseAuthenticator":true,"dataCenters":["dc1"],)"
     R"("commitLogBackupLocation":"/backup","cassandraPortsInfo":{"nativeTransportPort":9042,"rpcPort":9160,)"
     R"("storagePort":7000,"sslStoragePort":7001,"jmxPort":7199},)"
     R"("cassandraSecurityInfo":{"cassandraAuthorizer":"AllowAllAuthorizer","cassandraAuthRequired":true,)"
     R"("cassandraAuthType":"KERBEROS","dseAuthorization":false,"clientEncryption":true,)"
     R"("serverInternodeEncryptionType":"all","serverEncryptionReqClientAuth":false},)"
     R"("kerberosPrincipal":"cassandra/c1@EXAMPLE.COM","solrNodes":["s1"],"solrPort":8983,"cassandraVersion":"4.0"})"},
    {"Couchbase", &RoundTrip<CouchbaseProtectionSource>,
     R"({"type":"kBucket","name":"b1","uuid":"u","clusterInfo":{"seeds":["cb1"]},)"
     R"("bucketInfo":{"documentCount":12,"bucketType":"membase"}})"},
    {"Couchbase parameters", &RoundTrip<CouchbaseConnectParams>,
     R"({"seeds":["cb1"],"requiresSsl":true,"httpDirectPort":8091,"carrierDirectPort":11210})"},
    {"MongoDB", &RoundTrip<MongoDBProtectionSource>,
     R"({"type":"kCollection","name":"c1","uuid":"u","clusterInfo":{"seeds":["m1:27017"]},)"
     R"("databaseInfo":{"sizeBytes":1},"collectionInfo":{"sizeBytes":2,"isMongoView":false,"isCappedCollection":true}})"},
    {"MongoDB parameters", &RoundTrip<MongoDBConnectParams>,
     R"({"seeds":["m1"],"authType":"SCRAM","authenticatingDatabaseName":"admin","requiresSsl":false,)"
     R"("useSecondaryForBackup":true,"secondaryNodeTag":"backup"})"},
    {"HBase", &RoundTrip<HBaseProtectionSource>,
     R"({"type":"kTable","name":"t1","uuid":"u","tableInfo":{"approxSizeBytes":7}})"},
    {"HBase parameters", &RoundTrip<HBaseConnectParams>,
     R"({"zookeeperQuorum":["z1","z2"],"rootDataDirectory":"/hbase","kerberosPrincipal":"hbase@EXAMPLE.COM","hdfsEntityId":3})"},
    {"Hive", &RoundTrip<HiveProtectionSource>,
     R"({"type":"kTable","name":"t1","uuid":"u","tableInfo":{"approxSizeBytes":7,"isTransactionalTable":true,)"
     R"("owner":"hive","createdOn":1600000000,"tableType":2}})"},
    {"Hive parameters", &RoundTrip<HiveConnectParams>,
     R"({"metastore":"hm1","thriftPort":9083,"hdfsEntityId":3,"kerberosPrincipal":"hive@EXAMPLE.COM"})"},
    {"HDFS", &RoundTrip<HdfsProtectionSource>, R"({"type":"kDirectory","name":"/user","uuid":"u"})"},
    {"HDFS parameters", &RoundTrip<HdfsConnectParams>,
     R"({"namenode":"nn1","port":8020,"hadoopDistribution":"HDP","hadoopVersion":"3.1","kerberosPrincipal":"hdfs@EXAMPLE.COM"})"},
    {"Office 365 parameters", &RoundTrip<O365ConnectParams>,
     R"({"ObjectsDiscoveryParams":{"discoverableObjectTypeList":["kMailbox"]}})"},
    {"Office 365 credentials", &RoundTrip<Office365Credentials>,
     R"({"clientId":"app-1","clientSecret":"s3cr3t","grantType":"client_credentials",)"
     R"("scope":"https://graph.microsoft.com/.default","useOAuthForExchangeOnline":true})"},
    {"Office 365", &RoundTrip<Office365ProtectionSource>,
     R"({"type":"kUser","uuid":"u","description":"d","name":"Ann","primarySMTPAddress":"ann@example.com",)"
     R"("userInfo":{"mailboxSize":1,"oneDriveId":"od","oneDriveSize":2,"department":"ops","graphUuid":"gu",)"
     R"("city":"Oslo","country":"NO","designation":"admin","isMailboxEnabled":true,"isOneDriveEnabled":false,)"
     R"("mailboxType":"kSharedMailbox"},"siteInfo":{"isGroupSite":true,"isTeamSite":false,"isPrivateChannelSite":false},)"
     R"("teamInfo":{"membersCount":3,"channelCount":1,"channels":[{"name":"General","isPrivate":false}]},)"
     R"("groupInfo":{"visibility":"Private","isMailEnabled":true,"isSecurityEnabled":false,"memberCount":3},)"
     R"("proxyHostSourceIdList":[5,6],"webUrl":"https://example.sharepoint.com/sites/a"})"},
    {"Salesforce", &RoundTrip<SfdcProtectionSource>,
     R"({"type":"kObject","name":"Account","orgInfo":{"orgId":"00D"},)"
     R"("objectInfo":{"recordCount":18446744073709551615,"objectType":"kCustom","fields":[{"name":"Id"}]}})"},
    {"Salesforce parameters", &RoundTrip<SfdcParams>,
     R"({"endpointType":"SANDBOX","endpoint":"https://test.salesforce.com","refreshToken":"rt","useBulkApi":true,)"
     R"("dailyApiLimit":15000,"accessToken":"at","consumerKey":"ck","consumerSecret":"cs",)"
     R"("soapEndpointUrl":"https://s","metadataEndpointUrl":"https://m","concurrentApiRequestsLimit":25})"},
    {"Data adapter", &RoundTrip<VyxProtectionSource>,
     R"({"type":"kObject","name":"o1","uuid":"u","clusterInfo":{"hosts":["h1"]},)"
     R"("objectInfo":{"isLeaf":true,"objectType":"schema"}})"},
    {"Data adapter parameters", &RoundTrip<VyxConnectParams>,
     R"({"hosts":["h1","h2"],"mountView":true,"mountDir":"/mnt/v","scriptDir":"/opt/scripts","sourceType":"pg",)"
     R"("capabilities":{"fullBackup":true,"logBackup":false},"hostType":"kLinux","liveDataView":true,)"
     R"("liveLogView":false,"sourceArgs":"--fast","sourceRegistrationArguments":[{"key":"k","value":null}],)"
     R"("credentials":{"username":"u","password":"p"}})"},
};

TEST(SourcesTest, GoldenRecordsRoundTripByteForByte) {
  for (const Golden& g : kGoldens) {
    std::string out, err;
    EXPECT_TRUE(g.round_trip(g.json, &out, &err)) << g.name << ": " << err;
    EXPECT_EQ(out, g.json) << g.name;
  }
}

// Every key upper-cased and an unknown member added to each object: Go's
// decoder matches keys in any case and skips what it does not know.
std::string ShoutAndPad(const std::string& json) {
  std::string out;
  std::regex key(R"re("([A-Za-z0-9_]+)":)re");
  auto it = std::sregex_iterator(json.begin(), json.end(), key);
  size_t last = 0;
  for (; it != std::sregex_iterator(); ++it) {
    std::string k = (*it)[1];
    for (char& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    size_t at = it->position();
    out += json.substr(last, at - last);
    if (at > 0 && json[at - 1] == '{') out += R"("zzUnknown":{"type":[1,null,"x"]},)";
    out += "\"" + k + "\":";
    last = at + it->length();
  }
  out += json.substr(last);
  return out;
}

TEST(SourcesTest, KeysInOtherCaseAndUnknownKeysAreRead) {
  for (const Golden& g : kGoldens) {
    std::string shouted = ShoutAndPad(g.json);
    ASSERT_NE(shouted, g.json) << g.name;
    std::string out, err;
    EXPECT_TRUE(g.round_trip(shouted, &out, &err)) << g.name << ": " << err << "\n" << shouted;
    EXPECT_EQ(out, g.json) << g.name;
  }
}

const char* GoldenOf(std::string_view name) {
  for (const Golden& g : kGoldens)
    if (name == g.name) return g.json;
  ADD_FAILURE() << "no golden " << name;
  return "{}";
}

TEST(SourcesTest, DecodedValuesLandInTheirMembers) {
  std::string err;
  VMwareProtectionSource vm;
  ASSERT_TRUE(record::FromJson(GoldenOf("VMware"), &vm, &err)) << err;
  EXPECT_EQ(vm.Type, VMwareProtectionSourceType::kVirtualMachine);
  EXPECT_EQ(vm.DatastoreInfo->Capacity, UINT64_MAX);
  EXPECT_EQ(vm.DatastoreInfo->FreeSpace, uint64_t{1} << 63);
  ASSERT_EQ(vm.VirtualDisks.size(), 1u);
  EXPECT_EQ(vm.VirtualDisks[0].DiskUnit.ControllerType, "SCSI");
  EXPECT_EQ(vm.VirtualDisks[0].DiskUnit.UnitNumber, 1);
  EXPECT_EQ(vm.TagAttributes[1].GcpTagType, GcpTagType::kLabel);
  EXPECT_FALSE(vm.TagAttributes[0].GcpTagType.has_value());

  SqlProtectionSource sql;
  ASSERT_TRUE(record::FromJson(GoldenOf("SQL Server"), &sql, &err)) << err;
  EXPECT_EQ(sql.Id->InstanceId, (record::Bytes{1, 2, 3, 4}));
  EXPECT_EQ(sql.IsAvailableForVssBackup, true);

  ExchangeProtectionSource ex;
  ASSERT_TRUE(record::FromJson(GoldenOf("Exchange"), &ex, &err)) << err;
  EXPECT_EQ(ex.DagInfo->Name, "dag1");
  const ExchangeDatabaseCopyInfo& copy = ex.ApplicationServerInfo->DatabaseCopyInfoList[0];
  EXPECT_EQ(copy.ExchangeDatabaseInfo.Dbguid, "d1");
  EXPECT_EQ(copy.ExchangeDatabaseInfo.UtcOffsetMin, -300);
  EXPECT_EQ(copy.ActivationPreferenceNumber, UINT32_MAX);

  GpfsProtectionSource gpfs;
  ASSERT_TRUE(record::FromJson(GoldenOf("GPFS"), &gpfs, &err)) << err;
  EXPECT_EQ(gpfs.Cluster->Id, UINT64_MAX);
  EXPECT_EQ(gpfs.Filesystem->Id, "fs-0a");
  EXPECT_EQ(gpfs.Fileset->Protocols, (record::Slice<GpfsProtocol>{GpfsProtocol::kNfs4, GpfsProtocol::kCifs3}));

  CassandraProtectionSource cas;
  ASSERT_TRUE(record::FromJson(GoldenOf("Cassandra"), &cas, &err)) << err;
  EXPECT_EQ(cas.KeyspaceInfo->ReplicationStrategy, KeyspaceInfo_ReplicationStrategy::kNetwork);

  VyxConnectParams vyx;
  ASSERT_TRUE(record::FromJson(GoldenOf("Data adapter parameters"), &vyx, &err)) << err;
  ASSERT_TRUE(vyx.Capabilities);
  EXPECT_TRUE(vyx.Capabilities->full_backup());
  EXPECT_TRUE(vyx.Capabilities->has_log_backup());
  EXPECT_FALSE(vyx.Capabilities->has_incr_backup());
}

// Reading edges: the input, whether it decodes and writes back, and then
// either the text it writes or the error.
struct Edge {
  const char* name;
  RoundTripFn round_trip;
  const char* input;
  bool decodes;
  const char* want;  // re-encoded text, or the error
};

const Edge kEdges[] = {
    {"Acropolis mountPath is a boolean", &RoundTrip<AcropolisProtectionSource>, R"({"mountPath":"/mnt"})", false,
     R"(json: cannot unmarshal string into Go struct field AcropolisProtectionSource.mountPath of type bool)"},
    {"no gcpTagType, no key", &RoundTrip<TagAttribute>, R"({"name":"t","gcpTagType":null})", true, R"({"name":"t"})"},
    {"datastore capacity above the signed range", &RoundTrip<HypervDatastore>, R"({"capacity":9223372036854775808})",
     true, R"({"capacity":9223372036854775808})"},
    {"datastore capacity is not negative", &RoundTrip<DatastoreInfo>, R"({"capacity":-1})", false,
     R"(json: cannot unmarshal number -1 into Go struct field DatastoreInfo.capacity of type uint64)"},
    {"instance id pads its Base64", &RoundTrip<SqlSourceId>, R"({"instanceId":"AQI="})", true,
     R"({"instanceId":"AQI="})"},
    {"instance id needs its padding", &RoundTrip<SqlSourceId>, R"({"instanceId":"AQI"})", false,
     "illegal base64 data at input byte 0"},
    {"Pure takes the volume-group name", &RoundTrip<PureProtectionSource>, R"({"type":"kPureVolumeGroup"})", true,
     R"({"type":"kPureVolumeGroup"})"},
    {"Nimble takes the volume-group name", &RoundTrip<NimbleProtectionSource>, R"({"type":"kPureVolumeGroup"})", true,
     R"({"type":"kPureVolumeGroup"})"},
    {"Nimble type by number fails", &RoundTrip<NimbleProtectionSource>, R"({"type":2})", false,
     "Invalid Nimble Protection Source Type 2"},
    {"NetApp protocol list: an unknown name fails the record", &RoundTrip<NetappVolumeInfo>,
     R"({"name":"v","dataProtocols":["kNfs","kSmb"]})", false, "Invalid Netapp Data Protocol Type kSmb"},
    {"NetApp protocol list: null fails", &RoundTrip<NetappVserverInfo>, R"({"dataProtocols":[null]})", false,
     "Invalid Netapp Data Protocol Type null"},
    {"NetApp protocol list: a number fails", &RoundTrip<NetappVserverInfo>, R"({"dataProtocols":[1]})", false,
     "Invalid Netapp Data Protocol Type 1"},
    {"NetApp licence list keeps null", &RoundTrip<NetappProtectionSource>,
     R"({"licenseTypes":[null,"kSnapmirrorCloud"]})", true, R"({"licenseTypes":[null,"kSnapmirrorCloud"]})"},
    {"Isilon protocol by number", &RoundTrip<IsilonMountPoint>, R"({"protocols":[1,"kNfs"]})", true,
     R"({"protocols":["kSmb","kNfs"]})"},
    {"Isilon protocol list: null is 0", &RoundTrip<IsilonMountPoint>, R"({"protocols":[null]})", true,
     R"({"protocols":["kNfs"]})"},
    {"GPFS protocol by number", &RoundTrip<GpfsFileset>, R"({"protocols":[6]})", true, R"({"protocols":["kNfs4_1"]})"},
    {"Elastifile protocol outside the table is kept, then not written", &RoundTrip<ElastifileContainer>,
     R"({"protocols":[42]})", false,
     R"(json: error calling MarshalJSON for type *public.ElastifileProtocol: Unknown Elastifile container protocol 42)"},
    {"FlashBlade protocol list: null is 0, which has no name", &RoundTrip<FlashBladeFileSystem>,
     R"({"protocols":[null]})", false,
     R"(json: error calling MarshalJSON for type *public.FlashBladeProtocol: Unknown Pure Storage FlashBlade protocol 0)"},
    {"FlashBlade array id is a text", &RoundTrip<FlashBladeStorageArray>, R"({"id":7})", false,
     R"(json: cannot unmarshal number into Go struct field FlashBladeStorageArray.id of type string)"},
    {"SAN array id is a text", &RoundTrip<SanStorageArray>, R"({"id":7})", false,
     R"(json: cannot unmarshal number into Go struct field SanStorageArray.id of type string)"},
    {"GPFS file system id is a text", &RoundTrip<GpfsFilesystem>, R"({"id":7})", false,
     R"(json: cannot unmarshal number into Go struct field GpfsFilesystem.id of type string)"},
    {"GPFS fileset id is unsigned", &RoundTrip<GpfsFileset>, R"({"id":-1})", false,
     R"(json: cannot unmarshal number -1 into Go struct field GpfsFileset.id of type uint64)"},
    {"Isilon access zone id is signed", &RoundTrip<IsilonAccessZone>, R"({"id":-9223372036854775808})", true,
     R"({"id":-9223372036854775808})"},
    {"Isilon export id stops at 64 bits", &RoundTrip<IsilonNfsMountPoint>, R"({"id":9223372036854775808})", false,
     R"(json: cannot unmarshal number 9223372036854775808 into Go struct field IsilonNfsMountPoint.id of type int64)"},
    {"Elastifile container id is 32 bits", &RoundTrip<ElastifileContainer>, R"({"id":2147483648})", false,
     R"(json: cannot unmarshal number 2147483648 into Go struct field ElastifileContainer.id of type int32)"},
    {"replication strategy by number", &RoundTrip<CassandraKeyspace>, R"({"replicationStrategy":2})", true,
     R"({"replicationStrategy":2})"},
    {"replication strategy by name fails", &RoundTrip<CassandraKeyspace>, R"({"replicationStrategy":"kNetwork"})",
     false,
     R"(json: cannot unmarshal string into Go struct field CassandraKeyspace.replicationStrategy of type public.KeyspaceInfo_ReplicationStrategy)"},
    {"Hive table type by name fails", &RoundTrip<HiveTable>, R"({"tableType":"EXTERNAL_TABLE"})", false,
     R"(json: cannot unmarshal string into Go struct field HiveTable.tableType of type public.HiveTableType)"},
    {"MongoDB auth names carry no k", &RoundTrip<MongoDBConnectParams>, R"({"authType":"kSCRAM"})", false,
     R"(unrecognized enum MongoDBConnectParams_MongoDBAuthType value "kSCRAM")"},
    {"Cassandra auth by its bare name", &RoundTrip<CassandraSecurityInfo>, R"({"cassandraAuthType":"LDAP"})", true,
     R"({"cassandraAuthType":"LDAP"})"},
    {"capitalised key in its own form", &RoundTrip<O365ConnectParams>, R"({"ObjectsDiscoveryParams":null})", true,
     R"({})"},
    {"SQL VSS key read in lower case too", &RoundTrip<SqlProtectionSource>, R"({"isAvailableForVssBackup":false})",
     true, R"({"IsAvailableForVssBackup":false})"},
    {"Exchange DAG key read in lower case too", &RoundTrip<ExchangeProtectionSource>, R"({"dagInfo":{"name":"d"}})",
     true, R"({"DagInfo":{"name":"d"}})"},
    {"a copy reads the database keys at its level", &RoundTrip<ExchangeDatabaseCopyInfo>,
     R"({"copyGuid":"c","dbguid":"d","isActiveCopy":true,"name":"n"})", true,
     R"({"name":"n","dbguid":"d","copyGuid":"c","isActiveCopy":true})"},
    {"a VMware disk reads the disk-unit keys at its level", &RoundTrip<VirtualDiskInfo>,
     R"({"unitNumber":3,"filename":"f","busNumber":1})", true, R"({"filename":"f","busNumber":1,"unitNumber":3})"},
};

TEST(SourcesTest, ReadingEdges) {
  for (const Edge& e : kEdges) {
    std::string out, err;
    bool ok = e.round_trip(e.input, &out, &err);
    if (e.decodes) {
      EXPECT_TRUE(ok) << e.name << ": " << err;
      EXPECT_EQ(out, e.want) << e.name;
    } else {
      EXPECT_FALSE(ok) << e.name << " wrote " << out;
      EXPECT_EQ(err, e.want) << e.name;
    }
  }
}

TEST(SourcesTest, AlwaysWrittenKeys) {
  EXPECT_EQ(record::ToJsonString(PostgresNodeInfo{}),
            R"({"nodeId":null,"nodeIp":null,"port":null,"defaultUsername":null,"defaultPassword":null})");
  EXPECT_EQ(record::ToJsonString(CassandraConnectParams{}), R"({"solrNodes":null,"solrPort":null})");
  MongoDBConnectParams mongo;
  EXPECT_EQ(record::ToJsonString(mongo), R"({"useSecondaryForBackup":null})");
  mongo.SecondaryNodeTag = "nodeType:backup";
  EXPECT_EQ(record::ToJsonString(mongo), R"({"useSecondaryForBackup":null,"secondaryNodeTag":"nodeType:backup"})");
}

TEST(SourcesTest, ReportingDatabaseNodes) {
  record::Slice<PostgresNodeInfo> nodes;
  std::string err;
  ASSERT_TRUE(record::FromJson("[]", &nodes, &err)) << err;
  EXPECT_TRUE(nodes.empty());
  EXPECT_FALSE(nodes.IsNil());
  ASSERT_TRUE(record::FromJson(
      R"([{"nodeId":1,"nodeIp":"10.0.0.1","port":27999,"defaultUsername":"reporter","defaultPassword":"pg-pw"},{}])",
      &nodes, &err))
      << err;
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].Port, 27999);
  EXPECT_EQ(nodes[0].DefaultPassword, "pg-pw");
  EXPECT_EQ(record::ToJsonString(nodes[1]),
            R"({"nodeId":null,"nodeIp":null,"port":null,"defaultUsername":null,"defaultPassword":null})");
}

// Secrets of source credentials: sent as they are, never shown.
template <class T>
void ExpectMasked(const char* name, std::string_view json, std::initializer_list<const char*> secrets) {
  T v;
  std::string err;
  ASSERT_TRUE(record::FromJson(json, &v, &err)) << name << ": " << err;
  std::string plain = record::ToJsonString(v);
  std::string masked = record::ToJsonString(v, {.mask_secrets = true});
  std::string text = record::FormatV(v, true);
  std::string logged = record::MaskJsonSecrets(plain);
  for (const char* s : secrets) {
    std::string quoted = std::string("\"") + s + "\"";
    EXPECT_THAT(plain, HasSubstr(quoted)) << name;
    EXPECT_THAT(masked, Not(HasSubstr(quoted))) << name << ": " << masked;
    EXPECT_THAT(text, Not(HasSubstr(s))) << name << ": " << text;
    EXPECT_THAT(logged, Not(HasSubstr(quoted))) << name << ": " << logged;
  }
}

TEST(SourcesTest, SecretsAreMasked) {
  ExpectMasked<SfdcParams>("Salesforce",
                           R"({"refreshToken":"rt-9","accessToken":"at-9","consumerKey":"ck-9",)"
                           R"("consumerSecret":"cs-9","endpoint":"https://login"})",
                           {"rt-9", "at-9", "ck-9", "cs-9"});
  ExpectMasked<Office365Credentials>("Office 365", R"({"clientId":"app","clientSecret":"o365-pw"})", {"o365-pw"});
  ExpectMasked<NasCredentials>("NAS", R"({"username":"u","password":"nas-pw"})", {"nas-pw"});
  ExpectMasked<PostgresNodeInfo>("reporting", R"({"defaultUsername":"u","defaultPassword":"pg-pw"})", {"pg-pw"});
  // Held inside a source's registration, in a list and behind pointers.
  ExpectMasked<RegisteredSourceInfo>(
      "registration",
      R"({"office365CredentialsList":[{"clientId":"app","clientSecret":"reg-o365"}],)"
      R"("sfdcParams":{"accessToken":"reg-at"},"vyxParams":{"credentials":{"username":"u","password":"reg-vyx"}}})",
      {"reg-o365", "reg-at", "reg-vyx"});
}

}  // namespace
}  // namespace quelby::server::data::public_
