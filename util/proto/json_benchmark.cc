// JSON writing and reading of a large cluster configuration: this layer
// against protobuf's own JSON mapping. Prints one line per direction with
// the time per round and the ratio.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <google/protobuf/util/json_util.h>

#include "configs/cluster_config.pb.h"
#include "util/proto/json.h"

using tarvex::configs::ClusterConfigProto;

namespace {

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
      disk->set_id(n * 100 + d);
      disk->set_tier("tier" + std::to_string(d % 3));
      disk->set_max_capacity_bytes(int64_t{8001563222016});
      disk->set_current_node_id(1000 + n);
      disk->set_location(std::string("\x01\x02slot", 6) + std::to_string(d));
    }
  }
  auto* st = c.mutable_bulletin_board()->mutable_service_state();
  for (int s : {1, 2, 5, 15, 27, 100}) st->add_stopped_services_vec(s);
  return c;
}

template <class F>
double PerRound(int rounds, F f) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) f();
  std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - start;
  return d.count() / rounds;
}

}  // namespace

int main(int argc, char** argv) {
  int nodes = argc > 1 ? std::atoi(argv[1]) : 300;
  int disks = argc > 2 ? std::atoi(argv[2]) : 8;
  int rounds = argc > 3 ? std::atoi(argv[3]) : 20;
  ClusterConfigProto c = Make(nodes, disks);

  auto [ours, err] = util::proto::MarshalJson(c);
  if (err) {
    std::fprintf(stderr, "encode: %s\n", err.Message().c_str());
    return 1;
  }
  std::string theirs;
  google::protobuf::util::MessageToJsonString(c, &theirs);
  std::printf("configuration: %d nodes, %d disks; JSON %zu bytes (protobuf mapping %zu)\n", nodes, nodes * disks,
              ours.size(), theirs.size());

  double w_ours = PerRound(rounds, [&] { (void)util::proto::MarshalJson(c); });
  double w_theirs = PerRound(rounds, [&] {
    std::string s;
    google::protobuf::util::MessageToJsonString(c, &s);
  });
  double r_ours = PerRound(rounds, [&] {
    ClusterConfigProto m;
    if (util::proto::UnmarshalJson(ours, &m)) std::abort();
  });
  double r_theirs = PerRound(rounds, [&] {
    ClusterConfigProto m;
    if (!google::protobuf::util::JsonStringToMessage(theirs, &m).ok()) std::abort();
  });
  std::printf("write: %.2f ms, protobuf %.2f ms, ratio %.2f\n", w_ours, w_theirs, w_ours / w_theirs);
  std::printf("read:  %.2f ms, protobuf %.2f ms, ratio %.2f\n", r_ours, r_theirs, r_ours / r_theirs);
  return 0;
}
