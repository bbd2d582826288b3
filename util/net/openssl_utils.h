#pragma once

#include "open_util/base/openssl_api_wrapper.h"

namespace tarvex::net {

class OpenSSLUtils {
 public:
  // The process's cryptographic-library wrapper, set up on the first call.
  static OpenSSLApiWrapper* Init();
};

}  // namespace tarvex::net
