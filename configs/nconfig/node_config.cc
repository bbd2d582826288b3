/*
 * Defines one string flag lazily: the function-local static registers it on the first call, and
 * since both public functions go through Flag(), later calls reuse the same pointer.
 */
#include "configs/nconfig/node_config.h"

#include "util/goflag/goflag.h"

namespace tarvex::configs::nconfig {
namespace {

std::string* Flag() {
  static std::string* f = goflag::String("testing_read_node_config_from_path", "",
                                         "Full File path of the file from which to read node config.");
  return f;
}

}  // namespace

const std::string& TestingReadNodeConfigFromPath() { return *Flag(); }
void RegisterNconfigFlags() { Flag(); }

}  // namespace tarvex::configs::nconfig
