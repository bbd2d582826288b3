// zentor_server for the kill tests: the same program, reporting on standard
// output, after every successful fdatasync, how much of each file it made
// durable ("@@ S <path> <bytes>", open_util/storage/testing/durable_extents.h),
// so the test can cut what a power loss would take.
#include "open_util/storage/testing/durable_extents.h"
#include "zentor/server/zentor_server_program.h"

int main(int argc, char** argv) {
  tarvex::storage::testing::ReportDurableExtents(1);
  return tarvex::zentor::server::ZentorServerProgramMain(argc, argv);
}
