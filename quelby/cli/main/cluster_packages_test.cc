// Package repositories, base OS and package updates of the cluster through
// quelby_cli against the stand-in service.
#include "quelby/cli/main/exchange_table.h"

namespace cluster_test {
namespace {

std::string Pkg(const std::string& p) { return Agent("/cluster/package_mgmt/" + p); }

constexpr char kDone[] = R"({"message":"done"})";
constexpr char kDoneText[] = "MESSAGE                       : done\n";

class ClusterPackagesTest : public ExchangeTest {};

TEST_F(ClusterPackagesTest, RequestBodiesAndMessages) {
  Check({
      {"repository add: lower-case keys",
       {"cluster", "package-repository-add", "base-url=http://r/el8", "gpgkey-url=http://r/key", "repo-name=Extra",
        "repo-id=extra"},
       "POST", Pkg("repository/add"), kDone,
       R"({"baseurl":"http://r/el8","gpgkeyurl":"http://r/key","name":"Extra","repoid":"extra"})", kDoneText},
      {"repository remove: repoId", {"cluster", "pkg-repos-remove", "repo-id=extra"}, "POST",
       Pkg("repository/remove"), kDone, R"({"repoId":"extra"})", kDoneText},
      {"repository enable by name", {"cluster", "repo-enable", "repo-id=extra", "repo-enable=true"}, "POST",
       Pkg("repository/enable"), kDone, R"({"repoId":"extra","enable":true})", kDoneText},
      {"repository enable by short name", {"cluster", "pkg-repos-enable", "repo-id=extra", "repo-enable=false"},
       "POST", Pkg("repository/enable"), kDone, R"({"repoId":"extra","enable":false})", kDoneText},
      {"repository option", {"cluster", "package-repository-set-option", "repo-id=extra", "option=priority",
       "value=5"}, "POST", Pkg("repository/set_option"), kDone,
       R"({"repoid":"extra","option":"priority","value":"5"})", kDoneText},
      {"custom base OS", {"cluster", "package-custom-baseos-enable", "rpm-url=http://r/release.rpm"}, "POST",
       Pkg("custombaseos/enable"), kDone, R"({"linux_release_rpm_url":"http://r/release.rpm"})", kDoneText},
      {"custom base OS off", {"cluster", "pkg-custom-baseos-disable"}, "POST", Pkg("custombaseos/disable"), kDone, "",
       kDoneText},
      {"customer-managed base OS on", {"cluster", "package-customer-managed-baseos-enable"}, "POST",
       Pkg("customer_managed_baseos/enable"), R"({"message":"on","status":true})", "",
       "MESSAGE                       : on\nCustomer Managed Base OS      : true\n"},
      {"customer-managed base OS off", {"cluster", "pkg-customer-mgd-baseos-disable"}, "POST",
       Pkg("customer_managed_baseos/disable"), R"({"message":"off","status":false})", "",
       "MESSAGE                       : off\nCustomer Managed Base OS      : false\n"},
      {"custom package add", {"cluster", "package-custom-add", "pkg-name=htop"}, "POST",
       Pkg("custom_packages/add"), kDone, R"({"package":"htop"})", kDoneText},
      {"custom package remove", {"cluster", "pkg-custom-remove", "pkg-name=htop"}, "POST",
       Pkg("custom_packages/remove"), kDone, R"({"package":"htop"})", kDoneText},
      {"update add of one", {"cluster", "package-update-add", "pkg-name=openssl"}, "POST", Pkg("update/enable"),
       kDone, R"({"package":"openssl","all":false})", kDoneText},
      {"update add of all", {"cluster", "pkg-update-add", "all=true"}, "POST", Pkg("update/enable"), kDone,
       R"({"package":"","all":true})", kDoneText},
      {"update remove", {"cluster", "package-update-remove", "pkg-name=openssl", "all=false"}, "POST",
       Pkg("update/disable"), kDone, R"({"package":"openssl","all":false})", kDoneText},
      {"update add needs a package or all", {"cluster", "package-update-add"}, "", "", "", "",
       "Error: At least one of [pkg-name all] params should be specified.\n", 1, {}, 200, true},
      {"base-OS upgrade mark set", {"cluster", "package-baseos-upgrade", "set-operation=true"}, "PUT",
       "/v2/clusters/baseos-upgrade", R"({"setOperation":true,"message":"marked"})", R"({"setOperation":true})",
       "MESSAGE                       : marked\n"},
      {"base-OS upgrade mark cleared", {"cluster", "pkg-baseos-upgrade", "set-operation=false"}, "PUT",
       "/v2/clusters/baseos-upgrade", R"({"setOperation":false})", R"({"setOperation":false})", ""},
      {"the agent's refusal", {"cluster", "package-repository-remove", "repo-id=nosuch"}, "POST",
       Pkg("repository/remove"), "unknown repository nosuch", "?", "Error: unknown repository nosuch\n", 1, {}, 400},
      {"an empty message prints nothing", {"cluster", "package-custom-add", "pkg-name=htop"}, "POST",
       Pkg("custom_packages/add"), R"({"message":""})", "?", ""},
  });
}

TEST_F(ClusterPackagesTest, Listings) {
  Check({
      {"repositories",
       {"cluster", "package-repository-list"},
       "GET",
       Pkg("repository/list"),
       R"({"msg":"","repos":[{"id":"extra","name":"Extra","urlPath":"http://r/el8","gpgkey":"http://r/key",)"
       R"("enabled":true,"optionsVec":[{"option":"priority","value":"5"},{"option":"gpgcheck","value":"1"}]},)"
       R"({"id":"bare","name":"Bare","urlPath":"","gpgkey":""}]})",
       "",
       "Repo ID                       : extra\n"
       "Repo Name                     : Extra\n"
       "Repo URL                      : http://r/el8\n"
       "GPG Key                       : http://r/key\n"
       "IsRepoEnabled                 : true\n"
       "\n"
       "Option                        : priority\n"
       "Value                         : 5\n"
       "Option                        : gpgcheck\n"
       "Value                         : 1\n"
       "Repo ID                       : bare\n"
       "Repo Name                     : Bare\n"},
      {"custom base OS on",
       {"cluster", "package-custom-baseos-status"},
       "GET",
       Pkg("custombaseos/status"),
       R"({"message":"ok","status":true,"linux_release_rpm_url":"http://r/release.rpm"})",
       "",
       "MESSAGE                       : ok\n"
       "BaseOS Enabled                : true\n"
       "Linux release rpm URL         : http://r/release.rpm\n"},
      {"custom base OS off: no enabled line",
       {"cluster", "pkg-custom-baseos-status"},
       "GET",
       Pkg("custombaseos/status"),
       R"({"message":"","status":false,"linux_release_rpm_url":""})",
       "",
       ""},
      {"customer-managed base OS off: the line stays",
       {"cluster", "package-customer-managed-baseos-status"},
       "GET",
       Pkg("customer_managed_baseos/status"),
       R"({"message":"","status":false})",
       "",
       "Customer Managed Base OS      : false\n"},
      {"custom packages",
       {"cluster", "package-custom-list"},
       "GET",
       Pkg("custom_packages/list"),
       R"({"message":"listed","packages":["htop","tmux"]})",
       "",
       "MESSAGE                       : listed\n"
       "Package Name                  : htop, tmux\n"},
      {"update list, empty",
       {"cluster", "package-update-list"},
       "GET",
       Pkg("update/list"),
       R"({"message":"","packages":[]})",
       "",
       ""},
      {"update list",
       {"cluster", "pkg-update-list"},
       "GET",
       Pkg("update/list"),
       R"({"message":"","packages":["openssl"]})",
       "",
       "Package Name                  : openssl\n"},
  });
}

}  // namespace
}  // namespace cluster_test
