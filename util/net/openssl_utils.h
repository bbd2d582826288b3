#pragma once

#include <string>

#include "open_util/base/openssl_api_wrapper.h"

namespace tarvex::net {

class OpenSSLUtils {
 public:
  // The process's cryptographic-library wrapper, set up on the first call.
  static OpenSSLApiWrapper* Init();
  // Connects to url ("[https://]host[:port]", port 443 by default), completes a TLS
  // handshake without judging the certificate and appends the SHA-1 fingerprint of the
  // server's certificate ("ab:cd:...") to *sha1_thumbprint. timeout_secs limits the
  // handshake (0 or less: none).
  static bool GetSHA1ThumbPrint(const std::string& url, std::string* sha1_thumbprint,
                                std::string* error_msg, int timeout_secs);
};

}  // namespace tarvex::net
