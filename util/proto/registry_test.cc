/*
 * Checks the enumeration registry on a few known schemas: names with and without a package,
 * exact-case value lookup, registration order and the abort on a repeated name. The first test
 * reads the process-wide table after Link has referenced generated code so that the linker keeps
 * it. The death test fills a registry of its own.
 */
#include "util/proto/registry.h"

#include <gtest/gtest.h>

#include "configs/cluster_config.pb.h"
#include "configs/cluster_logs.pb.h"
#include "configs/node_network.pb.h"
#include "configs/service_auth_config.pb.h"
#include "configs/system_service.pb.h"
#include "configs/vyx/vyx_configs.pb.h"
#include "open_util/base/aes_encryptor.pb.h"

namespace util::proto {
namespace {

// Keeps the schemas' code in the test program.
void Link() {
  (void)tarvex::configs::ClusterConfigProto::descriptor();
  (void)ClusterLogsProto::descriptor();
  (void)tarvex::configs::vyx::HostOSType_descriptor();
  (void)tarvex::configs::ServiceAuthConfigProto::descriptor();
  (void)tarvex::EncryptHeader::descriptor();
  (void)tarvex::configs::SystemServiceProtoVec::descriptor();
}

TEST(EnumRegistry, HoldsTheSchemasEnumerationsByRegisteredName) {
  Link();
  const EnumRegistry& r = Enums();
  for (const char* name : {"tarvex.configs.ClusterConfigProto_Bulletin_ServiceName", "ClusterLogsProto_Log_Type",
                           "tarvex.configs.form.FormField_FieldType", "tarvex.configs.vyx.HostOSType",
                           "tarvex.AESEncryptorMode", "tarvex.configs.ClusterConfigProtoSudoAccessMode",
                           "tarvex.configs.OspfConfig_Authentication", "tarvex.configs.ServiceAuthConfigProto_ClientComponent",
                           "tarvex.configs.QuandrelConfig_RegistrationStatus", "tarvex.configs.ResourcePool"})
    EXPECT_NE(r.Find(name), nullptr) << name;
  // The bare form is reserved for schemas without a package, such as ClusterLogsProto_Log_Type;
  // this enumeration has one.
  EXPECT_EQ(r.Find("ClusterConfigProto_Bulletin_ServiceName"), nullptr);
  EXPECT_EQ(r.Value("tarvex.configs.vyx.HostOSType", "KAix"), 3);
  EXPECT_EQ(r.Value("tarvex.configs.vyx.HostOSType", "kAix"), std::nullopt);
  EXPECT_EQ(r.Value("tarvex.configs.ClusterConfigProto_Bulletin_ServiceName", "os"), 100);
  // The node network schema registers its two enumerations in this order.
  const auto& names = r.Names();
  // A name that is not found yields names.size(), so a missing left-hand name fails the
  // comparison.
  auto at = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_LT(at("tarvex.configs.GroupType"), at("tarvex.configs.OspfConfig_Authentication"));
  EXPECT_LT(at("tarvex.configs.ServiceAuthConfigProto_ClientComponent"),
            at("tarvex.configs.ServiceAuthConfigProto_ACLPermissionType"));
}

TEST(EnumRegistryDeathTest, RegisteringANameTwiceEndsTheProgram) {
  // The block runs in a child process, so the abort does not end the test run. The second
  // RegisterFile stops at its first clash, which is why the message names GroupType.
  EXPECT_DEATH(
      {
        EnumRegistry r;
        r.RegisterFile(tarvex::configs::GroupType_descriptor()->file());
        r.RegisterFile(tarvex::configs::GroupType_descriptor()->file());
      },
      "proto: duplicate enum registered: tarvex.configs.GroupType");
}

}  // namespace
}  // namespace util::proto
