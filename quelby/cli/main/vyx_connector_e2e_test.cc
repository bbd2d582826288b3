// vyx-connector over package folders made in the test's temporary folder:
// one package uploaded or replaced, every package of a parent folder
// uploaded (a plain file beside them, a package that cannot be read, a
// failed upload), configurations shown and deleted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "testing/cli_runner/cli_test.h"

namespace {

namespace fs = std::filesystem;
using cli_runner::CliRun;
using fake_mgmt::Reply;
using nlohmann::json;

constexpr char kConfigs[] = "/v2/vyx/connector-configs";
constexpr char kRaw[] = "/v2/vyx/connector-configs/raw";

// A package is a folder with one subfolder per operating system, each with its own JSON files, an
// optional index.json at the top and translations under messages/ui named by locale. The tests
// build such folders below dir() and compare what the command uploads.
class VyxConnectorTest : public cli_runner::CliTest {
 protected:
  // Overriding SetUp replaces the one of the base, so that has to be called explicitly, and before
  // the server is used.
  void SetUp() override {
    CliTest::SetUp();
    // Both kinds of upload succeed by default; a test that needs a failure scripts its own
    // replies.
    for (const char* verb : {"POST", "PUT"})
      server().On(verb, kConfigs, [](const fake_mgmt::RecordedRequest&) { return Reply::Json(200, "{}"); });
  }
  // Writes text to dir()/rel, making its folders; the full path.
  std::string Put(const std::string& rel, const std::string& text) {
    fs::path p = fs::path(dir()) / rel;
    // Folders that already exist are no error here, so several files can be put into one package.
    fs::create_directories(p.parent_path());
    // The stream is a temporary and closes at the end of this statement, so the text is on disk
    // before a command reads it.
    std::ofstream(p) << text;
    return p.string();
  }
  CliRun Run(std::vector<std::string> words, std::vector<std::string> flags = {}) {
    words.insert(words.begin(), "vyx-connector");
    return Cli(words, flags);
  }
};

TEST_F(VyxConnectorTest, CreateAndUpdateSendThePackage) {
  Put("pkg/KLinux/registration.json", "{\"reg\": 1}");
  Put("pkg/KLinux/protection.json", "{\"prot\": [\"<a>\"]}");
  CliRun add = Run({"add", "package-path=" + dir() + "/pkg"});
  EXPECT_EQ(add.code, 0) << add.out;
  EXPECT_EQ(add.out, "Success: New VYX config added successfully\n\n");
  EXPECT_EQ(LastBody("POST", kConfigs),
            R"({"uiTranslationConfig":null,"osSpecificConfig":[{"osType":"KLinux",)"
            R"("registrationConfig":"{\"reg\": 1}","protectionConfig":"{\"prot\": [\"\u003ca\u003e\"]}"}]})");

  // These files join the package from the first half, so KLinux is still there and the update must
  // send two systems.
  Put("pkg/index.json", "idx");
  Put("pkg/KAix/index.json", "aix");
  Put("pkg/KAix/recovery.json", "rec");
  Put("pkg/messages/ui/en-us.json", "en");
  Put("pkg/messages/ui/zh-cn.json", "zh");
  // The path ends in a slash here and must work the same as without it.
  CliRun up = Run({"edit", "package-path=" + dir() + "/pkg/"}, {"-output=json"});
  EXPECT_EQ(up.code, 0) << up.out;
  EXPECT_EQ(up.out, "{\"message\":\"VYX config updated successfully\\n\"}\n");
  // Parsed rather than compared as text, since the loop below accepts the two systems in either
  // order.
  json sent = json::parse(LastBody("PUT", kConfigs));
  EXPECT_EQ(sent["indexConfig"], "idx");
  // A single update does not carry the "replace" mark that add-or-update-all sends with its POST.
  EXPECT_FALSE(sent.contains("replace"));
  EXPECT_EQ(sent["uiTranslationConfig"], json::parse(R"([{"localeName":"en-us","translations":"en"},)"
                                                     R"({"localeName":"zh-cn","translations":"zh"}])"));
  // Two entries also show that the messages folder is not taken for an operating system.
  ASSERT_EQ(sent["osSpecificConfig"].size(), 2u);
  for (const json& os : sent["osSpecificConfig"]) {
    if (os["osType"] == "KAix")
      EXPECT_EQ(os, json::parse(R"({"osType":"KAix","indexConfig":"aix","recoveryConfig":"rec"})"));
    else
      EXPECT_EQ(os["osType"], "KLinux");
  }
}

// An index and translations alone do not make a package. A path that leads to a plain file gets
// the same message as one that does not exist.
TEST_F(VyxConnectorTest, PackageRefusalsSendNothing) {
  Put("noos/index.json", "{}");
  Put("noos/messages/ui/en-us.json", "{}");
  Put("plain.json", "{}");
  struct Case {
    std::string path;
    std::string out;
  } cases[] = {
      {dir() + "/noos", "Error: Atleast one operating system configuration should be specified.\n"},
      {dir() + "/missing", "Error: Given package-path does not exist\n"},
      {dir() + "/plain.json", "Error: Given package-path does not exist\n"},
  };
  for (const auto& c : cases)
    for (const char* op : {"create", "update"}) {
      CliRun r = Run({op, "package-path=" + c.path});
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.out, c.out) << op << " " << c.path;
    }
  // Covers all six runs, three paths with two operations each: the folder is checked before
  // anything is sent.
  EXPECT_EQ(Count("POST", kConfigs) + Count("PUT", kConfigs), 0);
}

// The packages are uploaded in order of name, although b-pkg is created first. The text file
// beside them is neither uploaded nor counted.
TEST_F(VyxConnectorTest, AllPackagesOfAFolder) {
  const std::string root = dir() + "/packages";
  Put("packages/b-pkg/KWindows/index.json", "b");
  Put("packages/a-pkg/KLinux/index.json", "a");
  Put("packages/readme.txt", "a plain file is no package");
  CliRun r = Run({"add-or-update-all", "packages-path=" + root + "/"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out, "Success: Vyx package " + root + "/a-pkg uploaded successfully\n" +
                       "Success: Vyx package " + root + "/b-pkg uploaded successfully\n" +
                       "Success: Total packages: 2, succeded: 2, failed: 0\n");
  // The size is asserted because the next lines index both requests.
  auto posts = RequestsTo("POST", kConfigs);
  ASSERT_EQ(posts.size(), 2u);
  // Each package goes out as a POST with "replace" set, which lets one operation cover new and
  // existing packages.
  EXPECT_EQ(posts[0].body, R"({"uiTranslationConfig":null,"osSpecificConfig":[{"osType":"KLinux","indexConfig":"a"}],)"
                           R"("replace":true})");
  EXPECT_EQ(json::parse(posts[1].body)["osSpecificConfig"][0]["osType"], "KWindows");

  // A package that cannot be read and a failed upload: both counted, the
  // run goes on and ends as an error.
  Put("packages/c-pkg/KAix/index.json", "c");
  // The name sorts before a-pkg, so the failure comes first and shows that the remaining packages
  // are still handled.
  fs::create_directories(root + "/0-bad/KLinux");
  // A regular file whose read fails for every user, root included.
  fs::create_symlink("/proc/self/mem", root + "/0-bad/KLinux/recovery.json");
  // The unreadable package never sends a request, so the two replies go to a-pkg and b-pkg. c-pkg
  // is the third upload and gets the default answer from SetUp.
  server().Script("POST", kConfigs, {Reply::Json(200, "{}"), Reply::Error(500, "config rejected")});
  CliRun mixed = Run({"add-or-update-all", "packages-path=" + root});
  EXPECT_EQ(mixed.code, 1);
  EXPECT_EQ(mixed.out, "Error: Error while reading vyx config package " + root + "/0-bad: Error when reading " + root +
                           "/0-bad/KLinux/recovery.json\n" +
                           "Success: Vyx package " + root + "/a-pkg uploaded successfully\n" +
                           "Error: Error while uploading vyx config package " + root + "/b-pkg:\n config rejected\n" +
                           "Success: Vyx package " + root + "/c-pkg uploaded successfully\n" +
                           "Error: Total packages: 4, succeded: 2, failed: 2\n");
  // Two uploads of the first run and three of the second; 0-bad adds none.
  EXPECT_EQ(Count("POST", kConfigs), 5);
}

// A folder without packages is a success with zero counts, whereas a folder that cannot be opened
// is an error with exit code 1.
TEST_F(VyxConnectorTest, EmptyOrMissingParentFolder) {
  fs::create_directories(dir() + "/empty");
  CliRun empty = Run({"add-or-update-all", "packages-path=" + dir() + "/empty"});
  EXPECT_EQ(empty.code, 0);
  EXPECT_EQ(empty.out, "Success: Total packages: 0, succeded: 0, failed: 0\n");
  CliRun missing = Run({"add-or-update-all", "packages-path=" + dir() + "/nowhere"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.out, "Error: Unable to read vyx packages path " + dir() + "/nowhere. Error: open " + dir() +
                             "/nowhere: no such file or directory\n");
  EXPECT_EQ(Count("POST", kConfigs), 0);
}

TEST_F(VyxConnectorTest, GetAndDelete) {
  // The replies are used in this order by the three get commands below.
  server().Script("GET", kRaw, {Reply::Json(200, R"({"configs":["{\"a\":1}","second"]})"),
                                Reply::Json(200, R"({"configs":[]})"), Reply::Error(500, "no configs")});
  CliRun two = Run({"get", "id=4", "filter-index-config=true"});
  EXPECT_EQ(two.code, 0);
  // Each configuration is printed as received with a blank line before it; with an empty list only
  // the heading remains.
  EXPECT_EQ(two.out, "Success: VYX configs:\n\n{\"a\":1}\n\nsecond\n");
  // The query has its keys in alphabetical order, not in the order of the command line.
  EXPECT_EQ(RequestsTo("GET", kRaw).back().query, "filterIndexConfig=true&id=4");
  CliRun none = Run({"get"});
  EXPECT_EQ(none.out, "Success: VYX configs:\n");
  EXPECT_EQ(RequestsTo("GET", kRaw).back().query, "");
  CliRun failed = Run({"get", "filter-index-config=false"});
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(failed.out, "Error: no configs\n");
  // A filter given as false is still sent, so the service can tell it from one that was left out,
  // as in the second get.
  EXPECT_EQ(RequestsTo("GET", kRaw).back().query, "filterIndexConfig=false");

  const std::string one = std::string(kConfigs) + "/4";
  // The id is part of the path. The first reply has an empty body and still counts as success.
  server().Script("DELETE", one, {Reply::Json(200, ""), Reply::Error(404, "no such connector")});
  CliRun del = Run({"rm", "id=4"});
  EXPECT_EQ(del.code, 0);
  EXPECT_EQ(del.out, "Success: VYX config deleted successfully\n\n");
  CliRun gone = Run({"delete", "id=4"});
  EXPECT_EQ(gone.code, 1);
  EXPECT_EQ(gone.out, "Error: no such connector\n");
}

}  // namespace
