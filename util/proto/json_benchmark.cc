// JSON writing and reading of a large cluster configuration: this layer
// (BM_*_ours) against protobuf's own JSON mapping (BM_*_peer). The size of
// the configuration comes from --nodes=N and --disks=N (disks per node).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>
#include <google/protobuf/util/json_util.h>

#include "configs/cluster_config.pb.h"
#include "util/proto/json.h"

using tarvex::configs::ClusterConfigProto;

namespace {

// Disks sit in one cluster-wide list and point back to their node through current_node_id, so both
// loops must use the same 1000 + n. The default sizes give 300 nodes, 600 interfaces and 2400
// disks.
ClusterConfigProto Make(int nodes, int disks_per_node) {
  ClusterConfigProto c;
  c.set_cluster_id(1234567890123);
  c.set_cluster_incarnation_id(42);
  c.set_cluster_name("bench-cluster");
  c.set_cluster_size(2);
  for (int t = 0; t < 3; ++t) {
    auto* tier = c.add_storage_tier_vec();
    tier->set_name("tier" + std::to_string(t));
  }
  for (int n = 0; n < nodes; ++n) {
    auto* node = c.add_node_vec();
    node->set_id(1000 + n);
    node->set_node_incarnation_id(7);
    // Keeps the last octet within 0 to 249: node 300 gets 10.1.1.50.
    node->set_ip("10.1." + std::to_string(n / 250) + "." + std::to_string(n % 250));
    node->set_software_version("7.1.2_release-20261219_abcdef12");
    node->set_product_model(103);
    for (int i = 0; i < 2; ++i) {
      auto* nic = node->add_node_interface_vec();
      nic->set_id(n * 10 + i);
      nic->set_interface_name("eth" + std::to_string(i));
      nic->set_interface_type(0);
      nic->set_speed_mbps(25000);
    }
    for (int d = 0; d < disks_per_node; ++d) {
      auto* disk = c.add_disk_vec();
      // Ids stay distinct while disks_per_node is at most 100: node 3, disk 5 gets 305.
      disk->set_id(n * 100 + d);
      disk->set_tier("tier" + std::to_string(d % 3));
      disk->set_max_capacity_bytes(int64_t{8001563222016});
      disk->set_current_node_id(1000 + n);
      // The explicit length 6 takes the two control bytes and the four letters; the disk number is
      // appended after them.
      disk->set_location(std::string("\x01\x02slot", 6) + std::to_string(d));
    }
  }
  auto* st = c.mutable_bulletin_board()->mutable_service_state();
  for (int s : {1, 2, 5, 15, 27, 100}) st->add_stopped_services_vec(s);
  return c;
}

// Read once, when Config() first runs, so main must store the flags before that call.
int g_nodes = 300;
int g_disks = 8;

const ClusterConfigProto& Config() {
  static const ClusterConfigProto c = Make(g_nodes, g_disks);
  return c;
}

const std::string& OurJson() {
  // Drops the error half of the result; main encodes the same configuration first and exits if
  // that fails.
  static const std::string s = util::proto::MarshalJson(Config()).first;
  return s;
}

const std::string& PeerJson() {
  static const std::string s = [] {
    std::string out;
    google::protobuf::util::MessageToJsonString(Config(), &out);
    return out;
  }();
  return s;
}

// One item is one whole message, so the item rate is messages per second. json_bytes is a plain
// size, not a rate.
void SetRate(benchmark::State& state, size_t bytes) {
  state.SetItemsProcessed(state.iterations());
  state.counters["json_bytes"] = static_cast<double>(bytes);
}

void BM_WriteJson_ours(benchmark::State& state) {
  // Fetched ahead of the loop so that building the configuration is not timed.
  const ClusterConfigProto& c = Config();
  for (auto _ : state) {
    auto out = util::proto::MarshalJson(c);
    if (out.second) state.SkipWithError(out.second.Message().c_str());
    benchmark::DoNotOptimize(out.first.data());
  }
  SetRate(state, OurJson().size());
}

void BM_WriteJson_peer(benchmark::State& state) {
  const ClusterConfigProto& c = Config();
  for (auto _ : state) {
    std::string s;
    google::protobuf::util::MessageToJsonString(c, &s);
    benchmark::DoNotOptimize(s.data());
  }
  SetRate(state, PeerJson().size());
}

void BM_ReadJson_ours(benchmark::State& state) {
  const std::string& text = OurJson();
  for (auto _ : state) {
    // A fresh message for each pass, because UnmarshalJson leaves fields missing from the text as
    // they were. Its construction and destruction are part of the measured time.
    ClusterConfigProto m;
    // An Error is true on failure, the reverse of the ok() test in the peer benchmark.
    if (util::proto::UnmarshalJson(text, &m)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(&m);
  }
  SetRate(state, text.size());
}

void BM_ReadJson_peer(benchmark::State& state) {
  // Each reader parses its own writer's text, and the two differ: protobuf's mapping quotes 64-bit
  // integers, for one. Compare json_bytes along with the times.
  const std::string& text = PeerJson();
  for (auto _ : state) {
    ClusterConfigProto m;
    if (!google::protobuf::util::JsonStringToMessage(text, &m).ok()) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(&m);
  }
  SetRate(state, text.size());
}

BENCHMARK(BM_WriteJson_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteJson_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadJson_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadJson_peer)->Unit(benchmark::kMillisecond);

// Returns false when arg is some other flag, so the caller can try the next name; a matching flag
// with a bad value ends the process with status 2. For "--nodes=50", n is 7, arg[7] is '=' and
// parsing starts at arg + 8.
bool IntFlag(const char* arg, const char* name, int* out) {
  size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
  char* end = nullptr;
  long v = std::strtol(arg + n + 1, &end, 10);
  // An empty value parses as 0 and fails the lower bound; "5x" leaves end on the 'x'.
  if (*end != '\0' || v < 1 || v > 100000) {
    std::fprintf(stderr, "bad value in %s\n", arg);
    std::exit(2);
  }
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Removes the benchmark library's own flags from argv, so the loop below can reject whatever it
  // does not know.
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (!IntFlag(argv[i], "--nodes", &g_nodes) && !IntFlag(argv[i], "--disks", &g_disks)) {
      std::fprintf(stderr, "unknown argument %s (flags: --nodes=N --disks=N)\n", argv[i]);
      return 2;
    }
  }
  // First use of Config(), which fixes the sizes for the whole run, hence after the flag loop.
  auto [ours, err] = util::proto::MarshalJson(Config());
  if (err) {
    std::fprintf(stderr, "encode: %s\n", err.Message().c_str());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
