// Decoding and encoding a page of views against nlohmann-json parsing and
// dumping the same text. Not a test: run by tools/bench/v2_records_bench.sh.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "quelby/restApi/v2/models/models.rec.h"
#include "util/record/json.h"

namespace m = quelby::restApi::v2::models;

namespace {

std::string Page(int views) {
  m::GetViewsResult page;
  page.Views = record::Slice<record::Ptr<m::View>>::Empty();
  for (int i = 0; i < views; ++i) {
    m::View v;
    v.ViewID = 1000 + i;
    v.StorageDomainID = 7;
    v.StorageDomainName = "DefaultStorageDomain";
    v.CaseInsensitiveNamesEnabled = true;
    v.CreateTimeMsecs = 1700000000000 + i;
    v.NfsMountPaths = {"node1:/view" + std::to_string(i)};
    v.SmbMountPaths = {"\\\\node1\\view" + std::to_string(i)};
    v.Aliases = record::Slice<record::Ptr<m::ViewAliasInfo>>::Empty();
    v.FileCountBySize = record::Slice<record::Ptr<m::FileCount>>::Empty();
    auto& u = v.UpdateViewParam;
    u.Name = "view" + std::to_string(i);
    u.Category = "FileServices";
    u.SecurityMode = "NativeMode";
    u.Description = "a view <of> the bench & more";
    u.EnableFilerAuditLogging = false;
    u.ProtocolAccess = {record::MakePtr(m::ViewProtocol{"NFS", "ReadWrite"})};
    u.Qos.emplace().PrincipalName = "TestAndDev High";
    u.LogicalQuota.emplace().HardLimitBytes = int64_t(1) << 40;
    u.SmbConfig.EnableSmbViewDiscovery = true;
    u.NfsConfig.EnableNfsViewDiscovery = true;
    u.SwiftConfig.SwiftUsername = "swift";
    auto& prot = v.ViewProtection.emplace();
    prot.ProtectionGroups = {record::MakePtr(m::ProtectionGroupInfo{})};
    prot.ProtectionGroups[0]->GroupName = "pg" + std::to_string(i % 10);
    page.Views.push_back(record::MakePtr(std::move(v)));
  }
  page.LastResult = true;
  page.Count = views;
  return record::ToJsonString(page);
}

template <class F>
double Time(int reps, F f) {
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < reps; ++i) f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / reps;
}

}  // namespace

int main(int argc, char** argv) {
  int views = argc > 1 ? std::atoi(argv[1]) : 1000;
  int reps = argc > 2 ? std::atoi(argv[2]) : 20;
  double reg = Time(1, [] { m::RegisterModelsValueLists(); });
  const std::string text = Page(views);
  size_t sink = 0;
  double ours = Time(reps, [&] {
    m::GetViewsResult page;
    std::string err;
    if (!record::FromJson(text, &page, &err)) {
      std::fprintf(stderr, "decode: %s\n", err.c_str());
      std::exit(1);
    }
    sink += record::ToJsonString(page).size();
  });
  double theirs = Time(reps, [&] { sink += nlohmann::ordered_json::parse(text).dump().size(); });
  std::printf("registering %zu value lists: %.3f ms\n", m::ModelsValueListCatalogue().size(), reg);
  std::printf("page of %d views, %zu bytes\n", views, text.size());
  std::printf("records (decode + encode): %8.2f ms\n", ours);
  std::printf("nlohmann (parse + dump):   %8.2f ms\n", theirs);
  std::printf("ratio: %.2f (goal: at most 3)\n", ours / theirs);
  return sink == 0;
}
