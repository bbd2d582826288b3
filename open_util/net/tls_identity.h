// The key, certificate and CA files a TLS endpoint presents and trusts, read
// from disk as one snapshot. Which files (node or service identity, from
// flags and the node configuration) is decided above, in util/misc/cert_util.
// Free functions and a plain value type: callable from any thread.
#pragma once

#include <grpcpp/security/server_credentials.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "open_util/base/zero_copy_buffer.h"

namespace tarvex::net {

// One snapshot of an identity's files; read a new one after a renewal.
struct CertificateTrustChain {
  typedef std::shared_ptr<CertificateTrustChain> Ptr;
  std::string pem_root_certs;
  std::vector<grpc::SslServerCredentialsOptions::PemKeyCertPair> pem_key_cert_pairs;
  std::string filepath_to_watch;
};

// Every name is relative to 'ssl_credentials_dir'; empty names are fatal.
// Null when one of the three files is missing or empty.
CertificateTrustChain::Ptr ReadCertificateChain(const std::string& ssl_credentials_dir,
                                                const std::string& ssl_key_file_name,
                                                const std::string& ssl_cert_file_name,
                                                const std::string& ca_cert_file_name);

// 'count' bytes at 'offset' (a negative count: up to the end of the file);
// null when the file cannot be opened or holds fewer bytes.
ZeroCopyBuffer::Ptr MaybeReadFile(const std::string& path, int64_t count, int64_t offset);

}  // namespace tarvex::net
