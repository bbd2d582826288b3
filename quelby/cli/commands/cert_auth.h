// The cert-auth entity's handlers and the helpers that store what the
// certificate manager returns as local files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quelby/cli/context/context.h"
#include "util/errors/error.h"

namespace quelby::cli::commands {

void GenerateNewCert(context::ExecutionContext* ec);
void GenerateBinaryNewCert(context::ExecutionContext* ec);
void GenerateNewCsr(context::ExecutionContext* ec);
void SignCert(context::ExecutionContext* ec);

namespace cert_files {

// The two number encodings of the CA list file: an unsigned number below
// 128 is one byte, a larger one the negated count of its bytes and then the
// bytes, most significant first; a signed number n is the unsigned 2n (n >= 0)
// or 2(-n)-1 (n < 0).
void AppendUnsigned(std::string* out, uint64_t u);
void AppendSigned(std::string* out, int64_t n);

// The CA list file: a type message declaring type 65 as a list of texts,
// then a value message holding the certificates in order.
std::string EncodeCaList(const std::vector<std::string>& cas);

// dir with white space trimmed, joined with the operation's sub-directory
// and cleaned lexically ("." and repeated separators dropped, ".." taken
// against the element before it, no trailing separator).
std::string OperationDir(const std::string& dir, const std::string& operation);

// Makes the directory and its missing parents (0755 before the mask) when
// nothing stands at the path; a failure is returned and logged.
util::errors::Error createDirIfNotExists(const std::string& path);

// Writes the file whole with `mode`: a new file (created exclusively, 0600
// until written) renamed over the path, so what stood there, a link
// included, is replaced and never written through.
util::errors::Error writeToFile(const std::string& path, const std::string& bytes, uint32_t mode);

// An error when the directory (or a link standing for it) belongs to
// another user; nothing when it is this user's or is not a directory.
util::errors::Error checkOwnDir(const std::string& dir);

}  // namespace cert_files

}  // namespace quelby::cli::commands
