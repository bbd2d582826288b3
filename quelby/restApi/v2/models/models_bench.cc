// Decoding and encoding a page of views against nlohmann-json parsing and
// dumping the same text with its plain `json` type. Not a test: run by
// tools/bench/v2_records_bench.sh, which pairs the two through abbench.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "quelby/restApi/v2/models/models.rec.h"
#include "util/record/json.h"

namespace m = quelby::restApi::v2::models;

namespace {

// Builds a page with the given number of views, their ids counting up from 1000, and returns it as
// JSON text. Both benchmarks read this text, so a change to the fields set here changes what both
// of them measure.
std::string Page(int views) {
  m::GetViewsResult page;
  // Starting from an empty list rather than a nil one makes a page of zero views write [] instead
  // of null.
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
    // The cast comes before the shift because 1 << 40 does not fit in an int.
    u.LogicalQuota.emplace().HardLimitBytes = int64_t(1) << 40;
    u.SmbConfig.EnableSmbViewDiscovery = true;
    u.NfsConfig.EnableNfsViewDiscovery = true;
    u.SwiftConfig.SwiftUsername = "swift";
    auto& prot = v.ViewProtection.emplace();
    prot.ProtectionGroups = {record::MakePtr(m::ProtectionGroupInfo{})};
    // Group names repeat every ten views: view 13 gets pg3.
    prot.ProtectionGroups[0]->GroupName = "pg" + std::to_string(i % 10);
    // The references u and prot point into v, so nothing may use them after this move.
    page.Views.push_back(record::MakePtr(std::move(v)));
  }
  page.LastResult = true;
  page.Count = views;
  return record::ToJsonString(page);
}

// The text is built on the first call, with that call's view count, and kept for the life of the
// process. Both benchmarks pass 1000 and so work on the same bytes.
const std::string& PageText(int views) {
  static const std::string* text = new std::string(Page(views));
  return *text;
}

void BM_RecordsDecodeEncode(benchmark::State& state) {
  const std::string& text = PageText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    m::GetViewsResult page;
    std::string err;
    // A failed decode must leave the loop at once after SkipWithError, which is why the function
    // returns here.
    if (!record::FromJson(text, &page, &err)) {
      state.SkipWithError(("decode: " + err).c_str());
      return;
    }
    benchmark::DoNotOptimize(record::ToJsonString(page).size());
  }
  // Throughput counts the input text once per iteration, although each iteration also writes about
  // as much again. The other benchmark uses the same formula, which keeps the two rates
  // comparable.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_RecordsDecodeEncode)->Arg(1000);

void BM_NlohmannParseDump(benchmark::State& state) {
  const std::string& text = PageText(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text).dump().size());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_NlohmannParseDump)->Arg(1000);

}  // namespace

// A hand-written main is needed to time the list registration before any benchmark starts. The
// figure goes to stderr, away from the benchmark report on stdout.
int main(int argc, char** argv) {
  const auto t0 = std::chrono::steady_clock::now();
  m::RegisterModelsValueLists();
  std::fprintf(stderr, "registering %zu value lists: %.3f ms\n", m::ModelsValueListCatalogue().size(),
               std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
