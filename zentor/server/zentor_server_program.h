// The body of the zentor_server program (zentor_server_main.cc), kept in a
// library so a test build of the program can wrap it.
//
// Threads: call once, from main, before any other thread exists (it blocks
// SIGTERM and SIGINT for the whole process and waits for them itself).
#pragma once

namespace tarvex::zentor::server {

// Starts the process (flags, logging), runs a network-mode ZentorServer on
// the node configuration's zentor_port, prints "zentor_server ready on
// <address>:<port>" to standard output once it listens, and returns 0 after
// SIGTERM or SIGINT once the server is destroyed; 2 on bad settings; 1,
// after one error line naming what and where, when the node configuration
// file cannot be read, the data directory cannot be made or written, a
// port of the server cannot be listened on, or zentor_port moves to TLS
// without the node's certificates or a TLS port it can listen on.
int ZentorServerProgramMain(int argc, char** argv);

}  // namespace tarvex::zentor::server
