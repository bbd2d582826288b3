// Sha1::CreatePtr: picks the single-buffer or a multi-buffer implementation.
#include <memory>

#include "open_util/base/machine_info.h"
#include "open_util/base/sha1.h"
#include "open_util/base/sha1_multi_buf.h"

namespace tarvex {

std::shared_ptr<Sha1> Sha1::CreatePtr(uint32_t num_streams) {
  switch (num_streams) {
    case 1:
      return std::make_shared<Sha1SingleBuf>();
    case 4:
      if (MachineInfo::HasCPUFlag(MachineInfo::kAVX)) return NewSha1MultiBufAVX();
      return NewSha1MultiBufSSE2();
    case 8:
      if (MachineInfo::HasCPUFlag(MachineInfo::kAVX2)) return NewSha1MultiBufAVX2();
      return nullptr;
    default:
      return nullptr;
  }
}

}  // namespace tarvex
