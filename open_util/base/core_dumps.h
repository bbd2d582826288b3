// Keeps a process that holds a secret (a password, a private key) out of
// core files: no core dump on a crash, and not dumpable, which also keeps
// other processes of the same user from attaching to it or reading its
// memory through /proc. Called once the secret has been read, not at start.
// Idempotent and safe from any thread; children inherit the zero core size.
#pragma once

namespace tarvex {

void DisableCoreDumps();

}  // namespace tarvex
