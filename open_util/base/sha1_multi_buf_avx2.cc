// Multi-buffer SHA-1, 8 lanes, avx2 instructions.
#define TARVEX_SHA1_NS sha1_multi_buf_avx2
// Eight lanes select the __m256i branch of the included header; the constructor below must pass
// the same count, or the CHECK_EQ in the base aborts.
#define TARVEX_SHA1_LANES 8
#define TARVEX_SHA1_TARGET "avx2"
#include "open_util/base/sha1_multi_buf_inl.h"

#include <memory>

#include "open_util/base/sha1_multi_buf.h"

namespace tarvex {

class Sha1MultiBufAVX2 : public sha1_multi_buf_avx2::Sha1MultiBufSSE {
 public:
  Sha1MultiBufAVX2() : Sha1MultiBufSSE(8) {}
};

std::shared_ptr<Sha1> NewSha1MultiBufAVX2() { return std::make_shared<Sha1MultiBufAVX2>(); }

}  // namespace tarvex
