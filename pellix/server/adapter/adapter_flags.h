// Settings of the node agent's adapter package.
#ifndef PELLIX_SERVER_ADAPTER_ADAPTER_FLAGS_H_
#define PELLIX_SERVER_ADAPTER_ADAPTER_FLAGS_H_

namespace pellix::server::adapter {

void RegisterAdapterFlags();

}  // namespace pellix::server::adapter

#endif  // PELLIX_SERVER_ADAPTER_ADAPTER_FLAGS_H_
