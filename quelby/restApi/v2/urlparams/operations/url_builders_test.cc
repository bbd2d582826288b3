#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>

#include "quelby/restApi/v2/urlparams/operations/active_directory/url_builders.h"
#include "quelby/restApi/v2/urlparams/operations/audit_log/url_builders.h"
#include "quelby/restApi/v2/urlparams/operations/baseos_patch_management/url_builders.h"
#include "quelby/restApi/v2/urlparams/operations/node_group/url_builders.h"
#include "quelby/restApi/v2/urlparams/operations/patch_management/url_builders.h"
#include "quelby/restApi/v2/urlparams/operations/security/url_builders.h"
#include "quelby/restApi/v2/urlparams/operations/view/url_builders.h"
#include "quelby/restApi/v2/urlparams/operations/vyx_connector_config/url_builders.h"
#include "util/utils/setup.h"

namespace quelby::restApi::v2::urlparams::operations {
namespace {

using util::utils::FatalError;

template <class B>
std::string Text(std::function<void(B&)> fill) {
  B b;
  fill(b);
  return b.String();
}

TEST(URLBuildersTest, TextOfEachBuilder) {
  struct Case {
    const char* name;
    std::function<std::string()> text;
    std::string want;
  } cases[] = {
      {"audit log example",
       [] {
         return Text<audit_log::GetAuditLogsURL>([](auto& b) {
           b.Usernames = {"backup", "ops team"};
           b.SearchString = "a&b";
           b.IncludeTenants = false;
           b.Count = 50;
         });
       },
       "/v2/audit-logs?count=50&includeTenants=false&searchString=a%26b&usernames=backup%2Cops+team"},
      {"views bare", [] { return view::GetViewsURL().String(); }, "/v2/file-services/views"},
      {"views lists",
       [] {
         return Text<view::GetViewsURL>([](auto& b) {
           b.ViewNames = {"a", "", "b"};
           b.Categories = {"", ""};
           b.TenantIds = record::Slice<std::string>::Empty();
           b.ViewIds = {5, -3};
           b.MaxCount = -1;
           b.MaxViewID = 0;
         });
       },
       "/v2/file-services/views?maxCount=-1&maxViewId=0&viewIds=5%2C-3&viewNames=a%2Cb"},
      {"views every kind once",
       [] {
         return Text<view::GetViewsURL>([](auto& b) {
           b.IncludeTenants = true;
           b.StorageDomainIds = {7};
           b.ViewProtectionTypes = {"kLocal"};
           b.Categories = {"FileServices"};
         });
       },
       "/v2/file-services/views?categories=FileServices&includeTenants=true&storageDomainIds=7&"
       "viewProtectionTypes=kLocal"},
      {"active directory",
       [] {
         return Text<active_directory::GetActiveDirectoryURL>([](auto& b) {
           b.Ids = {1, 2};
           b.DomainNames = {"corp.example.com"};
         });
       },
       "/v2/active-directories?domainNames=corp.example.com&ids=1%2C2"},
      {"apply baseos patch", [] { return baseos_patch_management::ApplyBaseosPatchURL().String(); },
       "/v2/patch-management/baseos-patch-apply"},
      {"download baseos patch", [] { return baseos_patch_management::DownloadBaseosPatchURL().String(); },
       "/v2/patch-management/baseos-patch-download"},
      {"baseos patch list", [] { return baseos_patch_management::GetBaseosPatchListURL().String(); },
       "/v2/patch-management/baseos-patch-list"},
      {"remove baseos patch", [] { return baseos_patch_management::RemoveBaseosPatchURL().String(); },
       "/v2/patch-management/baseos-patch-remove"},
      {"baseos patch log",
       [] { return Text<baseos_patch_management::GetBaseosPatchLogURL>([](auto& b) { b.PatchName = "p 1/x"; }); },
       "/v2/patch-management/baseos-patch-log?patchName=p+1%2Fx"},
      {"baseos patch log empty", [] { return baseos_patch_management::GetBaseosPatchLogURL().String(); },
       "/v2/patch-management/baseos-patch-log"},
      {"node groups",
       [] {
         return Text<node_group::GetNodeGroupsURL>([](auto& b) {
           b.GroupType = 0;
           b.GroupNames = {"z1"};
         });
       },
       "/v2/node-groups?groupNames=z1&groupType=0"},
      {"apply patches", [] { return patch_management::ApplyPatchesURL().String(); },
       "/v2/patch-management/available-patches"},
      {"import patches", [] { return patch_management::ImportPatchesURL().String(); },
       "/v2/patch-management/available-patches"},
      {"available patches",
       [] {
         return Text<patch_management::GetAvailablePatchesURL>([](auto& b) {
           b.Service = "";
           b.IncludeDetails = true;
         });
       },
       "/v2/patch-management/available-patches?includeDetails=true"},
      {"revert patches", [] { return patch_management::RevertPatchesURL().String(); },
       "/v2/patch-management/applied-patches"},
      {"applied patches",
       [] { return Text<patch_management::GetAppliedPatchesURL>([](auto& b) { b.Service = "iris"; }); },
       "/v2/patch-management/applied-patches?service=iris"},
      {"operation status",
       [] {
         return Text<patch_management::GetPatchOperationStatusURL>([](auto& b) { b.IncludeDetails = false; });
       },
       "/v2/patch-management/operation-status?includeDetails=false"},
      {"patches history",
       [] { return Text<patch_management::GetPatchesHistoryURL>([](auto& b) { b.Service = "é"; }); },
       "/v2/patch-management/patches-history?service=%C3%A9"},
      {"trusted cas",
       [] {
         return Text<security::ListTrustedCasURL>([](auto& b) {
           b.Names = {"root=1"};
           b.Ids = {"x+y"};
         });
       },
       "/v2/trusted-cas?ids=x%2By&names=root%3D1"},
      {"vyx raw",
       [] {
         return Text<vyx_connector_config::GetVyxConnectorConfigRawURL>([](auto& b) {
           b.ID = 12;
           b.FilterIndexConfig = true;
         });
       },
       "/v2/vyx/connector-configs/raw?filterIndexConfig=true&id=12"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text(), c.want) << c.name;
}

TEST(URLBuildersTest, BasePath) {
  audit_log::GetAuditLogsURL b;
  struct Case {
    std::string base, path;
  } cases[] = {{"", "/v2/audit-logs"},     {"/v2/", "/v2/audit-logs"}, {"/", "/audit-logs"},
               {"api/v2", "api/v2/audit-logs"}, {"/a/../b/./", "/b/audit-logs"}, {"//x//", "/x/audit-logs"}};
  for (const auto& c : cases) {
    b.SetBasePath(c.base);
    EXPECT_EQ(b.String(), c.path) << c.base;
  }
  EXPECT_EQ(b.WithBasePath("/v3").String(), "/v3/audit-logs");
  EXPECT_EQ(b.WithBasePath("").String(), "/v2/audit-logs");
}

TEST(URLBuildersTest, FullUrls) {
  node_group::GetNodeGroupsURL b;
  EXPECT_EQ(b.BuildFull("", "").second.Message(), "scheme is required for a full url on GetNodeGroupsURL");
  EXPECT_EQ(b.BuildFull("s", "").second.Message(), "host is required for a full url on GetNodeGroupsURL");
  EXPECT_EQ(b.BuildFull("", "h").second.Message(), "scheme is required for a full url on GetNodeGroupsURL");
  EXPECT_EQ(b.StringFull("s", "h"), "s://h/v2/node-groups");
  b.GroupType = 2;
  EXPECT_EQ(b.StringFull("https", "10.0.0.1:443"), "https://10.0.0.1:443/v2/node-groups?groupType=2");
  try {
    b.StringFull("https", "");
    ADD_FAILURE() << "no fatal error";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "host is required for a full url on GetNodeGroupsURL");
  }
  try {
    Must(nullptr, util::errors::Error());
    ADD_FAILURE() << "no fatal error";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "url can't be nil");
  }
  auto url = std::make_shared<URL>();
  EXPECT_EQ(Must(url, util::errors::Error()), url);
}

TEST(URLBuildersTest, PathIsEscapedWhenWritten) {
  URL u;
  u.Path = "/a b/$&+,:;=@/é?";
  EXPECT_EQ(u.String(), "/a%20b/$&+,:;=@/%C3%A9%3F");
}

TEST(URLBuildersTest, JsonFormHasThePublicFields) {
  vyx_connector_config::GetVyxConnectorConfigRawURL b;
  b.SetBasePath("/hidden");
  EXPECT_EQ(b.Json(), R"({"FilterIndexConfig":null,"ID":null})");
  b.FilterIndexConfig = false;
  b.ID = 7;
  EXPECT_EQ(b.Json(), R"({"FilterIndexConfig":false,"ID":7})");
}

// Python's urllib.parse.quote_plus escapes query components as Go's
// url.QueryEscape does; compare every byte value.
TEST(URLBuildersTest, QueryEscapingMatchesPython) {
  FILE* p = ::popen(
      "python3 -c 'import urllib.parse\n"
      "for b in range(256): print(urllib.parse.quote_plus(bytes([b])))'",
      "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ASSERT_EQ(::pclose(p), 0);
  std::istringstream lines(out);
  std::string want;
  for (int b = 0; b < 256; ++b) {
    ASSERT_TRUE(std::getline(lines, want)) << b;
    baseos_patch_management::GetBaseosPatchLogURL u;
    u.PatchName = std::string(1, static_cast<char>(b));
    EXPECT_EQ(u.String(), "/v2/patch-management/baseos-patch-log?patchName=" + want) << "byte " << b;
  }
}

}  // namespace
}  // namespace quelby::restApi::v2::urlparams::operations
