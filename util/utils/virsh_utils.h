// libvirt probes: the virtual machines of the host and whether it can run
// virtual machines; the flags of the virtualisation tools.
#ifndef UTIL_UTILS_VIRSH_UTILS_H_
#define UTIL_UTILS_VIRSH_UTILS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "util/errors/error.h"

namespace util::utils {

struct VMState {
  int64_t Id = 0;
  std::string Name;
  std::string State;
  const std::string& GetName() const { return Name; }
  const std::string& GetState() const { return State; }
};

// query "all" (any case) lists every machine; otherwise the machines whose
// state contains it.
util::errors::Result<std::vector<VMState>> GetLocalVMList(const std::string& query);
util::errors::Result<std::string> GetVMState(const std::string& name);
bool IsVirtEnabled();
void RegisterVirtFlags();

}  // namespace util::utils

#endif  // UTIL_UTILS_VIRSH_UTILS_H_
