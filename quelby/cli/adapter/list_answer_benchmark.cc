// Decoding and re-encoding a large list answer (trusted certificate
// authorities, as ListTrustedCas reads them) against nlohmann-json parsing and dumping the same
// text. Not a test: run_list_answer_benchmark.sh runs it; the page size
// comes from --cas=N.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "quelby/restApi/v2/models/models.rec.h"
#include "util/record/json.h"

namespace v2 = quelby::restApi::v2::models;

namespace {

// Has to be set before the first call of Page(), which reads it once; a later change has no effect
// on the text.
int g_cas = 20000;

const std::string& Page() {
  // Built on first use and then shared, so both benchmarks work on the same bytes and the building
  // is not timed, because main calls Page() beforehand.
  static const std::string text = [] {
    v2::ListTrustedCasResult page;
    page.Certificates = record::Slice<record::Ptr<v2::TrustedCa>>::Empty();
    for (int i = 0; i < g_cas; ++i) {
      v2::TrustedCa ca;
      ca.ID = "ca-" + std::to_string(i);
      ca.Name = "Corp Root CA " + std::to_string(i);
      // The ampersand, the angle brackets and the quotes in the description exercise the handling
      // of special characters.
      ca.IssuedBy = "CN=Corp Root CA, O=Example & Sons <root>";
      ca.IssuedTo = "CN=node" + std::to_string(i) + ".example.com";
      // The cast comes before the multiplication: as a 32-bit int, i * 1000 would overflow from i
      // = 2147484 on.
      ca.IssuedTimeUsecs = 1700000000000000 + int64_t(i) * 1000;
      ca.ExpirationTimeUsecs = 1900000000000000 + int64_t(i);
      ca.Description = "imported from \"store\" " + std::to_string(i % 13);
      ca.RegistrationTimeUsecs = 1700000001000000;
      ca.LastValidatedTimeUsecs = 1700000002000000 + i;
      ca.Status = "Valid";
      page.Certificates.push_back(record::MakePtr(std::move(ca)));
    }
    return record::ToJsonString(page);
  }();
  return text;
}

void BM_DecodeEncode_ours(benchmark::State& state) {
  const std::string& text = Page();
  for (auto _ : state) {
    v2::ListTrustedCasResult page;
    std::string err;
    if (!record::FromJson(text, &page, &err)) {
      state.SkipWithError(err.c_str());
      return;
    }
    std::string out = record::ToJsonString(page);
    // Keeps the compiler from discarding the encoded text as unused, and the work with it.
    benchmark::DoNotOptimize(out.data());
  }
  // Counts the input text once per round in both benchmarks, so their throughput figures compare
  // directly.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_DecodeEncode_peer(benchmark::State& state) {
  const std::string& text = Page();
  for (auto _ : state) {
    // ordered_json keeps the keys in input order instead of sorting them.
    std::string out = nlohmann::ordered_json::parse(text).dump();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

BENCHMARK(BM_DecodeEncode_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeEncode_peer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Removes the library's own flags from argv, so the loop below sees what is left.
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    // atoi gives 0 for text that is no number, so "--cas=0" and "--cas=x" both end in the usage
    // message and exit code 2.
    if (std::strncmp(argv[i], "--cas=", 6) == 0 && std::atoi(argv[i] + 6) > 0) {
      g_cas = std::atoi(argv[i] + 6);
    } else {
      std::fprintf(stderr, "unknown argument %s (flag: --cas=N)\n", argv[i]);
      return 2;
    }
  }
  // The same page must come back: a faster codec that loses data is no win.
  v2::ListTrustedCasResult page;
  std::string err;
  if (!record::FromJson(Page(), &page, &err) || record::ToJsonString(page) != Page()) {
    std::fprintf(stderr, "the page does not survive decoding and encoding: %s\n", err.c_str());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
