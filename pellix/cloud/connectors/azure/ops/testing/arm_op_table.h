// A table of Resource Manager operations played on the cloud REST fake:
// each row's main request (method, path with its API version, golden body)
// and its outcome on success, 404, 409, a 429 before success and, where the
// operation waits on Azure, a long-running answer.
#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_TESTING_ARM_OP_TABLE_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_TESTING_ARM_OP_TABLE_H_

#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/azure/ops/testing/azure_op_test.h"
#include "testing/base/log_capture.h"

namespace tarvex::pellix::cloud::azure {

using tarvex::testing::CloudRestFake;

class ArmOpTest : public AzureOpTest {
 public:
  void SetUp() override {
    AzureOpTest::SetUp();
    if (IsSkipped()) return;
    UseContext(kAzureCommercial);
  }
  void UseContext(SubscriptionType type) {
    ctx_ = MakeContext(Credentials(type));
    ctx_->SetAccessToken("tok-9", 1);
  }
  AzureConnectorInterface::BaseParams Base() {
    AzureConnectorInterface::BaseParams b;
    b.context = op_context_;
    b.connector_context = ctx_;
    b.progress_reporter = [this](const std::string& text) { progress_.push_back(text); };
    return b;
  }
  std::string Url(const std::string& path) const { return "https://" + fake_->host() + path; }
  static Json::Value Headers(const char* name, const std::string& value) {
    Json::Value h;
    h[name] = value;
    return h;
  }
  static Json::Value Repeat(Json::Value answer) {
    answer["repeat"] = true;
    return answer;
  }
  // The requests the fake saw, as "METHOD path".
  std::vector<std::string> Seen() {
    std::vector<std::string> out;
    for (const auto& r : fake_->Requests()) out.push_back(r["method"].asString() + " " + r["path"].asString());
    return out;
  }

  std::shared_ptr<AzureConnectorContext> ctx_;
  std::vector<std::string> progress_;

  struct ArmRow;
  // Plays every row through its variants; no log line may hold "SECRET".
  void RunArmTable(const std::vector<ArmRow>& rows);
};

// How an operation waits on Azure after its main request: not at all, through
// the Location of a 202, or through an asynchronous-operation status body.
enum class Wait { kNone, kLocation, kStatusBody };

struct ArmOpTest::ArmRow {
  std::string name;
  // Extra answers the operation needs around its main request.
  std::function<void(ArmOpTest*, CloudRestFake*)> prepare;
  std::function<std::shared_ptr<misc::BaseOp>(ArmOpTest*)> make;
  std::string method;
  std::string path;
  std::string api_version;
  std::string golden_body;  // "" for none checked
  std::string ok_body;
  std::string ok_header;  // header a success carries: "Location" or "Azure-Asyncoperation"
  base::ErrorProto::Type on_404;
  base::ErrorProto::Type on_409;
  bool resends_429;
  Wait wait;
  // Body of the last poll answer of a long-running Location row.
  std::string final_body = "";
};

inline Json::Value OkAnswer(const ArmOpTest::ArmRow& row, const std::string& status_url) {
  Json::Value headers(Json::objectValue);
  if (!row.ok_header.empty()) headers[row.ok_header] = status_url;
  return CloudRestFake::Answer(row.method == "DELETE" && row.wait == Wait::kNone ? 202 : 200,
                               row.ok_body, headers);
}


inline void ArmOpTest::RunArmTable(const std::vector<ArmRow>& rows) {
  using base::ErrorProto;
  for (const ArmRow& row : rows) {
    for (const char* variant : {"ok", "404", "409", "429-then-ok", "long-running"}) {
      const std::string v = variant;
      if (v == "long-running" && row.wait == Wait::kNone) continue;
      SCOPED_TRACE(row.name + " " + v);
      ASSERT_TRUE(fake_->Reset());
      progress_.clear();
      row.prepare(this, fake_);
      const std::string& path = row.path;
      const std::string status_url = Url("/status/1");
      fake_->Script("GET", "/status/1", CloudRestFake::Answer(200, R"({"status":"Succeeded"})"));
      Json::Value answers(Json::arrayValue);
      ErrorProto::Type want = ErrorProto::kNoError;
      if (v == "ok") {
        answers.append(OkAnswer(row, status_url));
      } else if (v == "404") {
        answers.append(CloudRestFake::Answer(404, R"({"error":{"code":"NotFound"}})"));
        want = row.on_404;
      } else if (v == "409") {
        answers.append(Repeat(CloudRestFake::Answer(409, R"({"error":{"code":"Conflict"}})")));
        want = row.on_409;
      } else if (v == "429-then-ok") {
        answers.append(CloudRestFake::Answer(429, ""));
        answers.append(OkAnswer(row, status_url));
        if (!row.resends_429) want = ErrorProto::kRetry;
      } else if (row.wait == Wait::kLocation) {
        answers.append(CloudRestFake::Answer(202, "", Headers("Location", Url("/op/1"))));
        Json::Value polls(Json::arrayValue);
        polls.append(CloudRestFake::Answer(202, "", Headers("Location", Url("/op/1"))));
        polls.append(CloudRestFake::Answer(202, "", Headers("Location", Url("/op/1"))));
        polls.append(CloudRestFake::Answer(200, row.final_body));
        fake_->Script("GET", "/op/1", polls);
      } else {
        answers.append(CloudRestFake::Answer(202, "", Headers("Azure-Asyncoperation", Url("/status/2"))));
        Json::Value polls(Json::arrayValue);
        polls.append(CloudRestFake::Answer(200, R"({"status":"InProgress"})"));
        polls.append(CloudRestFake::Answer(200, R"({"status":"InProgress"})"));
        polls.append(CloudRestFake::Answer(
            200, R"({"status":"Succeeded","properties":{"output":{"accessSAS":"https://sas?sig=SECRET"}}})"));
        fake_->Script("GET", "/status/2", polls);
      }
      ASSERT_TRUE(fake_->Script(row.method, path, answers));
      util::misc::testing::LogCapture logs;
      auto op = row.make(this);
      ASSERT_TRUE(RunToEnd(op));
      EXPECT_EQ(op->error(), want) << op->error_detail();
      EXPECT_EQ(logs.text().find("SECRET"), std::string::npos);

      // The main request: method, path with the API version, headers, body.
      const Json::Value reqs = fake_->Requests();
      const Json::Value* main = nullptr;
      for (const auto& r : reqs) {
        if (r["method"].asString() == row.method && r["path"].asString() == path + "?api-version=" + row.api_version) {
          main = &r;
          break;
        }
      }
      ASSERT_NE(main, nullptr) << Json::FastWriter().write(reqs);
      EXPECT_EQ((*main)["headers"]["Authorization"][0].asString(), "Bearer tok-9");
      if (!row.golden_body.empty()) {
        // Members in field-number order; the members of a map in any order.
        Json::Value got, want_body;
        Json::Reader().parse((*main)["body"].asString(), got);
        Json::Reader().parse(row.golden_body, want_body);
        EXPECT_EQ(got, want_body) << (*main)["body"].asString();
        if (row.golden_body.find(R"("tags":{"a")") == std::string::npos) {
          EXPECT_EQ((*main)["body"].asString(), row.golden_body);
        }
      }
      if (v == "long-running") {
        int polls = 0;
        for (const auto& r : reqs) {
          const std::string p = r["path"].asString();
          if (p == "/op/1" || p == "/status/2") ++polls;
        }
        EXPECT_EQ(polls, 3);
      }
    }
  }
}

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_TESTING_ARM_OP_TABLE_H_
