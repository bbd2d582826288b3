// Views as a whole with quelby_cli against the stand-in: listing over
// several pages, rename, delete, the v1 copies read back through the v2
// listing, locking, aliases and the subnet whitelist kept in a handler.
#include <mutex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/cli_runner/cli_test.h"

namespace {

using cli_runner::CliRun;
using cli_runner::JsonOf;
using cli_runner::SameJson;
using cli_runner::SameText;
using nlohmann::json;

// The v2 collection path, used for the paged listing, for lookups by name and for reading a view
// back by id.
constexpr char kViews[] = "/v2/file-services/views";
// The golden view's own path, where rename, lock and whitelist edits PUT the whole view and where
// delete goes. The id comes from the lookup, so requests land here when the stored view is the one
// found.
constexpr char kView1001[] = "/v2/file-services/views/1001";
// Base of the v1 operations that have their own endpoints: copies and aliases. They are answered
// by scripted replies or a test's own handler, not by KeepView.
constexpr char kPublic[] = "/quelbyservices/api/v1/public";

// The smallest view the tests need, as JSON text ready to be joined into a listing reply. It must
// stay in step with ShortText, which spells out how this view is printed.
std::string ShortView(int id, const std::string& name) {
  return json{{"viewId", id}, {"name", name}, {"storageDomainName", "sd"}, {"category", "FileServices"}}.dump();
}
// The text of ShortView.
std::string ShortText(int id, const std::string& name) {
  // The members that ShortView leaves out decide most of these lines: missing lists count as 0,
  // and missing deduplication and quota settings read as inherited. There is no QoS line because
  // the view has no qos member. The closing blank line separates views, so the texts of several
  // can simply be joined.
  return "VIEW NAME                     : " + name + "\n" +
         "VIEW ID                       : " + std::to_string(id) + "\n" +
         "STORAGE DOMAIN NAME           : sd\n"
         "CATEGORY                      : FileServices\n"
         "VIEW PROTOCOLS                : 0\n"
         "DEDUPLICATION                 : INHERITED FROM STORAGE DOMAIN\n"
         "QUOTA                         : INHERITED FROM STORAGE DOMAIN\n"
         "VIEW SUBNET WHITELIST ENTRIES : 0\n"
         "ALIASES                       : 0\n"
         "\n";
}

// Unlike a fixture with a standing service, this one registers nothing by itself. A test either
// calls KeepView for a view that remembers its changes, or sets up its own handlers and scripted
// pages.
class ViewListTest : public cli_runner::CliTest {
 protected:
  // Puts the entity name in front of a copy of the words, so callers begin with the operation.
  CliRun Run(std::vector<std::string> words, std::vector<std::string> flags = {}) {
    words.insert(words.begin(), "view");
    return Cli(words, flags);
  }
  // The stored view behind the listing by name and the PUT of its id.
  void KeepView(json view) {
    {
      // The lock covers just the assignment and is released before the handlers are registered,
      // since they take the same mutex when a request comes in.
      std::lock_guard<std::mutex> l(mu_);
      stored_ = std::move(view);
    }
    server().On("GET", kViews, [this](const fake_mgmt::RecordedRequest&) {
      std::lock_guard<std::mutex> l(mu_);
      // The stored view is returned for any query, whichever name was asked for. Whether the name
      // fits is decided by the command, so a test can look up the new name after a rename. The
      // reply has no lastResult, and a lookup by name does not depend on it.
      return fake_mgmt::Reply::Json(200, json{{"views", {stored_}}, {"count", 1}}.dump());
    });
    server().On("PUT", kView1001, [this](const fake_mgmt::RecordedRequest& r) {
      std::lock_guard<std::mutex> l(mu_);
      // Parsing without exceptions: a body that is not JSON becomes a discarded value, and the
      // test then fails on its comparison instead of inside the handler.
      stored_ = json::parse(r.body, nullptr, false);
      return fake_mgmt::Reply::Json(200, r.body);
    });
  }
  json Stored() {
    std::lock_guard<std::mutex> l(mu_);
    return stored_;
  }
  // Reads the golden file afresh, so a test can edit the result without affecting another copy.
  json Full() { return JsonOf(cli_runner::Golden("quelby/cli/main/testdata/view_full.json")); }

  std::mutex mu_;
  json stored_;
};

// Three pages: each next one starts after the last view so far; a missing
// lastResult counts as false.
TEST_F(ViewListTest, ListReadsEveryPage) {
  // The pages are chosen by the maxViewId in the query: none gives views 1 and 2, then 2 gives
  // view 3, and 3 gives view 4 with lastResult true. A wrong cursor would bring back the first
  // page and spoil the printed order.
  server().On("GET", kViews, [](const fake_mgmt::RecordedRequest& r) {
    if (r.query.find("maxViewId=2") != std::string::npos)
      return fake_mgmt::Reply::Json(200, R"({"views": [)" + ShortView(3, "c") + R"(], "lastResult": false})");
    if (r.query.find("maxViewId=3") != std::string::npos)
      return fake_mgmt::Reply::Json(200, R"({"views": [)" + ShortView(4, "d") + R"(], "lastResult": true})");
    return fake_mgmt::Reply::Json(200, R"({"views": [)" + ShortView(1, "a") + "," + ShortView(2, "b") + "]}");
  });
  CliRun r = Run({"list"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(SameText(r.out, ShortText(1, "a") + ShortText(2, "b") + ShortText(3, "c") + ShortText(4, "d")));
  auto pages = RequestsTo("GET", kViews);
  // Three requests and no fourth: lastResult true ends the listing although the page was not
  // empty.
  ASSERT_EQ(pages.size(), 3u);
  // The first request carries no cursor at all, not a cursor of zero.
  EXPECT_EQ(pages[0].query, "");
  EXPECT_EQ(pages[1].query, "maxViewId=2");
  EXPECT_EQ(pages[2].query, "maxViewId=3");

  CliRun js = Run({"ls"}, {"-output=json"});
  EXPECT_EQ(js.code, 0);
  // The JSON output is one array with the views of the three pages joined, not one array for each
  // page.
  ASSERT_EQ(JsonOf(js.out).size(), 4u) << js.out;
  EXPECT_EQ(JsonOf(js.out)[3]["name"], "d");
}

// Each row pins the exact query. Commas inside a list are escaped as %2C and a space becomes a
// plus sign, blanks around list items are dropped, and the view-box parameters go out under the
// same storageDomain names as their newer counterparts.
TEST_F(ViewListTest, ListFilters) {
  struct Case {
    std::vector<std::string> args;
    std::string query;
  } cases[] = {
      {{"names=a, b", "ids=3,4"}, "viewIds=3%2C4&viewNames=a%2Cb"},
      {{"storage-domain-ids=5,6", "include-internal=true"}, "includeInternalViews=true&storageDomainIds=5%2C6"},
      {{"view-box-ids=7"}, "storageDomainIds=7"},
      {{"view-box-names=x y"}, "storageDomainNames=x+y"},
      {{"storage-domain-names=z", "include-internal=false"}, "includeInternalViews=false&storageDomainNames=z"},
  };
  for (const Case& c : cases) {
    server().ClearRequests();
    // The lastResult of true ends the listing after one page, so the one request holds the filters
    // without a cursor.
    server().Script("GET", kViews, {fake_mgmt::Reply::Json(200, R"({"views": [], "lastResult": true})")});
    std::vector<std::string> words = {"list"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    CliRun r = Run(words);
    EXPECT_EQ(r.code, 0) << c.query << r.out;
    // A listing that finds nothing prints nothing and still succeeds.
    EXPECT_EQ(r.out, "");
    auto sent = RequestsTo("GET", kViews);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query, c.query);
  }
  CliRun both = Run({"list", "view-box-ids=1", "storage-domain-ids=2"});
  EXPECT_EQ(both.code, 1);
  EXPECT_EQ(both.out.substr(0, both.out.find('\n')),
            "Error: At most one of [view-box-ids storage-domain-ids view-box-names storage-domain-names] params "
            "should be specified.");
  // The last row cleared the requests and then sent one, so a count of one means the refused
  // command added none.
  EXPECT_EQ(Count("GET", kViews), 1);
}

TEST_F(ViewListTest, ListStopsOnAFailedOrStalledPage) {
  // A failed second page: the error alone.
  server().Script("GET", kViews,
                  {fake_mgmt::Reply::Json(200, R"({"views": [)" + ShortView(1, "a") + "]}"),
                   fake_mgmt::Reply::Error(500, "listing broke")});
  // The first page had already arrived when the second failed, yet its view is not printed: output
  // waits until the listing is complete.
  CliRun failed = Run({"list"});
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(failed.out, "Error: listing broke\n");

  // Pages that would come back unchanged end the listing with what came.
  server().Script("GET", kViews,
                  {fake_mgmt::Reply::Json(200, R"({"views": [)" + ShortView(1, "a") + "]}"),
                   fake_mgmt::Reply::Json(200, R"({"views": []})")});
  // The first page does not claim to be the last, so a second is read. An empty page gives no new
  // id to continue from, and the listing ends successfully.
  CliRun empty = Run({"list"});
  EXPECT_EQ(empty.code, 0);
  EXPECT_EQ(empty.out, ShortText(1, "a"));
  server().Script("GET", kViews,
                  {fake_mgmt::Reply::Json(200, R"({"views": [)" + ShortView(1, "a") + "]}"),
                   fake_mgmt::Reply::Json(200, R"({"views": [)" + ShortView(1, "a") + "]}")});
  // The repeated page ends at id 1 again, so the cursor would not move and a third request would
  // ask the same question. The listing stops there, and the repeated view is printed twice because
  // views are not filtered for duplicates.
  CliRun same = Run({"list"});
  EXPECT_EQ(same.code, 0);
  EXPECT_EQ(same.out, ShortText(1, "a") + ShortText(1, "a"));
  // Two requests for each of the three commands. This also shows that no scripted page was left
  // over to be picked up by the next command.
  EXPECT_EQ(Count("GET", kViews), 6);
}

// The order matters: the rename stores the view under its new name, and the delete then finds it
// by that name.
TEST_F(ViewListTest, RenameAndDelete) {
  KeepView(Full());
  const json full = Full();
  CliRun ren = Run({"ren", "name=projects", "new-name=archive"}, {"-output=json"});
  EXPECT_EQ(ren.code, 0) << ren.out;
  json want = full;
  want["name"] = "archive";
  EXPECT_TRUE(SameJson(LastBody("PUT", kView1001), want.dump()));
  EXPECT_EQ(RequestsTo("GET", kViews).at(0).query, "viewNames=projects");

  // The handler answers but leaves stored_ alone, so the view would still be found after this. The
  // failures below therefore script empty lookups.
  server().On("DELETE", kView1001, [](const fake_mgmt::RecordedRequest&) { return fake_mgmt::Reply::Json(200, ""); });
  CliRun del = Run({"rm", "name=archive"});
  EXPECT_EQ(del.code, 0) << del.out;
  EXPECT_EQ(del.out, "Success: View archive got deleted.\n");
  EXPECT_EQ(Count("DELETE", kView1001), 1);

  // Two replies, one for the rename's lookup and one for the delete's.
  server().Script("GET", kViews, {fake_mgmt::Reply::Json(200, R"({"views": []})"),
                                  fake_mgmt::Reply::Json(200, R"({"views": []})")});
  CliRun noRename = Run({"rename", "name=gone", "new-name=x"});
  EXPECT_EQ(noRename.code, 1);
  // The two operations word a missing view differently, so the texts are compared separately.
  EXPECT_EQ(noRename.out, "Error: View Id not found\n");
  CliRun noDelete = Run({"delete", "name=gone"});
  EXPECT_EQ(noDelete.code, 1);
  EXPECT_EQ(noDelete.out, "Error: View with name gone not found.\n");
  // Still the one PUT and the one DELETE from the successful commands: without an id nothing is
  // written.
  EXPECT_EQ(Count("PUT", kView1001), 1);
  EXPECT_EQ(Count("DELETE", kView1001), 1);
}

// The v1 copies answer with a view id; the view printed is read again
// through the v2 listing by that id.
TEST_F(ViewListTest, CopiesArePrintedAsReadBack) {
  struct Case {
    std::vector<std::string> words;
    std::string method, path, body;
  } cases[] = {
      {{"clone", "source-view-name=projects", "name=copy", "view-description=d", "disable-inline-dedup=true",
        "qos-policy=Filer Low", "kepsafe-expiry-usecs=12"},
       "POST", std::string(kPublic) + "/views/clone",
       R"({"sourceViewName": "projects", "cloneViewName": "copy", "kepSafeExpiryUsecs": 12, "description": "d",
           "storagePolicyOverride": {"disableInlineDedupAndCompression": true},
           "qos": {"principalName": "Filer Low"}})"},
      {{"clone", "source-view-name=projects", "name=copy"}, "POST", std::string(kPublic) + "/views/clone",
       R"({"sourceViewName": "projects", "cloneViewName": "copy", "qos": {}})"},
      {{"overwrite", "source-view-name=a", "target-view-name=b"}, "POST", std::string(kPublic) + "/views/overwrite",
       R"({"sourceViewName": "a", "targetViewName": "b"})"},
      {{"allow-mount-on-windows", "name=team share/x?", "enable=false"}, "POST",
       "/quelbyservices/api/v1/views/allowMountOnWindows/team share/x?",
       R"({"viewName": "team share/x?", "allowMountOnWindows": false})"},
  };
  // The check after the loop reads the first recorded request, which belongs to the last row
  // because each row clears the requests. The allow-mount row has to stay last for it to see the
  // escaped name.
  for (const Case& c : cases) {
    server().ClearRequests();
    server().Script(c.method, c.path, {fake_mgmt::Reply::Json(200, R"({"viewId": 88, "name": "copy"})")});
    // The copy's own answer has just an id and a name, while this reply has the category and
    // storage domain too. The full text expected below can come from this second reply alone.
    server().Script("GET", kViews, {fake_mgmt::Reply::Json(200, R"({"views": [)" + ShortView(88, "copy") + "]}")});
    CliRun r = Run(c.words);
    EXPECT_EQ(r.code, 0) << c.path << r.out;
    EXPECT_EQ(r.out, ShortText(88, "copy"));
    auto sent = RequestsTo(c.method, c.path);
    ASSERT_EQ(sent.size(), 1u) << c.path;
    EXPECT_TRUE(SameJson(sent[0].body, c.body)) << c.path;
    // The 88 comes from the copy's answer, which shows that the id is carried from the first
    // request to the second.
    EXPECT_EQ(RequestsTo("GET", kViews).at(0).query, "viewIds=88");
  }
  // The view name is one escaped path segment.
  EXPECT_EQ(ApiRequests().at(0).target, "/quelbyservices/api/v1/views/allowMountOnWindows/team%20share%2Fx%3F");

  // The copy stands, but an empty or failed read-back is an error.
  server().Script("POST", std::string(kPublic) + "/views/overwrite",
                  {fake_mgmt::Reply::Json(200, R"({"viewId": 88})"), fake_mgmt::Reply::Json(200, R"({"viewId": 88})"),
                   fake_mgmt::Reply::Error(409, "target is locked")});
  // Two listing replies for three commands, because the third copy fails with the 409 and there is
  // no id to read back.
  server().Script("GET", kViews, {fake_mgmt::Reply::Json(200, R"({"views": []})"),
                                  fake_mgmt::Reply::Error(500, "no listing")});
  // The texts stand in the order of the scripted replies: copy made but listing empty, copy made
  // but listing failed, copy refused.
  for (const char* out : {"Error: View 88 not found\n\n", "Error: no listing\n", "Error: target is locked\n"}) {
    CliRun r = Run({"overwrite", "source-view-name=a", "target-view-name=b"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, out);
  }
}

TEST_F(ViewListTest, CloneDirectory) {
  const std::string path = std::string(kPublic) + "/views/cloneDirectory";
  // The first body is not JSON, and the command still succeeds: it goes by the status and builds
  // its message from its own parameters.
  server().Script("POST", path, {fake_mgmt::Reply::Json(200, "not read"), fake_mgmt::Reply::Error(404, "no source")});
  CliRun r = Run({"clone-directory", "source-directory-path=/v1/src", "destination-directory-path=/v2/dst",
                  "destination-directory-name=copy"});
  EXPECT_EQ(r.code, 0);
  // The destination is shown as the parent directory, a slash and the new name, though the request
  // sends the two separately.
  EXPECT_EQ(r.out, "Success: Directory /v1/src was cloned to /v2/dst/copy.\n");
  EXPECT_TRUE(SameJson(LastBody("POST", path), R"({"sourceDirectoryPath": "/v1/src",
      "destinationParentDirectoryPath": "/v2/dst", "destinationDirectoryName": "copy"})"));
  CliRun failed = Run({"clone-directory", "source-directory-path=/v1/src", "destination-directory-path=/v2/dst",
                       "destination-directory-name=copy"}, {"-output=json"});
  EXPECT_EQ(failed.code, 1);
  // With JSON output an error is an object with an Error member, followed by a newline.
  EXPECT_EQ(failed.out, "{\"Error\":\"no source\"}\n");
}

// lock and unlock change only the lock flag of the whole view.
TEST_F(ViewListTest, LockAndUnlock) {
  const json full = Full();
  KeepView(full);
  CliRun lock = Run({"lock", "name=projects"});
  EXPECT_EQ(lock.code, 0);
  EXPECT_EQ(lock.out, "Success: View projects is locked.\n");
  // The same expected view serves both commands, with just the flag flipped, so any other
  // difference in the written view fails the comparison.
  json want = full;
  want["viewLockEnabled"] = true;
  EXPECT_TRUE(SameJson(LastBody("PUT", kView1001), want.dump()));
  // The JSON form of the success line is a message object and not the updated view, unlike the
  // output of rename.
  CliRun unlock = Run({"unlock", "name=projects"}, {"-output=json"});
  EXPECT_EQ(unlock.code, 0);
  EXPECT_TRUE(SameJson(unlock.out, R"({"message": "View projects is unlocked."})")) << unlock.out;
  // Unlocking writes an explicit false; it does not take the member out of the view.
  want["viewLockEnabled"] = false;
  EXPECT_TRUE(SameJson(LastBody("PUT", kView1001), want.dump()));

  // The lookup still succeeds through KeepView's handler, so the refusal comes from the write
  // itself.
  server().Script("PUT", kView1001, {fake_mgmt::Reply::Error(403, "view is held")});
  CliRun refused = Run({"unlock", "name=projects"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out, "Error: view is held\n");
}

TEST_F(ViewListTest, Aliases) {
  const std::string aliases = std::string(kPublic) + "/viewAliases";
  // The two answers differ in the message member. Without one the command writes its own success
  // line from the alias name; with one it prints the service's text.
  server().Script("POST", aliases, {fake_mgmt::Reply::Json(200, R"({"aliasName": "a1"})"),
                                    fake_mgmt::Reply::Json(200, R"({"aliasName": "a1", "message": "Alias saved."})")});
  CliRun made = Run({"create-alias", "alias=a1", "view-name=projects", "view-path=/dir"});
  EXPECT_EQ(made.code, 0);
  EXPECT_EQ(made.out, "Success: View Alias a1 got created.\n");
  // The command adds a share permission that no parameter asked for: full control for S-1-1-0, the
  // well-known id for everyone.
  EXPECT_TRUE(SameJson(LastBody("POST", aliases), R"({"aliasName": "a1", "viewName": "projects", "viewPath": "/dir",
      "sharePermissions": [{"type": "kAllow", "access": "kFullControl", "sid": "S-1-1-0"}]})"));
  CliRun told = Run({"create-alias", "alias=a1", "view-name=projects", "view-path=/dir"});
  EXPECT_EQ(told.out, "Success: Alias saved.\n");

  // The alias name travels escaped, as one segment.
  const std::string name = "my alias/x?y";
  server().On("DELETE", aliases + "/" + name, [](const fake_mgmt::RecordedRequest&) {
    return fake_mgmt::Reply::Json(200, "");
  });
  CliRun del = Run({"delete-alias", "alias=" + name});
  EXPECT_EQ(del.code, 0) << del.out;
  EXPECT_EQ(del.out, "Success: View Alias my alias/x?y got deleted.\n");
  auto sent = RequestsTo("DELETE", aliases + "/" + name);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, aliases + "/my%20alias%2Fx%3Fy");
  // An unescaped question mark would have started a query and cut the name short at "my alias/x".
  EXPECT_EQ(sent[0].query, "");
}

// Added, listed, removed: each edit reads the whole view and writes it back
// with only its whitelist changed.
TEST_F(ViewListTest, WhitelistSequence) {
  // The two starting entries cover both ways to give a mask, as text and as a number of bits, and
  // the second lacks a squash setting to show how that is displayed.
  json full = Full();
  full["subnetWhitelist"] = json::parse(R"([{"ip": "10.1.0.0", "netmaskIp4": "255.255.0.0", "nfsSquash": "kNone"},
                                             {"ip": "10.9.0.0", "netmaskBits": 16}])");
  KeepView(full);
  // Reads the stored view anew at each call, so it shows the state after the latest command.
  auto whitelist = [this] { return Stored()["subnetWhitelist"]; };
  // Takes the view by value, so erasing the whitelist for the comparison leaves the original
  // whole.
  auto rest = [](json v) {
    v.erase("subnetWhitelist");
    return v;
  };

  CliRun add = Run({"add-st-wl", "name=projects", "subnet-ip=10.2.0.0", "subnet-mask=24", "desc=lab",
                    "subnet-nfs-permission=kReadOnly", "subnet-smb-permission=kDisabled", "subnet-s3-permission=kReadWrite"});
  EXPECT_EQ(add.code, 0) << add.out;
  // New entries go to the end, here index 2. The mask is passed on as the text it was given, and a
  // squash that was not given is sent as kAllSquash.
  EXPECT_EQ(whitelist()[2], json::parse(R"({"ip": "10.2.0.0", "netmaskIp4": "24", "description": "lab",
      "nfsSquash": "kAllSquash", "nfsAccess": "kReadOnly", "smbAccess": "kDisabled", "s3Access": "kReadWrite"})"));
  EXPECT_EQ(rest(Stored()), rest(full));
  CliRun v6 = Run({"add-subnet-to-whitelist", "name=projects", "subnet-ip=fd00::/64", "subnet-mask=64x",
                   "subnet-nfs-squash=kRootSquash"});
  EXPECT_EQ(v6.code, 0) << v6.out;
  // For this IPv6 subnet the mask goes out as the number netmaskBits instead of the text
  // netmaskIp4, and 64x comes out as 0.
  EXPECT_EQ(whitelist()[3], json::parse(R"({"ip": "fd00::/64", "netmaskBits": 0, "nfsSquash": "kRootSquash"})"));

  CliRun twice = Run({"add-st-wl", "name=projects", "subnet-ip=10.2.0.0", "subnet-mask=24"});
  EXPECT_EQ(twice.code, 1);
  EXPECT_EQ(twice.out, "Error: Subnet 10.2.0.0 already in the whitelist.\n\n");
  // Two PUTs from the two additions; the duplicate was found in the view just read, so it was
  // refused before a write.
  EXPECT_EQ(Count("PUT", kView1001), 2);

  // Listed: a missing squash shows as kAllSquash; nothing is written.
  CliRun ls = Run({"ls-st-wl", "name=projects"});
  EXPECT_EQ(ls.code, 0);
  EXPECT_TRUE(SameText(ls.out,
                       "VIEW SUBNET WHITELIST ENTRIES : 4\n"
                       "    SUBNET IP                 : 10.1.0.0\n"
                       "    SUBNET MASK               : 255.255.0.0\n"
                       "    NFS SQUASH                : kNone\n"
                       "\n"
                       "    SUBNET IP                 : 10.9.0.0\n"
                       "    CIDR LENGTH               : 16\n"
                       "    NFS SQUASH                : kAllSquash\n"
                       "\n"
                       "    SUBNET IP                 : 10.2.0.0\n"
                       "    SUBNET MASK               : 24\n"
                       "    DESCRIPTION               : lab\n"
                       "    NFS SQUASH                : kAllSquash\n"
                       "    NFS PERMISSION            : kReadOnly\n"
                       "    SMB PERMISSION            : kDisabled\n"
                       "    S3 PERMISSION             : kReadWrite\n"
                       "\n"
                       "    SUBNET IP                 : fd00::/64\n"
                       "    CIDR LENGTH               : 0\n"
                       "    NFS SQUASH                : kRootSquash\n"
                       "\n"));
  EXPECT_EQ(Count("PUT", kView1001), 2);
  // The default shown in the listing is for display and has not found its way into the stored
  // entry.
  EXPECT_FALSE(whitelist()[1].contains("nfsSquash"));

  CliRun rm = Run({"rm-st-wl", "name=projects", "subnet-ip=10.1.0.0"}, {"-output=json"});
  EXPECT_EQ(rm.code, 0);
  EXPECT_EQ(whitelist().size(), 3u);
  // The first entry was removed and the others moved up in their old order.
  EXPECT_EQ(whitelist()[0]["ip"], "10.9.0.0");
  EXPECT_TRUE(SameJson(rm.out, Stored().dump()));
  EXPECT_EQ(rest(Stored()), rest(full));

  CliRun keep = Run({"remove-subnet-from-whitelist", "name=projects", "clear-all=false"});
  EXPECT_EQ(keep.code, 0);
  EXPECT_EQ(whitelist().size(), 3u);
  // Two additions, one removal and this command: clear-all=false satisfies the rule that one of
  // the two parameters is given, removes nothing, and still writes the view back.
  EXPECT_EQ(Count("PUT", kView1001), 4);
  CliRun clear = Run({"rm-st-wl", "name=projects", "clear-all=true"});
  EXPECT_EQ(clear.code, 0);
  EXPECT_EQ(clear.out, "VIEW SUBNET WHITELIST ENTRIES : 0\n");
  // Clearing takes the member out of the view altogether; an empty list is not left behind.
  EXPECT_FALSE(Stored().contains("subnetWhitelist"));
}

// The stored list has the same address twice and an entry with no address, which must not disturb
// the search. Two matches are refused with the same text as none, so an ambiguous removal changes
// nothing.
TEST_F(ViewListTest, WhitelistRemovalNeedsExactlyOneMatch) {
  json full = Full();
  full["subnetWhitelist"] = json::parse(R"([{"ip": "10.1.0.0"}, {"ip": "10.1.0.0", "description": "again"},
                                             {"netmaskBits": 8}])");
  KeepView(full);
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"subnet-ip=10.1.0.0"}, "Error: Subnet 10.1.0.0 not found in the whitelist.\n\n"},
      {{"subnet-ip=10.7.0.0"}, "Error: Subnet 10.7.0.0 not found in the whitelist.\n\n"},
      {{"subnet-ip=10.1.0.0", "clear-all=true"},
       "Error: Exactly one of [clear-all subnet-ip] params should be specified.\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"rm-st-wl", "name=projects"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    CliRun r = Run(words);
    EXPECT_EQ(r.code, 1);
    // Compares the beginning only, so a row need not list what the command may print after the
    // error.
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
  }
  // One count after the loop is enough, since the requests are not cleared and none of the rows
  // may write.
  EXPECT_EQ(Count("PUT", kView1001), 0);
}

}  // namespace
