#include "util/utils/libovs/db/db.h"

namespace util::utils::libovs::db {

const util::errors::Error& ErrNotImplemented() {
  static const auto* e = new util::errors::Error(util::errors::Error::WithValue("not implemented", NotImplementedTag{}));
  return *e;
}

const util::errors::Error& ErrUnexpectedColumnFormat() {
  static const auto* e =
      new util::errors::Error(util::errors::Error::WithValue("unexpected column format", UnexpectedColumnFormatTag{}));
  return *e;
}

}  // namespace util::utils::libovs::db
