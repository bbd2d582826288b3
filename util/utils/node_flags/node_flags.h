// Every flag of the node utility library in the process-wide flag set, so
// that a program's command line accepts them all, whichever of the library's
// parts the program calls.
#ifndef UTIL_UTILS_NODE_FLAGS_NODE_FLAGS_H_
#define UTIL_UTILS_NODE_FLAGS_NODE_FLAGS_H_

namespace util::utils::node_flags {

// Safe to call more than once; call before the command line is parsed.
void RegisterNodeLibraryFlags();

}  // namespace util::utils::node_flags

#endif  // UTIL_UTILS_NODE_FLAGS_NODE_FLAGS_H_
