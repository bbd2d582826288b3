// One call that registers the flags of every configuration package.
#ifndef CONFIGS_DATA_REGISTER_FLAGS_H_
#define CONFIGS_DATA_REGISTER_FLAGS_H_

#include "configs/cconfig/config_watcher.h"
#include "configs/data/cluster_config.h"
#include "configs/nconfig/node_config.h"

namespace tarvex::configs::data {

// Safe to call more than once; call before the command line is parsed.
inline void RegisterConfigPackagesFlags() {
  RegisterConfigDataFlags();
  cconfig::RegisterCconfigFlags();
  nconfig::RegisterNconfigFlags();
}

}  // namespace tarvex::configs::data

#endif  // CONFIGS_DATA_REGISTER_FLAGS_H_
