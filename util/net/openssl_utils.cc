#include "util/net/openssl_utils.h"

namespace tarvex::net {

OpenSSLApiWrapper* OpenSSLUtils::Init() { return OpenSSLApiWrapper::Singleton(); }

}  // namespace tarvex::net
