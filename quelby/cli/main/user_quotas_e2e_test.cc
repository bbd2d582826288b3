// quelby_cli user-quotas against the stand-in service: limits travel as
// typed (bytes), the listing query and layout, update completing a user's
// policy from the stored one or changing the view's settings, deletion,
// and the refusals that send nothing.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/cli_runner/cli_test.h"

namespace {

using cli_runner::CliRun;
using cli_runner::JsonOf;
using cli_runner::SameJson;
using cli_runner::SameText;
using fake_mgmt::RecordedRequest;
using fake_mgmt::Reply;
using nlohmann::json;

constexpr char kQuotasPath[] = "/quelbyservices/api/v1/public/viewUserQuotas";
constexpr char kSettingsPath[] = "/quelbyservices/api/v1/public/viewUserQuotasSettings";

class UserQuotasTest : public cli_runner::CliTest {
 protected:
  // Writes answer what was written (the user's record or the settings).
  void Echo() {
    for (const char* verb : {"POST", "PUT"})
      server().On(verb, kQuotasPath, [](const RecordedRequest& r) {
        return Reply::Json(200, json::parse(r.body)["userQuotaPolicy"].dump());
      });
    server().On("PUT", kSettingsPath, [](const RecordedRequest& r) {
      json j = json::parse(r.body);
      j.erase("viewName");
      j.erase("inheritDefaultPolicyFromViewbox");
      return Reply::Json(200, j.dump());
    });
  }
  void Stored(const std::string& answer) {
    server().On("GET", kQuotasPath, [answer](const RecordedRequest&) { return Reply::Json(200, answer); });
  }
};

TEST_F(UserQuotasTest, CreateSendsTheLimitsAsTyped) {
  Echo();
  struct Case {
    std::vector<std::string> words;
    std::string body;
  } cases[] = {
      {{"user-unix-uid=1001", "hard-limit=10"},
       R"({"viewName":"v 1","userQuotaPolicy":{"unixUid":1001,"quotaPolicy":{"hardLimitBytes":10}}})"},
      {{"user-unix-uid=1001", "hard-limit=-1"},
       R"({"viewName":"v 1","userQuotaPolicy":{"unixUid":1001,"quotaPolicy":{"hardLimitBytes":-1}}})"},
      {{"user-sid=S-1-5-21-9", "hard-limit=100", "alert-threshold-percentage=80"},
       R"({"viewName":"v 1","userQuotaPolicy":{"sid":"S-1-5-21-9","quotaPolicy":{"hardLimitBytes":100,
           "alertThresholdPercentage":80}}})"},
      {{"user-unix-uid=0", "user-sid=S-1", "alert-limit=50"},
       R"({"viewName":"v 1","userQuotaPolicy":{"unixUid":0,"sid":"S-1","quotaPolicy":{"alertLimitBytes":50}}})"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"user-quotas", "add", "view-name=v 1"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    SCOPED_TRACE(c.body);
    CliRun r = Cli(words);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(SameJson(LastBody("POST", kQuotasPath), c.body));
  }
  server().Script("POST", kQuotasPath,
                  {Reply::Json(200, R"({"usageBytes":2048,"unixUid":1001,"sid":"S-1",
                                       "quotaPolicy":{"hardLimitBytes":10737418240,"alertLimitBytes":1024,
                                                      "alertThresholdPercentage":90}})")});
  CliRun text = Cli({"user-quotas", "create", "view-name=v", "user-unix-uid=1001", "hard-limit=10737418240"});
  EXPECT_TRUE(SameText(text.out,
                       "TOTAL USAGE BYTES             : 2048\n"
                       "USER UNIX UID                 : 1001\n"
                       "USER SID                      : S-1\n"
                       "HARD LIMIT                    : 10.00 GiB\n"
                       "ALERT LIMIT                   : 1.00 KiB\n"
                       "ALERT THRESHOLD PERCENT       : 90%\n"
                       "\n"
                       "\n"));
  server().Script("POST", kQuotasPath, {Reply::Json(200, R"({"usageBytes":5,"unixUid":7})")});
  CliRun j = Cli({"user-quotas", "create", "view-name=v", "user-unix-uid=7", "hard-limit=1"}, {"-output=json"});
  EXPECT_TRUE(SameJson(j.out, R"({"usageBytes":5,"unixUid":7})"));
}

TEST_F(UserQuotasTest, Refusals) {
  Echo();
  struct Case {
    std::vector<std::string> words;
    std::string first_line;
  } cases[] = {
      {{"create", "view-name=v", "hard-limit=1"},
       "Error: At least one of [user-unix-uid user-sid] params should be specified."},
      {{"create", "view-name=v", "user-sid=S"},
       "Error: At least one of [hard-limit alert-threshold-percentage alert-limit] params should be specified."},
      {{"create", "view-name=v", "user-sid=S", "alert-limit=1", "alert-threshold-percentage=2", "hard-limit=3"},
       "Error: At most one of [alert-threshold-percentage alert-limit] params should be specified."},
      {{"create", "view-name=v", "user-sid=S", "alert-threshold-percentage=2"},
       "Error: All params from the set hard-limit must be specified, if parameter: alert-threshold-percentage is "
       "given."},
      {{"create", "view-name=v", "user-unix-uid=-1", "hard-limit=1"},
       "Error: Invalid value: -1 specified for param: user-unix-uid. Details: Failed to parse to the required type.."},
      {{"create", "view-name=v", "user-unix-uid=4294967296", "hard-limit=1"},
       "Error: Invalid value: 4294967296 specified for param: user-unix-uid. Details: Failed to parse to the required "
       "type.."},
      {{"list", "summary=true"}, "Error: At least one of [view-name user-unix-uid user-sid] params should be specified."},
      {{"list", "view-name=v", "summary=true", "include-usage=true"},
       "Error: Params from both sets: [summary] and [include-usage exclude-within-alert-threshold] cannot be "
       "specified together as they are mutually exclusive."},
      {{"update", "view-name=v", "enable=true", "user-sid=S"},
       "Error: Params from both sets: [enable default-hard-limit inherit-default-policy-from-view-box "
       "inherit-default-policy-from-storage-domain default-alert-limit default-alert-threshold-percentage] and "
       "[user-unix-uid user-sid alert-threshold-percentage alert-limit hard-limit] cannot be specified together as "
       "they are mutually exclusive."},
      {{"update", "view-name=v", "inherit-default-policy-from-view-box=true",
        "inherit-default-policy-from-storage-domain=true"},
       "Error: At most one of [inherit-default-policy-from-view-box inherit-default-policy-from-storage-domain] "
       "params should be specified."},
      {{"delete", "view-name=v", "all=true", "user-sids=S"},
       "Error: Params from both sets: [all] and [user-unix-uids user-sids] cannot be specified together as they are "
       "mutually exclusive."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"user-quotas"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    SCOPED_TRACE(words.back());
    CliRun r = Cli(words);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.first_line) << r.out;
  }
  EXPECT_TRUE(ApiRequests().empty());
}

constexpr char kStoredQuotas[] = R"({
  "userQuotaSettings": {"enableUserQuota": true,
                        "defaultUserQuotaPolicy": {"hardLimitBytes": 1073741824, "alertThresholdPercentage": 80}},
  "summaryForView": {"totalNumUsers": 3, "numUsersAboveHardLimit": 1, "numUsersAboveAlertThreshold": 2,
                     "defaultUserQuotaPolicy": {"hardLimitBytes": 1073741824, "alertThresholdPercentage": 80}},
  "summaryForUser": {"totalNumViews": 2, "numViewsAboveHardLimit": 0, "numViewsAboveAlertThreshold": 1},
  "quotaAndUsageInAllViews": [{"viewId": 11, "viewName": "v1", "quota": {"hardLimitBytes": 2048},
                               "usageBytes": 1000}],
  "usersQuotaAndUsage": [
    {"usageBytes": 10, "unixUid": 1001, "quotaPolicy": {"hardLimitBytes": 100, "alertLimitBytes": 90}},
    {"usageBytes": 20, "sid": "S-1-5-21-7", "quotaPolicy": {"hardLimitBytes": 200, "alertThresholdPercentage": 75}},
    {"usageBytes": 30, "unixUid": 1003}],
  "cookie": "next-page"})";

TEST_F(UserQuotasTest, ListQueryAndLayout) {
  Stored(kStoredQuotas);
  CliRun r = Cli({"user-quotas", "list", "view-name=v 1", "page-count=2", "cookie=c0", "include-usage=true"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(RequestsTo("GET", kQuotasPath).back().query,
            "cookie=c0&excludeUsersWithinAlertThreshold=false&includeUsage=true&pageCount=2&summaryOnly=false&"
            "viewName=v+1");
  EXPECT_TRUE(SameText(r.out,
                       "USER QUOTA ENABLED            : true\n"
                       "DEFAULT USER QUOTA            : 1.00 GiB\n"
                       "DEFAULT USER ALERT THRESHOLD PERCENT: 80%\n"
                       "\n"
                       "NUMBER OF USERS               : 3\n"
                       "NUMBER OF USERS ABOVE HARD LIMIT: 1\n"
                       "NUMBER OF USERS ABOVE ALERT THRESHOLD: 2\n"
                       "DEFAULT USER QUOTA            : 1.00 GiB\n"
                       "DEFAULT USER ALERT THRESHOLD PERCENT: 80%\n"
                       "NUMBER OF VIEWS               : 2\n"
                       "NUMBER OF VIEWS ABOVE HARD LIMIT: 0\n"
                       "NUMBER OF VIEWS ABOVE ALERT THRESHOLD: 1\n"
                       "VIEW ID                       : 11\n"
                       "VIEW NAME                     : v1\n"
                       "HARD LIMIT                    : 2.00 KiB\n"
                       "\n"
                       "TOTAL USAGE BYTES             : 1000\n"
                       "TOTAL USAGE BYTES             : 10\n"
                       "USER UNIX UID                 : 1001\n"
                       "HARD LIMIT                    : 100 bytes\n"
                       "ALERT LIMIT                   : 90 bytes\n"
                       "\n"
                       "\n"
                       "TOTAL USAGE BYTES             : 20\n"
                       "USER SID                      : S-1-5-21-7\n"
                       "HARD LIMIT                    : 200 bytes\n"
                       "ALERT THRESHOLD PERCENT       : 75%\n"
                       "\n"
                       "\n"
                       "TOTAL USAGE BYTES             : 30\n"
                       "USER UNIX UID                 : 1003\n"
                       "\n"
                       "COOKIE                        : \"next-page\"\n"
                       "\n"
                       "\n"));
  CliRun j = Cli({"user-quotas", "list", "user-sid=S-1-5-21-7", "summary=true"}, {"-output=json"});
  EXPECT_TRUE(SameJson(j.out, kStoredQuotas));
  EXPECT_EQ(RequestsTo("GET", kQuotasPath).back().query,
            "excludeUsersWithinAlertThreshold=false&includeUsage=false&sid=S-1-5-21-7&summaryOnly=true");
}

// The last page carries no cookie, and then no cookie line is printed.
TEST_F(UserQuotasTest, LastPageHasNoCookieLine) {
  Stored(R"({"usersQuotaAndUsage": [{"usageBytes": 30, "unixUid": 1003}]})");
  CliRun r = Cli({"user-quotas", "list", "view-name=v", "page-count=2", "cookie=next-page"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(SameText(r.out,
                       "TOTAL USAGE BYTES             : 30\n"
                       "USER UNIX UID                 : 1003\n"
                       "\n"
                       "\n"
                       "\n"));
}

// A user's policy: what is not given comes from the stored one.
TEST_F(UserQuotasTest, UpdateCompletesTheUsersPolicy) {
  Stored(kStoredQuotas);
  Echo();
  struct Case {
    std::vector<std::string> words;
    std::string query;
    std::string policy;  // the user's record sent
  } cases[] = {
      {{"user-sid=S-1-5-21-7"}, "sid=S-1-5-21-7&viewName=v1",
       R"({"sid":"S-1-5-21-7","quotaPolicy":{"hardLimitBytes":200,"alertThresholdPercentage":75}})"},
      {{"user-unix-uid=1001", "alert-threshold-percentage=80"}, "unixUid=1001&viewName=v1",
       R"({"unixUid":1001,"quotaPolicy":{"hardLimitBytes":100,"alertThresholdPercentage":80}})"},
      {{"user-unix-uid=1001", "hard-limit=5"}, "unixUid=1001&viewName=v1",
       R"({"unixUid":1001,"quotaPolicy":{"hardLimitBytes":5,"alertLimitBytes":90}})"},
      {{"user-sid=S-1-5-21-7", "alert-limit=-1"}, "sid=S-1-5-21-7&viewName=v1",
       R"({"sid":"S-1-5-21-7","quotaPolicy":{"hardLimitBytes":200,"alertLimitBytes":-1}})"},
      // A user without a policy of its own gets what was given.
      {{"user-unix-uid=1003", "hard-limit=7"}, "unixUid=1003&viewName=v1",
       R"({"unixUid":1003,"quotaPolicy":{"hardLimitBytes":7}})"},
  };
  int puts = 0;
  for (const Case& c : cases) {
    std::vector<std::string> words = {"user-quotas", "edit", "view-name=v1"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    SCOPED_TRACE(c.policy);
    CliRun r = Cli(words);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(RequestsTo("GET", kQuotasPath).back().query, c.query);
    ASSERT_EQ(Count("PUT", kQuotasPath), ++puts);
    EXPECT_TRUE(SameJson(LastBody("PUT", kQuotasPath), R"({"viewName":"v1","userQuotaPolicy":)" + c.policy + "}"));
  }
  CliRun unknown = Cli({"user-quotas", "update", "view-name=v1", "user-unix-uid=42", "hard-limit=1"});
  EXPECT_EQ(unknown.code, 1);
  EXPECT_EQ(unknown.out, "Error: User not found\n\n");
  server().On("GET", kQuotasPath, [](const RecordedRequest&) { return Reply::Error(404, "view v9 not found"); });
  CliRun missing = Cli({"user-quotas", "update", "view-name=v9", "user-sid=S"});
  EXPECT_EQ(missing.out, "Error: view v9 not found\n");
  EXPECT_EQ(Count("PUT", kQuotasPath), puts);
  EXPECT_EQ(Count("PUT", kSettingsPath), 0);
}

// Without a user, update changes the view's settings from the stored ones.
TEST_F(UserQuotasTest, UpdateChangesTheViewSettings) {
  Stored(kStoredQuotas);
  Echo();
  struct Case {
    std::vector<std::string> words;
    std::string body;
  } cases[] = {
      {{"enable=false"},
       R"({"viewName":"v1","enableUserQuota":false,
           "defaultUserQuotaPolicy":{"hardLimitBytes":1073741824,"alertThresholdPercentage":80}})"},
      {{"default-alert-limit=500"},
       R"({"viewName":"v1","enableUserQuota":true,
           "defaultUserQuotaPolicy":{"hardLimitBytes":1073741824,"alertLimitBytes":500}})"},
      {{"default-alert-threshold-percentage=60", "default-hard-limit=-1", "inherit-default-policy-from-view-box=false"},
       R"({"viewName":"v1","inheritDefaultPolicyFromViewbox":false,"enableUserQuota":true,
           "defaultUserQuotaPolicy":{"hardLimitBytes":-1,"alertThresholdPercentage":60}})"},
      {{"inherit-default-policy-from-storage-domain=true"},
       R"({"viewName":"v1","inheritDefaultPolicyFromViewbox":true,"enableUserQuota":true,
           "defaultUserQuotaPolicy":{"hardLimitBytes":1073741824,"alertThresholdPercentage":80}})"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"user-quotas", "update", "view-name=v1"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    SCOPED_TRACE(c.body);
    CliRun r = Cli(words);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(RequestsTo("GET", kQuotasPath).back().query, "viewName=v1");
    EXPECT_TRUE(SameJson(LastBody("PUT", kSettingsPath), c.body));
  }
  EXPECT_EQ(Count("PUT", kQuotasPath), 0);
  // A view without settings gets a default policy made for the limit.
  Stored("{}");
  CliRun fresh = Cli({"user-quotas", "update", "view-name=v2", "default-hard-limit=1024"});
  ASSERT_EQ(fresh.code, 0) << fresh.out;
  EXPECT_TRUE(SameJson(LastBody("PUT", kSettingsPath),
                       R"({"viewName":"v2","defaultUserQuotaPolicy":{"hardLimitBytes":1024}})"));
  EXPECT_TRUE(SameText(fresh.out,
                       "DEFAULT USER QUOTA            : 1.00 KiB\n"
                       "\n"));
}

TEST_F(UserQuotasTest, DeleteSendsTheUsersInOrder) {
  server().On("DELETE", kQuotasPath, [](const RecordedRequest&) { return Reply::Json(200, ""); });
  CliRun r = Cli({"user-quotas", "rm", "view-name=v1", "user-unix-uids=1001,1002", "user-sids=S-1"});
  EXPECT_EQ(r.out, "Success: Successful.\n");
  EXPECT_TRUE(SameJson(LastBody("DELETE", kQuotasPath),
                       R"({"viewName":"v1","userIds":[{"unixUid":1001},{"unixUid":1002},{"sid":"S-1"}]})"));
  CliRun all = Cli({"user-quotas", "delete", "view-name=v1", "all=true"});
  EXPECT_EQ(all.out, "Success: Successful.\n");
  EXPECT_TRUE(SameJson(LastBody("DELETE", kQuotasPath), R"({"viewName":"v1","deleteAll":true})"));
  server().Script("DELETE", kQuotasPath, {Reply::Error(400, "no such user")});
  CliRun refused = Cli({"user-quotas", "delete", "view-name=v1", "user-sids=S-9"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out, "Error: no such user\n");
}

}  // namespace
