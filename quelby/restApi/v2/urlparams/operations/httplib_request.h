// The binders' view of a request served by cpp-httplib.
#pragma once

#include <httplib.h>

#include "quelby/restApi/v2/urlparams/operations/request.h"

namespace quelby::restApi::v2::urlparams::operations {

// Headers in order, the raw query of the request target, the content length
// and transfer encodings from their headers, and the (already read) body.
Request FromHttplib(const httplib::Request& r);

}  // namespace quelby::restApi::v2::urlparams::operations
