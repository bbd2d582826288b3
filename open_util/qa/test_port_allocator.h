// Free TCP ports for tests and test servers, disjoint between the test
// processes of one host. The range [--test_port_allocator_min,
// --test_port_allocator_max] is cut into buckets of
// --test_port_allocator_bucket_size ports; a process claims a bucket by
// listening on its first port and keeping that socket open, and hands out
// the bucket's other ports one at a time, each after a test bind. Another
// process cannot bind a claimed bucket's first port, so it picks others.
//
// A port handed out was free when it was tested; it is not held, so
// something else may take it before the caller binds it.
//
// Threads: the first use is safe from any thread (the state is made once);
// after that NextPort and Reset take no lock: one thread at a time. No
// callbacks. Claim sockets stay open until Reset or process exit.
#pragma once

#include <cstdint>
#include <map>

#include <gflags/gflags_declare.h>

DECLARE_int32(test_port_allocator_min);
DECLARE_int32(test_port_allocator_max);
DECLARE_int32(test_port_allocator_bucket_size);

namespace tarvex::qa {

class TestPortAllocator {
 public:
  // A port from a bucket this process holds; claims another bucket when the
  // current one is spent (earlier buckets stay held). Ends the process when
  // no bucket can be claimed.
  static uint16_t NextPort();
  // Gives up every bucket this process holds and claims a new one.
  static void Reset();

  // A test server's port to the gRPC port of the same server; filled by the
  // tests that start such servers, read by the coordination client in test
  // mode.
  static std::map<uint16_t, uint16_t> server_grpc_port_map_;
};

}  // namespace tarvex::qa
