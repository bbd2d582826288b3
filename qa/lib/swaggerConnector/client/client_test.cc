/*
 * Exercises the management service's REST client, mostly against a fake sender that records
 * requests and returns scripted answers. Requests are checked for how params become path, query
 * and body; answers for how status and body become a success record, a typed Default or a read
 * error. Further tests check that printed texts leave secrets out while payloads keep them, and
 * that the root hands its transport to the areas. The last test leaves the fake sender behind and
 * talks TLS to a local fake server, first without and then with that server's certificate as the
 * CA.
 */
#include "qa/lib/swaggerConnector/client/client.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "testing/base/scoped_temp_dir.h"
#include "testing/fake_mgmt/fake_mgmt.h"
#include "util/openapi/testing/fake_sender.h"
#include "util/openapi/testing/sweep.h"

namespace qa::lib::swaggerConnector::client {

// Must be declared outside the unnamed namespace, since internal linkage would cut it off from a
// definition in another source file.
std::vector<openapi::testing::SweepCase<TarvexInternalREST>> SweepCases();

namespace {

using openapi::testing::FakeAnswer;
using openapi::testing::FakeSender;

// Builds a client on the default host, base path and scheme, but with the fake sender in place of
// a connection. Each test gets its own pair, so no answers or recorded calls carry over.
class V1ClientTest : public ::testing::Test {
 protected:
  V1ClientTest()
      : cli_(New(openapi::testing::FakeRuntime(&fake_, kDefaultHost, kDefaultBasePath, {kDefaultScheme}),
                 openapi::DefaultFormats())) {
    // A call made without a pushed answer gets this failing status. The request tests ignore the
    // outcome, so they need not supply an answer that fits each operation.
    fake_.SetDefault({599, ""});
  }
  // The client's runtime is given this object's address, so it must be declared first and thereby
  // destroyed last.
  FakeSender fake_;
  std::unique_ptr<TarvexInternalREST> cli_;
};

// One operation per binding form: the query and body exactly as sent.
TEST_F(V1ClientTest, BindingForms) {
  // Each row makes one call and states the request it must produce. The path is written without
  // the base path, which the loop adds. The query is the encoded text with keys in sorted order,
  // so the order of the With calls in a row does not matter.
  struct Case {
    const char* name;
    std::function<void(TarvexInternalREST&)> call;
    const char* path;
    const char* query;
    const char* body;  // null: no body
  } cases[] = {
      {"no params: the required 32-bit count goes as 0", [](auto& c) { c.Alerts->GetAlerts(); },
       "/public/alerts", "maxAlerts=0", nullptr},
      {"text list a,b and integer list 1,-2, joined", [](auto& c) {
         // A list becomes one value joined with commas, and the commas are then escaped: {1, -2}
         // is sent as 1%2C-2. The 5 replaces the 0 that the required count would otherwise send.
         alerts::GetAlertsParams p;
         p.WithAlertCategoryList({"a", "b"}).WithAlertTypeList({1, -2}).WithMaxAlerts(5);
         c.Alerts->GetAlerts(&p);
       }, "/public/alerts", "alertCategoryList=a%2Cb&alertTypeList=1%2C-2&maxAlerts=5", nullptr},
      {"empty lists add nothing", [](auto& c) {
         // For the query, a list set to empty counts the same as one that was not set. This
         // differs from a list sent as the body, where the two give [] and null.
         alerts::GetAlertsParams p;
         p.WithAlertCategoryList(record::Slice<std::string>::Empty()).WithResolutionIDList(record::Slice<int64_t>::Empty());
         c.Alerts->GetAlerts(&p);
       }, "/public/alerts", "maxAlerts=0", nullptr},
      {"required query integers as 0, the list not sent", [](auto& c) {
         // The two cluster numbers were not set but are required, so they go out as 0. A caller
         // who forgets them gets a request with zeros, not an error before sending.
         vaults::GetArchiveMediaInfoParams p;
         p.WithQstarArchiveJobID(77);
         c.Vaults->GetArchiveMediaInfo(&p);
       }, "/public/vaults/archiveMediaInfo", "clusterId=0&clusterIncarnationId=0&qstarArchiveJobId=77", nullptr},
      {"integer list as one joined value", [](auto& c) {
         // Here qstarRestoreTaskId=0 appears because it was set, and qstarArchiveJobId=0 because
         // it is required. The case above left the restore task unset, and its query has no such
         // key.
         vaults::GetArchiveMediaInfoParams p;
         p.WithEntityIds({4, 5, 6}).WithQstarRestoreTaskID(0);
         c.Vaults->GetArchiveMediaInfo(&p);
       }, "/public/vaults/archiveMediaInfo",
       "clusterId=0&clusterIncarnationId=0&entityIds=4%2C5%2C6&qstarArchiveJobId=0&qstarRestoreTaskId=0", nullptr},
      {"optional empty name not sent, false is", [](auto& c) {
         // An optional text is judged by its value and an optional flag by whether it was set: the
         // empty name is dropped, the false is sent.
         vaults::GetVaultsParams p;
         p.WithName("").WithIncludeMarkedForRemoval(false);
         c.Vaults->GetVaults(&p);
       }, "/public/vaults", "includeMarkedForRemoval=false", nullptr},
      {"optional 64-bit zero is sent", [](auto& c) {
         // Setting an optional number to 0 is not the same as leaving it out; otherwise a start at
         // time zero could not be asked for.
         alerts::GetAlertsParams p;
         p.WithStartDateUsecs(0);
         c.Alerts->GetAlerts(&p);
       }, "/public/alerts", "maxAlerts=0&startDateUsecs=0", nullptr},
      {"optional text empty is not sent, optional zero is", [](auto& c) {
         // Both texts are set but empty and disappear, so only the index remains. An empty text
         // therefore cannot be used to clear a value through the query.
         audit::SearchClusterAuditLogsParams p;
         p.WithSearch("").WithOutputFormat("").WithStartIndex(0);
         c.Audit->SearchClusterAuditLogs(&p);
       }, "/public/auditLogs/cluster", "startIndex=0", nullptr},
      {"optional false is sent, unset is not; -1 keeps its sign", [](auto& c) {
         // Other optional members that were left alone add no keys. A list of one element is sent
         // without a comma.
         protection_runs::GetProtectionRunsParams p;
         p.WithExcludeErrorRuns(false).WithNumRuns(-1).WithRunTypes({"kFull"});
         c.ProtectionRuns->GetProtectionRuns(&p);
       }, "/public/protectionRuns", "excludeErrorRuns=false&numRuns=-1&runTypes=kFull", nullptr},
      {"optional 32-bit and unsigned 64-bit", [](auto& c) {
         // The cookie is the largest unsigned 64-bit value; formatting it as signed would send -1.
         // The entry count beside it is signed and keeps its minus.
         vm::ReadDirParams p;
         p.WithMaxEntries(-3).WithCookie(18446744073709551615ull);
         c.VM->ReadDir(&p);
       }, "/vm/directoryList", "cookie=18446744073709551615&maxEntries=-3", nullptr},
      {"required integers always, required text only when set", [](auto& c) {
         // Four required integers are sent though just one was set. The required text is treated
         // differently: left empty, it is omitted from the query.
         restore_tasks::GetFileSnapshotsInformationParams p;
         p.WithJobID(7);
         c.RestoreTasks->GetFileSnapshotsInformation(&p);
       }, "/public/restore/files/snapshotsInformation", "clusterId=0&clusterIncarnationId=0&jobId=7&sourceId=0",
       nullptr},
      {"empty text path leaves the segment empty", [](auto& c) { c.Alerts->GetAlertByID(); }, "/public/alerts/", "",
       nullptr},
      {"text path is escaped as one segment", [](auto& c) {
         // The slash belongs to the id, so it is escaped as %2F to keep the id one path segment. A
         // space becomes %20 in a path, not a plus sign.
         alerts::GetAlertByIDParams p;
         p.WithID("a b/c");
         c.Alerts->GetAlertByID(&p);
       }, "/public/alerts/a%20b%2Fc", "", nullptr},
      {"integer path never set is 0; an absent record body goes as {}", [](auto& c) {
         // Nothing is set, yet the call goes out with 0 as the id. The path shows no difference
         // between an id left unset and one set to 0.
         c.ProtectionRuns->CancelProtectionJobRun();
       }, "/public/protectionRuns/cancel/0", "", "{}\n"},
      {"boolean body false", [](auto& c) {
         // The flag is the entire body rather than a member of a record, so false is written out
         // where a record would leave a false member out.
         protection_jobs::DeleteProtectionJobParams p;
         p.WithID(7);
         c.ProtectionJobs->DeleteProtectionJob(&p);
       }, "/public/protectionJobs/7", "", "false\n"},
      {"boolean body true", [](auto& c) {
         protection_jobs::DeleteProtectionJobParams p;
         p.WithDeleteSnapshots(true).WithID(7);
         c.ProtectionJobs->DeleteProtectionJob(&p);
       }, "/public/protectionJobs/7", "", "true\n"},
      {"record list body never set goes as null", [](auto& c) { c.RemoteRestore->UploadVaultEncryptionKeys(); },
       "/public/remoteVaults/encryptionKeys/0", "", "null\n"},
      {"record list body set empty goes as []", [](auto& c) {
         // A list that was never set goes as null, one set to empty as []. Use Empty() when the
         // receiver should see an empty list.
         remote_restore::UploadVaultEncryptionKeysParams p;
         p.WithBody(record::Slice<record::Ptr<models::VaultEncryptionKey>>::Empty());
         c.RemoteRestore->UploadVaultEncryptionKeys(&p);
       }, "/public/remoteVaults/encryptionKeys/0", "", "[]\n"},
      {"integer list body", [](auto& c) {
         // As a body, an integer list is a JSON array with brackets, not the comma-joined text
         // used in a query.
         scheduler::DeleteSchedulerJobsParams p;
         p.WithIds({3, 7});
         c.Scheduler->DeleteSchedulerJobs(&p);
       }, "/public/scheduler", "", "[3,7]\n"},
      {"the data model's run request, empty", [](auto& c) { c.ProtectionJobs->RunProtectionJob(); },
       "/public/protectionJobs/run/0", "", "{\"JobId\":null}\n"},
      {"a PUT of no parameter sends no body", [](auto& c) { c.AlertDeliveryRules->UpdateAlertDeliveryRules(); },
       "/alertDeliveryRules", "", nullptr},
      {"a POST of a path id only sends no body", [](auto& c) {
         // The operation has no body parameter, so a POST goes out with no body at all, in
         // contrast to the {} sent for an absent record.
         destroy_clone::DestroyCloneTaskParams p;
         p.WithID(7);
         c.DestroyClone->DestroyCloneTask(&p);
       }, "/destroyclone/7", "", nullptr},
      {"a capital wire name goes as it stands, first; optional 32-bit zero", [](auto& c) {
         // Keys sort by byte value, and a capital S comes before a small i, which puts
         // SortByLogicalUsage first. The wire name keeps its capital, and the empty cookie is
         // dropped.
         views::GetViewsParams p;
         p.WithSortByLogicalUsage(true).WithIncludeInactive(false).WithMaxCount(0).WithPaginationCookie("");
         c.Views->GetViews(&p);
       }, "/public/views", "SortByLogicalUsage=true&includeInactive=false&maxCount=0", nullptr},
      {"a DELETE carries its record body", [](auto& c) { c.BackupSources->DeleteAppOwnerRegistration(); },
       "/applicationSourceRegistration", "", "{}\n"},
      {"a DELETE of names: an empty record keeps its required list as null", [](auto& c) { c.Roles->DeleteRoles(); },
       "/public/roles", "", "{\"names\":null}\n"},
      {"a path name and a record body in one PUT", [](auto& c) {
         // The name is escaped as one segment, and the absent record still goes as {}; setting the
         // path value does not fill the body.
         roles::UpdateRoleParams p;
         p.WithName("ops/a");
         c.Roles->UpdateRole(&p);
       }, "/public/roles/ops%2Fa", "", "{}\n"},
      {"an optional empty name sends no query", [](auto& c) {
         // With its single value empty, the query is empty too, and the request asks for the
         // unfiltered list.
         privileges::GetPrivilegesParams p;
         p.WithName("");
         c.Privileges->GetPrivileges(&p);
       }, "/public/privileges", "", nullptr},
      {"a GET of nothing", [](auto& c) { c.BackupSources->GetBackupEntities(); }, "/backupEntities", "", nullptr},
      {"flags false are sent, narrow and wide types keep their signs", [](auto& c) {
         // Negative numbers pass through both list types with their signs. The false flag is sent
         // because it was set, and the keys are sorted even though the flag was set first.
         backup_sources::ListBackupSourcesParams p;
         p.WithIncludeVMFolders(false).WithExcludeTypes({-1, 2}).WithEnvTypes({-4});
         c.BackupSources->ListBackupSources(&p);
       }, "/backupsources", "envTypes=-4&excludeTypes=-1%2C2&includeVMFolders=false", nullptr},
      {"search results: the required integers go as 0", [](auto& c) {
         // The three zeros come from the required integers alone, as no params were passed at all.
         c.RemoteRestore->GetRemoteVaultSearchJobResults();
       }, "/public/remoteVaults/searchJobResults", "clusterId=0&clusterIncarnationId=0&searchJobId=0", nullptr},
      {"search results: an empty cookie is not sent, a zero page count is", [](auto& c) {
         // The optional page count was set, so its 0 is sent, while the empty cookie is not. The
         // search id replaces one of the zeros seen in the case above.
         remote_restore::GetRemoteVaultSearchJobResultsParams p;
         p.WithCookie("").WithPageCount(0).WithSearchJobID(9);
         c.RemoteRestore->GetRemoteVaultSearchJobResults(&p);
       }, "/public/remoteVaults/searchJobResults", "clusterId=0&clusterIncarnationId=0&pageCount=0&searchJobId=9",
       nullptr},
      {"stopping a search: an empty record in the DELETE body", [](auto& c) {
         c.RemoteRestore->StopRemoteVaultSearchJob();
       }, "/public/remoteVaults/searchJobs", "", "{}\n"},
      {"two keys as an array in order, the id in the path", [](auto& c) {
         // The two keys fill different members, so the expected body shows both the order of the
         // elements and that unset members are left out of each. The negative id goes into the
         // path with its sign.
         remote_restore::UploadVaultEncryptionKeysParams p;
         models::VaultEncryptionKey a, b;
         a.VaultID = 1;
         b.VaultName = "v2";
         p.WithBody({record::MakePtr(a), record::MakePtr(b)}).WithID(-3);
         c.RemoteRestore->UploadVaultEncryptionKeys(&p);
       }, "/public/remoteVaults/encryptionKeys/-3", "", "[{\"vaultId\":1},{\"vaultName\":\"v2\"}]\n"},
      {"report: empty texts are not sent, a set type is", [](auto& c) {
         // Three texts are set to empty and leave no trace in the query; the type alone is sent.
         reports::GetRestoreSummaryByObjectTypeReportParams p;
         p.WithOutputFormat("").WithStatus("").WithUserName("").WithType("kVM");
         c.Reports->GetRestoreSummaryByObjectTypeReport(&p);
       }, "/public/reports/restoreSummaryByObjectType", "type=kVM", nullptr},
      {"report: a negative page count and joined lists", [](auto& c) {
         // The query order, environments, jobIds and pageCount, comes from sorting, not from the
         // order of these calls.
         reports::GetProtectionSourcesJobRunsReportRequestParams p;
         p.WithPageCount(-1).WithJobIds({5, 7}).WithEnvironments({"kVMware", "kSQL"});
         c.Reports->GetProtectionSourcesJobRunsReportRequest(&p);
       }, "/public/reports/protectionSourcesJobRuns", "environments=kVMware%2CkSQL&jobIds=5%2C7&pageCount=-1", nullptr},
      {"report: nothing set, no query", [](auto& c) { c.Reports->GetDataTransferToVaultsReportRequest(); },
       "/public/reports/dataTransferToVaults", "", nullptr},
      {"a GET carries its record body; the query is not copied into it", [](auto& c) {
         // The operation has both a query and a record body. The 3 goes only into the query and
         // the body stays {}, so a caller wanting the value in the body must set it there too. The
         // empty Path adds no query key.
         statistics::GetProgressMonitorByPathParams p;
         p.WithMaxTasks(3).WithPath("");
         c.Statistics->GetProgressMonitorByPath(&p);
       }, "/progressMonitors/", "maxTasks=3", "{}\n"},
      {"time series: empty required texts left off, the required start time as 0", [](auto& c) {
         // The required texts are empty and omitted, but the required start time is an integer and
         // goes as 0.
         c.Statistics->GetTimeSeriesStats();
       }, "/public/statistics/timeSeriesStats", "startTimeMsecs=0", nullptr},
  };
  for (auto& c : cases) {
    c.call(*cli_);
    // Takes one copy of the recorded call, so the checks below all look at the same request.
    openapi::HttpCall got = fake_.last();
    EXPECT_EQ(got.path, std::string(kDefaultBasePath) + c.path) << c.name;
    EXPECT_EQ(got.query, c.query) << c.name;
    if (c.body) {
      EXPECT_EQ(got.body.value_or("<none>"), c.body) << c.name;
    } else {
      EXPECT_FALSE(got.body) << c.name << ": " << *got.body;
    }
    // No row sets a timeout, so the params' own 30 seconds must reach the sender, also in calls
    // made without params.
    EXPECT_EQ(got.timeout, std::chrono::seconds(30)) << c.name;
  }
}

// The first call creates an empty record and stores it in the params. Editing it and calling again
// sends {"resolutionId":4}, so the params own the record that goes out. Params reused for another
// request also carry the earlier body along.
TEST_F(V1ClientTest, AnEmptyRecordBodyIsStoredBack) {
  alerts::UpdateResolutionParams p;
  p.WithID(12);
  cli_->Alerts->UpdateResolution(&p);
  EXPECT_EQ(fake_.last().path, "/quelbyservices/api/v1/public/alertResolutions/12");
  ASSERT_TRUE(p.Body);
  p.Body->ResolutionID = 4;
  cli_->Alerts->UpdateResolution(&p);
  EXPECT_EQ(*fake_.last().body, "{\"resolutionId\":4}\n") << "the stored record is the one sent later";
}

struct Got {
  bool ok = false;
  std::string text;
};

// Turns results of differing types into one comparable form. It tests err before value because
// value is null after an error, and Error() on a success record is just its printable text.
template <class R>
Got Take(const R& o) {
  return {!o.err, o.err ? o.err.Text() : o.value->Error()};
}

// The status picks the record before the body is looked at. A documented success yields its own
// record, a documented 404 comes back as an error with its own text, and an undocumented status,
// 2xx included, becomes the Default with the body read as an error record. Statuses without a
// payload ignore the body, so 204 with "not json" succeeds. Where a body is read, an empty one
// gives an empty list or record, and malformed JSON gives the parser's message in place of either.
TEST_F(V1ClientTest, Dispatch) {
  struct Case {
    const char* name;
    FakeAnswer answer;
    std::function<Got(TarvexInternalREST&)> call;
    bool ok;
    std::string text;
  } cases[] = {
      {"success with a payload", {200, R"({"id":"a1","alertCode":"CE01"})"},
       [](auto& c) { return Take(c.Alerts->GetAlertByID()); }, true, ""},
      {"success with an empty body: an empty list", {200, ""},
       [](auto& c) { return Take(c.ProtectionRuns->GetProtectionRuns()); }, true,
       "[GET /public/protectionRuns][200] getProtectionRunsOK  []"},
      {"success with a non-JSON body", {200, "<html>"},
       [](auto& c) { return Take(c.ProtectionRuns->GetProtectionRuns()); }, false,
       "invalid character '<' looking for beginning of value"},
      {"an undocumented 2xx", {200, "{}"}, [](auto& c) { return Take(c.Alerts->CreateResolution()); }, false,
       "[POST /public/alertResolutions][200] CreateResolution default  &{ErrorCode: Message:}"},
      {"204 is not read", {204, "not json"},
       [](auto& c) { return Take(c.ProtectionRuns->CancelProtectionJobRun()); }, true,
       "[POST /public/protectionRuns/cancel/{id}][204] cancelProtectionJobRunNoContent "},
      {"200 where 204 is documented", {200, ""},
       [](auto& c) { return Take(c.ProtectionRuns->CancelProtectionJobRun()); }, false,
       "[POST /public/protectionRuns/cancel/{id}][200] CancelProtectionJobRun default  &{ErrorCode: Message:}"},
      {"404 documented: the NotFound record as the error, body unread", {404, "not json"},
       [](auto& c) { return Take(c.ViewBoxes->GetViewBoxByID()); }, false,
       "[GET /public/viewBoxes/{id}][404] getViewBoxByIdNotFound "},
      {"404 undocumented", {404, R"({"errorCode":"KStatusNotFound","message":"no such job"})"},
       [](auto& c) { return Take(c.ProtectionJobs->GetProtectionJobByID()); }, false,
       "[GET /public/protectionJobs/{id}][404] GetProtectionJobById default  "
       "&{ErrorCode:KStatusNotFound Message:no such job}"},
      {"one search job by id: its own id spelling", {200, "{}"},
       [](auto& c) { return Take(c.RemoteRestore->ListRemoteVaultSearchJobByID()); }, true,
       "[GET /public/remoteVaults/searchJobs/{id}][200] listRemoteVaultSearchJobByIdOK  &{ClusterCount:0 "
       "EndTimeUsecs:0 Error: JobCount:0 Name: SearchJobStatus: SearchJobUID:<nil> StartTimeUsecs:0 VaultID:0 "
       "VaultName:}"},
      {"one search job by id answered with an array", {200, "[{}]"},
       [](auto& c) { return Take(c.RemoteRestore->ListRemoteVaultSearchJobByID()); }, false, ""},
      {"a search job created with 200", {200, "{}"},
       [](auto& c) { return Take(c.RemoteRestore->CreateRemoteVaultSearchJob()); }, false,
       "[POST /public/remoteVaults/searchJobs][200] CreateRemoteVaultSearchJob default  &{ErrorCode: Message:}"},
      {"keys uploaded: 204 with a body unread", {204, "[1"},
       [](auto& c) { return Take(c.RemoteRestore->UploadVaultEncryptionKeys()); }, true,
       "[PUT /public/remoteVaults/encryptionKeys/{id}][204] uploadVaultEncryptionKeysNoContent "},
      {"keys uploaded with 200", {200, ""},
       [](auto& c) { return Take(c.RemoteRestore->UploadVaultEncryptionKeys()); }, false,
       "[PUT /public/remoteVaults/encryptionKeys/{id}][200] UploadVaultEncryptionKeys default  &{ErrorCode: Message:}"},
      {"restore tasks: an empty body, an empty list", {200, ""},
       [](auto& c) { return Take(c.RemoteRestore->ListRemoteVaultRestoreTasks()); }, true,
       "[GET /public/remoteVaults/restoreTasks][200] listRemoteVaultRestoreTasksOK  []"},
      {"report answered 204", {204, ""},
       [](auto& c) { return Take(c.Reports->GetProtectionSourcesJobsSummaryReportRequest()); }, false,
       "[GET /public/reports/protectionSourcesJobsSummary][204] GetProtectionSourcesJobsSummaryReportRequest default  "
       "&{ErrorCode: Message:}"},
      {"report: an empty body, an empty record", {200, ""},
       [](auto& c) { return Take(c.Reports->GetDataTransferFromVaultsReportRequest()); }, true,
       "[GET /public/reports/dataTransferFromVaults][200] getDataTransferFromVaultsReportRequestOK  "
       "&{DataTransferSummary:[]}"},
      {"500 with an empty body", {500, ""}, [](auto& c) { return Take(c.Alerts->GetAlerts()); }, false,
       "[GET /public/alerts][500] GetAlerts default  &{ErrorCode: Message:}"},
      {"500 with a non-JSON body", {500, "oops"}, [](auto& c) { return Take(c.Alerts->GetAlerts()); }, false,
       "invalid character 'o' looking for beginning of value"},
  };
  for (auto& c : cases) {
    // One pushed answer serves one call; a row that made two would get the fixture's 599 for the
    // second.
    fake_.Push(c.answer);
    Got g = c.call(*cli_);
    EXPECT_EQ(g.ok, c.ok) << c.name << ": " << g.text;
    // An empty expected text means only ok is compared. Those rows have an outcome whose wording
    // is deliberately left open.
    if (!c.text.empty()) { EXPECT_EQ(g.text, c.text) << c.name; }
  }
}

// The configuration export and the four import calls on one path: method,
// body, and which status counts as success for each.
TEST_F(V1ClientTest, ConfigurationExportAndImport) {
  // The body is an optional so that it compares directly with the recorded one: nullopt means no
  // body was sent, which differs from an empty text.
  struct Case {
    const char* name;
    FakeAnswer answer;
    std::function<Got(TarvexInternalREST&)> call;
    const char* method;
    const char* path;
    std::optional<std::string> body;
    bool ok;
  } cases[] = {
      {"export, body unread", {200, "<not json>"}, [](auto& c) { return Take(c.Export->ExportConfig()); }, "POST",
       "/public/exportJson", "{}\n", true},
      {"export answered 204", {204, ""}, [](auto& c) { return Take(c.Export->ExportConfig()); }, "POST",
       "/public/exportJson", "{}\n", false},
      {"open", {204, ""}, [](auto& c) { return Take(c.ImportOperations->ImportOpen()); }, "POST",
       "/public/importJson", "{}\n", true},
      {"open answered 200", {200, "{}"}, [](auto& c) { return Take(c.ImportOperations->ImportOpen()); }, "POST",
       "/public/importJson", "{}\n", false},
      {"config", {200, ""}, [](auto& c) { return Take(c.ImportOperations->ImportConfig()); }, "PUT",
       "/public/importJson", "{}\n", true},
      {"config answered 204", {204, ""}, [](auto& c) { return Take(c.ImportOperations->ImportConfig()); }, "PUT",
       "/public/importJson", "{}\n", false},
      {"list with an empty body", {200, ""}, [](auto& c) { return Take(c.ImportOperations->ImportList()); }, "GET",
       "/public/importJson", std::nullopt, true},
      {"close without an open", {204, ""}, [](auto& c) { return Take(c.ImportOperations->ImportClose()); },
       "DELETE", "/public/importJson", std::nullopt, true},
  };
  // Open, config, list and close share one path, so the method alone tells them apart. Open and
  // close succeed on 204, the export, config and list on 200, and swapping the two statuses turns
  // a success into an error.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.Push(c.answer);
    Got g = c.call(*cli_);
    EXPECT_EQ(g.ok, c.ok) << g.text;
    EXPECT_EQ(fake_.last().method, c.method);
    EXPECT_EQ(fake_.last().path, std::string("/quelbyservices/api/v1") + c.path);
    EXPECT_EQ(fake_.last().query, "");
    EXPECT_EQ(fake_.last().body, c.body);
  }
}

// Fixes the printed form of the three kinds of outcome: a success with a payload, a Default and a
// success without one.
TEST_F(V1ClientTest, GoldenTexts) {
  fake_.Push({200, R"({"id":"a1"})"});
  auto ok = cli_->Alerts->GetAlertByID();
  ASSERT_FALSE(ok.err) << ok.err.Text();
  // Compares only the head and one member, so other members of the alert record can change without
  // touching this test. The text has the path template with {id}, not the path that was sent.
  EXPECT_EQ(ok.value->Error().rfind("[GET /public/alerts/{id}][200] getAlertByIdOK  &{", 0), 0u) << ok.value->Error();
  EXPECT_NE(ok.value->Error().find("ID:a1"), std::string::npos) << ok.value->Error();

  fake_.Push({503, R"({"errorCode":"KBusy","message":"later"})"});
  auto def = cli_->ProtectionRuns->GetProtectionRuns();
  // The typed Default gives access to the status code and the payload, so callers need not parse
  // them out of the text.
  auto d = def.err.As<protection_runs::GetProtectionRunsDefault>();
  ASSERT_TRUE(d) << def.err.Text();
  EXPECT_EQ(d->Code(), 503);
  EXPECT_EQ(d->Payload->Message, "later");
  EXPECT_EQ(def.err.Text(), "[GET /public/protectionRuns][503] GetProtectionRuns default  &{ErrorCode:KBusy Message:later}");

  fake_.Push({204, ""});
  auto nc = cli_->ActiveDirectory->DeleteActiveDirectoryEntry();
  ASSERT_FALSE(nc.err) << nc.err.Text();
  // The text ends in a space: the separator before the payload is printed even when there is no
  // payload.
  EXPECT_EQ(nc.value->Error(), "[DELETE /public/activeDirectory][204] deleteActiveDirectoryEntryNoContent ");
}

// Two secrets lie in the nested user record, and neither may reach the text. The last check reads
// one of them back from the payload, which shows that masking works on the printed form and leaves
// the data alone.
TEST_F(V1ClientTest, TextsHideSecretsAtDepthWhileThePayloadKeepsThem) {
  fake_.Push({200, R"({"user":{"authPassword":"s3cr3t","privPassword":"pr1v","userName":"snmp"}})"});
  auto o = cli_->Snmp->UpdateSnmpConfig();
  ASSERT_FALSE(o.err) << o.err.Text();
  std::string text = o.value->Error();
  EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
  EXPECT_EQ(text.find("pr1v"), std::string::npos) << text;
  EXPECT_NE(text.find("snmp"), std::string::npos) << text;
  EXPECT_EQ(o.value->Payload->User->AuthPassword, "s3cr3t");
}

// Tokens, passwords and keys of the identity and remote cluster answers stay
// out of the success texts, in records and in list elements alike; the
// payloads keep them for the caller.
TEST_F(V1ClientTest, SuccessTextsLeaveOutTokensPasswordsAndKeys) {
  // The printed text and the stored secret travel together, which lets one loop check answers of
  // many record types.
  struct Seen {
    std::string text;
    std::string kept;  // the secret as the payload holds it
  };
  // secret is the value that must stay in the payload and out of the text; shown is a neighbouring
  // piece that must still be printed.
  struct Case {
    const char* name;
    FakeAnswer answer;
    std::function<Seen(TarvexInternalREST&)> call;
    const char* secret;
    const char* shown;
  } cases[] = {
      {"access token", {201, R"({"accessToken":"tok-1","tokenType":"Bearer"})"},
       [](auto& c) {
         auto o = c.AccessTokens->GenerateAccessToken();
         // On an error the kept secret is empty, so the comparison in the loop fails and prints
         // this text as the reason.
         if (o.err) return Seen{o.err.Text(), ""};
         return Seen{o.value->Error(), o.value->Payload->AccessToken_};
       },
       "tok-1", "TokenType:Bearer"},
      {"created directory entry", {201, R"({"domainName":"corp","password":"pw-1"})"},
       [](auto& c) {
         // The domain name sits next to the password in the same record, so finding it shows that
         // one member was masked and not the entire payload.
         auto o = c.ActiveDirectory->CreateActiveDirectoryEntry();
         if (o.err) return Seen{o.err.Text(), ""};
         return Seen{o.value->Error(), o.value->Payload->Password};
       },
       "pw-1", "DomainName:corp"},
      {"listed directory entries", {200, R"([{"domainName":"corp","password":"pw-2"}])"},
       [](auto& c) {
         auto o = c.ActiveDirectory->GetActiveDirectoryEntry();
         // The size check comes before the indexing, since Payload[0] on an empty list would be
         // out of range. The empty kept secret makes the case fail instead.
         if (o.err || o.value->Payload.size() != 1) return Seen{o.err.Text(), ""};
         return Seen{o.value->Error(), o.value->Payload[0]->Password};
       },
       "pw-2", "DomainName:corp"},
      {"created remote cluster", {201, R"({"encryptionKey":"key-1","name":"r1"})"},
       [](auto& c) {
         auto o = c.RemoteCluster->CreateRemoteCluster();
         if (o.err) return Seen{o.err.Text(), ""};
         return Seen{o.value->Error(), o.value->Payload->EncryptionKey};
       },
       "key-1", "Name:r1"},
      {"updated remote cluster", {200, R"({"encryptionKey":"key-2","name":"r1"})"},
       [](auto& c) {
         auto o = c.RemoteCluster->UpdateRemoteCluster();
         if (o.err) return Seen{o.err.Text(), ""};
         return Seen{o.value->Error(), o.value->Payload->EncryptionKey};
       },
       "key-2", "Name:r1"},
      {"remote cluster by id, a list", {200, R"([{"encryptionKey":"key-3","name":"r1"}])"},
       [](auto& c) {
         // Asking for one cluster by id is still answered with a list, so the element is taken by
         // index after the size check.
         auto o = c.RemoteCluster->GetRemoteClusterByID();
         if (o.err || o.value->Payload.size() != 1) return Seen{o.err.Text(), ""};
         return Seen{o.value->Error(), o.value->Payload[0]->EncryptionKey};
       },
       "key-3", "Name:r1"},
      {"remote clusters", {200, R"([{"name":"r0"},{"encryptionKey":"key-4","name":"r1"}])"},
       [](auto& c) {
         // The secret is in the second element and the first has none, so masking must go on past
         // the first element of a list.
         auto o = c.RemoteCluster->GetRemoteClusters();
         if (o.err || o.value->Payload.size() != 2) return Seen{o.err.Text(), ""};
         return Seen{o.value->Error(), o.value->Payload[1]->EncryptionKey};
       },
       "key-4", "Name:r1"},
      {"replication key", {200, R"({"encryptionKey":"key-5"})"},
       [](auto& c) {
         // The answer holds just the key, leaving no neighbouring member to look for; the
         // operation's name in the text is checked instead.
         auto o = c.RemoteCluster->GetReplicationEncryptionKey();
         if (o.err) return Seen{o.err.Text(), ""};
         return Seen{o.value->Error(), o.value->Payload->EncryptionKey};
       },
       "key-5", "getReplicationEncryptionKeyOK"},
      {"new S3 secret key", {200, R"({"newKey":"s3-new-1"})"},
       [](auto& c) {
         // As with the replication key, the secret is the only member in the answer, so the
         // operation's name shows that a text was printed.
         auto o = c.Principals->ResetS3SecretKey();
         if (o.err) return Seen{o.err.Text(), ""};
         return Seen{o.value->Error(), o.value->Payload->NewKey};
       },
       "s3-new-1", "resetS3SecretKeyOK"},
      {"created user's password", {201, R"({"password":"pw-u1","username":"al"})"},
       [](auto& c) {
         auto o = c.Principals->CreateUser();
         if (o.err) return Seen{o.err.Text(), ""};
         return Seen{o.value->Error(), o.value->Payload->Password};
       },
       "pw-u1", "Username:al"},
      {"listed user's S3 secret key", {200, R"([{"s3SecretKey":"sk-u2","username":"al"}])"},
       [](auto& c) {
         // The record uses another member name for its secret than the created user does, so each
         // such member has to be masked on its own account.
         auto o = c.Principals->GetUsers();
         if (o.err || o.value->Payload.size() != 1) return Seen{o.err.Text(), ""};
         return Seen{o.value->Error(), o.value->Payload[0]->S3SecretKey};
       },
       "sk-u2", "Username:al"},
      {"listed proxy server's password", {200, R"([{"name":"p1","password":"pp-1"}])"},
       [](auto& c) {
         auto o = c.Clusters->GetProxyServers();
         if (o.err || o.value->Payload.size() != 1) return Seen{o.err.Text(), ""};
         return Seen{o.value->Error(), o.value->Payload[0]->Password};
       },
       "pp-1", "Name:p1"},
      {"updated cluster's monitoring key", {200, R"({"activeMonitoringAuthKey":"amk-1","name":"c1"})"},
       [](auto& c) {
         auto o = c.Clusters->UpdateCluster();
         if (o.err) return Seen{o.err.Text(), ""};
         return Seen{o.value->Error(), o.value->Payload->ActiveMonitoringAuthKey};
       },
       "amk-1", "Name:c1"},
      {"cluster record's package polling key",
       {200, R"({"name":"c2","upgradePkgPollingAuthKey":"upk-1"})"},
       [](auto& c) {
         auto o = c.Cluster->GetCluster();
         if (o.err) return Seen{o.err.Text(), ""};
         return Seen{o.value->Error(), o.value->Payload->UpgradePkgPollingAuthKey};
       },
       "upk-1", "Name:c2"},
      {"web server certificate's private key",
       {200, R"({"certificate":"cert-1","privateKey":"pk-1"})"},
       [](auto& c) {
         auto o = c.Certificates->GetWebServerCertificate();
         if (o.err) return Seen{o.err.Text(), ""};
         return Seen{o.value->Error(), o.value->Payload->PrivateKey};
       },
       "pk-1", "Certificate:cert-1"},
      {"imported sources: the registration password", {200, R"({"parentNode":{"registrationInfo":{"password":"rp-1","username":"ru"}}})"},
       [](auto& c) {
         // The password is two records below the payload, in the registration of the parent node.
         auto o = c.BackupSources->ResolveImportedBackupSources();
         if (o.err) return Seen{o.err.Text(), ""};
         return Seen{o.value->Error(), o.value->Payload->ParentNode->RegistrationInfo->Password};
       },
       "rp-1", "Username:ru"},
      {"imported sources: the mount password",
       {200, R"({"parentNode":{"registrationInfo":{"nasMountCredentials":{"password":"np-1","username":"nu"}}}})"},
       [](auto& c) {
         // One record deeper than the case above: the same operation and the same member name, but
         // within the mount credentials. Covering the outer password alone would not be enough.
         auto o = c.BackupSources->ResolveImportedBackupSources();
         if (o.err) return Seen{o.err.Text(), ""};
         return Seen{o.value->Error(), o.value->Payload->ParentNode->RegistrationInfo->NasMountCredentials->Password};
       },
       "np-1", "Username:nu"},
      {"vault encryption key", {200, R"({"clusterName":"c1","encryptionKeyData":"key-6","vaultName":"v1"})"},
       [](auto& c) {
         // Looks for the whole head of the text, up to where the payload begins, so the path
         // template, status and record name are checked too.
         auto o = c.Vaults->GetVaultEncryptionKeyInfo();
         if (o.err) return Seen{o.err.Text(), ""};
         return Seen{o.value->Error(), o.value->Payload->EncryptionKeyData};
       },
       "key-6", "[GET /public/vaults/encryptionKey/{id}][200] getVaultEncryptionKeyInfoOK  "},
  };
  for (auto& c : cases) {
    fake_.Push(c.answer);
    Seen s = c.call(*cli_);
    // Shows first that the answer was read and the secret arrived. Without this, a payload that
    // lost the secret would pass the next check for the wrong reason.
    EXPECT_EQ(s.kept, c.secret) << c.name << ": " << s.text;
    EXPECT_EQ(s.text.find(c.secret), std::string::npos) << c.name << ": " << s.text;
    // Rules out an empty text, which would also contain no secret.
    EXPECT_NE(s.text.find(c.shown), std::string::npos) << c.name << ": " << s.text;
  }
}

// One operation has two success statuses, so its value points to a common base and the caller
// learns by a cast which record it got: 201 gives Created, 200 gives OK. A third 2xx status, 202,
// is an error of the Default type.
TEST_F(V1ClientTest, TwoSuccessStatusesGiveEitherRecord) {
  fake_.Push({201, "{}"});
  auto created = cli_->Scheduler->CreateSchedulerJob();
  ASSERT_FALSE(created.err) << created.err.Text();
  EXPECT_TRUE(std::dynamic_pointer_cast<const scheduler::CreateSchedulerJobCreated>(created.value));
  fake_.Push({200, "{}"});
  auto ok = cli_->Scheduler->CreateSchedulerJob();
  EXPECT_TRUE(std::dynamic_pointer_cast<const scheduler::CreateSchedulerJobOK>(ok.value));
  fake_.Push({202, ""});
  EXPECT_TRUE(cli_->Scheduler->CreateSchedulerJob().err.As<scheduler::CreateSchedulerJobDefault>());
}

TEST_F(V1ClientTest, SweepEveryOperationAnswered500GivesItsDefault) {
  fake_.SetDefault({500, ""});
  auto all = SweepCases();
  // Fixes the size of the list, so a lost operation cannot go unnoticed. The number changes
  // whenever an operation is added or removed.
  EXPECT_EQ(all.size(), 247u);
  for (auto& c : all) {
    auto [code, text] = c.call(*cli_);
    EXPECT_EQ(code, 500) << c.name << ": " << text;
    std::string head = std::string("[") + c.method + " " + c.path + "][500] ";
    EXPECT_EQ(text.rfind(head, 0), 0u) << c.name << ": " << text;
    // Only the method of the request is compared. The listed path is the template used in the
    // texts, such as "/public/alerts/{id}", while the path sent has the value filled in.
    EXPECT_EQ(fake_.last().method, c.method) << c.name;
  }
}

TEST(V1RootTest, NewSharesOneTransportAndSetTransportRepointsEveryArea) {
  FakeSender a, b;
  auto ta = openapi::testing::FakeRuntime(&a, kDefaultHost, kDefaultBasePath, {kDefaultScheme});
  auto tb = openapi::testing::FakeRuntime(&b, kDefaultHost, kDefaultBasePath, {kDefaultScheme});
  // A separate object rather than the default one, so the pointer comparison below shows that New
  // passed on exactly what it was given.
  auto formats = std::make_shared<const openapi::Formats>();
  auto cli = New(ta, formats);
  EXPECT_EQ(cli->VM->transport(), ta);
  EXPECT_EQ(cli->AccessTokens->formats(), formats);
  // Replaces the transport in the root and in its areas, but leaves the formats as they were.
  cli->SetTransport(tb);
  EXPECT_EQ(cli->Transport, tb);
  EXPECT_EQ(cli->Views->transport(), tb);
  EXPECT_EQ(cli->Views->formats(), formats);
  // An area can be pointed elsewhere on its own. The root keeps the second transport, so the two
  // calls below land on different senders, one on each.
  cli->Vlan->SetTransport(ta);
  EXPECT_EQ(cli->Transport, tb);
  cli->Vlan->GetVlans();
  cli->Views->GetViews();
  EXPECT_EQ(a.count(), 1u);
  EXPECT_EQ(b.count(), 1u);
  // A client built without arguments must use the shared default formats.
  EXPECT_EQ(NewHTTPClient()->Alerts->formats(), openapi::DefaultFormats());
}

// The default transport verifies the service's certificate.
TEST(V1RootTest, DefaultTransportRefusesAnUnknownCertificateAndTakesAGivenCa) {
  // Uses a real connection to a local server, because the fake sender has no TLS handshake to
  // refuse.
  fake_mgmt::FakeMgmtServer server;
  std::string err;
  ASSERT_TRUE(server.Start(&err)) << err;
  server.Script("GET", "/quelbyservices/api/v1/snmp/config", {fake_mgmt::Reply::Json(200, "{}")});
  // The port is read after Start has succeeded, when the server is listening.
  std::string host = "127.0.0.1:" + std::to_string(server.port());
  // No CA is given, so the server's certificate cannot be verified and the call has to fail. The
  // check on the word "certificate" separates this from a failure such as a refused connection.
  auto strict = std::make_shared<openapi::Runtime>(host, kDefaultBasePath, std::vector<std::string>{"https"});
  auto cli = New(strict, openapi::DefaultFormats());
  auto refused = cli->Snmp->GetSnmpConfig();
  ASSERT_TRUE(refused.err);
  EXPECT_NE(refused.err.Text().find("certificate"), std::string::npos) << refused.err.Text();

  // Lives until the end of the test, so the CA file still exists when the second runtime needs it.
  tarvex::testing::ScopedTempDir dir;
  std::string ca = dir.path() + "/ca.pem";
  // The server's own certificate is written out as the CA, which makes its chain verifiable for a
  // runtime that loads this file.
  ASSERT_TRUE(fake_mgmt::WriteFile(ca, server.server_cert().cert_pem));
  openapi::TlsOptions tls;
  tls.ca_file = ca;
  // The same client is used again with a new transport, so the differing result comes from the TLS
  // options alone; host, base path and scheme are unchanged.
  cli->SetTransport(std::make_shared<openapi::Runtime>(host, kDefaultBasePath, std::vector<std::string>{"https"}, tls));
  auto ok = cli->Snmp->GetSnmpConfig();
  EXPECT_FALSE(ok.err) << ok.err.Text();
  // Drops the client, and with it the hold on the second runtime, before the server stops.
  cli.reset();
  server.Stop();
}

}  // namespace
}  // namespace qa::lib::swaggerConnector::client
