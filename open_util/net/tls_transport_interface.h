// What every TLS-capable ProtoRpc transport offers beside its transport
// interface: switching to renewed certificates while in use.
#pragma once

#include <memory>

#include "open_util/net/tls_identity.h"

namespace tarvex::net {

class TLSTransportInterface {
 public:
  using TrustChainPtr = std::shared_ptr<const CertificateTrustChain>;

  virtual ~TLSTransportInterface() = default;
  virtual void ReloadCerts(TrustChainPtr trust_chain) = 0;
};

}  // namespace tarvex::net
