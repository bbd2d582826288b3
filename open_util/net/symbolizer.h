// Symbol names for code addresses and backtraces, for the debug pages of the
// embedded HTTP server.
#pragma once

#include <string>

namespace tarvex::net {

// One line "%#lx\t<name>\n" per address, innermost first. Names come from
// the C library's symbol lookup and, for symbols it cannot see (functions
// that are not exported), from the symbol table of the loaded file; names
// are demangled. An address without a symbol keeps the lookup's raw text.
std::string SymbolizedBacktrace(void* const* addrs, int count);

// The demangled name of the function containing `addr`, empty when unknown.
std::string SymbolNameForAddress(const void* addr);

}  // namespace tarvex::net
