// Multi-buffer SHA-1, 4 lanes, avx instructions.
#define TARVEX_SHA1_NS sha1_multi_buf_avx
#define TARVEX_SHA1_LANES 4
#define TARVEX_SHA1_TARGET "avx"
#include "open_util/base/sha1_multi_buf_inl.h"

#include <memory>

#include "open_util/base/sha1_multi_buf.h"

namespace tarvex {

// The three builds share the base class name; the namespace set by TARVEX_SHA1_NS keeps this one
// apart, so all of them can be linked together.
class Sha1MultiBufAVX : public sha1_multi_buf_avx::Sha1MultiBufSSE {
 public:
  Sha1MultiBufAVX() : Sha1MultiBufSSE(4) {}
};

std::shared_ptr<Sha1> NewSha1MultiBufAVX() { return std::make_shared<Sha1MultiBufAVX>(); }

}  // namespace tarvex
