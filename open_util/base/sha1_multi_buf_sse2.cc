// Multi-buffer SHA-1, 4 lanes, ssse3 instructions.
#define TARVEX_SHA1_NS sha1_multi_buf_sse2
#define TARVEX_SHA1_LANES 4
// The byte swap of the message words uses _mm_shuffle_epi8, an SSSE3 instruction, so a target of
// plain "sse2" would not be enough to compile it.
#define TARVEX_SHA1_TARGET "ssse3"
#include "open_util/base/sha1_multi_buf_inl.h"

#include <memory>

#include "open_util/base/sha1_multi_buf.h"

namespace tarvex {

class Sha1MultiBufSSE2 : public sha1_multi_buf_sse2::Sha1MultiBufSSE {
 public:
  Sha1MultiBufSSE2() : Sha1MultiBufSSE(4) {}
};

std::shared_ptr<Sha1> NewSha1MultiBufSSE2() { return std::make_shared<Sha1MultiBufSSE2>(); }

}  // namespace tarvex
