// SHA-1 accumulators that hash several streams side by side with SIMD
// instructions (the Sha1 interface of sha1.h).
#pragma once

#include <memory>

#include "open_util/base/sha1.h"

namespace tarvex {

// Multi-buffer accumulators; each may be made only where the processor has
// its instruction set (SSSE3, AVX, AVX2).
std::shared_ptr<Sha1> NewSha1MultiBufSSE2();
std::shared_ptr<Sha1> NewSha1MultiBufAVX();
std::shared_ptr<Sha1> NewSha1MultiBufAVX2();

}  // namespace tarvex
