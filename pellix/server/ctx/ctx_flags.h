// Settings of the node agent's context package.
#ifndef PELLIX_SERVER_CTX_CTX_FLAGS_H_
#define PELLIX_SERVER_CTX_CTX_FLAGS_H_

namespace pellix::server::ctx {

void RegisterCtxFlags();

}  // namespace pellix::server::ctx

#endif  // PELLIX_SERVER_CTX_CTX_FLAGS_H_
