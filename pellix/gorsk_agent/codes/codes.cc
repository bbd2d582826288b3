#include "pellix/gorsk_agent/codes/codes.h"

namespace pellix::gorsk_agent::codes {

namespace {
// Each value carries a tag of its own; the tag's address is its identity.
struct Tag {
  int id;
};
struct Errors {
  util::errors::Error unsupported = util::errors::Error::WithValue("morvane: api unsupported", Tag{1});
  util::errors::Error retry = util::errors::Error::WithValue("morvane: api retry", Tag{2});
  util::errors::Error internal = util::errors::Error::WithValue("morvane: internal error", Tag{3});
};
const Errors& All() {
  static const auto* e = new Errors();
  return *e;
}
}  // namespace

const util::errors::Error& ErrMorvaneApiUnsupported() { return All().unsupported; }
const util::errors::Error& ErrMorvaneApiRetry() { return All().retry; }
const util::errors::Error& ErrMorvaneApiInternal() { return All().internal; }

bool Is(const util::errors::Error& err, const util::errors::Error& target) {
  // The same value, not merely the same text.
  const Tag* want = target.As<Tag>();
  if (want == nullptr) return false;
  for (util::errors::Error e = err; e; e = e.Unwrap()) {
    if (e.As<Tag>() == want) return true;
  }
  return false;
}

void InitCodes() { (void)All(); }

}  // namespace pellix::gorsk_agent::codes
