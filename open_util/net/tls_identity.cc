/*
 * Loads a TLS identity from disk: the key, certificate and CA files are each read whole into
 * memory and returned together as one chain, or not at all. The chain reader goes through a
 * general file reader that returns null on failure but an empty buffer for an empty file, so the
 * helper between them treats both as failure.
 */
#include "open_util/net/tls_identity.h"

#include <errno.h>
#include <fcntl.h>
#include <glog/logging.h>
#include <unistd.h>

#include <utility>

namespace tarvex::net {

namespace {

void CloseRetrying(int fd) {
  while (close(fd) != 0 && errno == EINTR) {
  }
}

// The whole file as text; false when absent or empty.
bool ReadWholeFile(const std::string& path, std::string* out) {
  ZeroCopyBuffer::Ptr buf = MaybeReadFile(path, -1, 0);
  // An empty file gives a non-null buffer of size 0, so both tests are needed.
  if (!buf || buf->size() == 0) return false;
  *out = buf->ToString();
  return true;
}

}  // namespace

CertificateTrustChain::Ptr ReadCertificateChain(const std::string& ssl_credentials_dir,
                                                const std::string& ssl_key_file_name,
                                                const std::string& ssl_cert_file_name,
                                                const std::string& ca_cert_file_name) {
  // Empty names end the process, while unreadable files merely return null to the caller.
  CHECK(ssl_credentials_dir.length() != 0);
  CHECK(ssl_cert_file_name.length() != 0);
  CHECK(ssl_key_file_name.length() != 0);
  LOG(INFO) << "TLS enabled. Reading ssl credentials from " << ssl_credentials_dir;
  grpc::SslServerCredentialsOptions::PemKeyCertPair pair;
  if (!ReadWholeFile(ssl_credentials_dir + "/" + ssl_key_file_name, &pair.private_key)) {
    return nullptr;
  }
  if (!ReadWholeFile(ssl_credentials_dir + "/" + ssl_cert_file_name, &pair.cert_chain)) {
    return nullptr;
  }
  auto chain = std::make_shared<CertificateTrustChain>();
  chain->pem_key_cert_pairs.push_back(std::move(pair));
  if (!ReadWholeFile(ssl_credentials_dir + "/" + ca_cert_file_name, &chain->pem_root_certs)) {
    // The half-filled chain is dropped, so callers never see a key pair without its roots.
    return nullptr;
  }
  return chain;
}

ZeroCopyBuffer::Ptr MaybeReadFile(const std::string& path, int64_t count, int64_t offset) {
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    LOG(INFO) << "Unable to open file: " << path;
    return nullptr;
  }
  ZeroCopyBuffer::Ptr result;
  if (count < 0) {
    const off_t end = lseek(fd, 0, SEEK_END);
    // For a 100-byte file and offset 30 this gives 70. An offset at or past the end gives 0 or
    // less and so an empty buffer, not null; a failed seek does the same.
    count = end < 0 ? 0 : static_cast<int64_t>(end) - offset;
  }
  auto buf = std::make_shared<ZeroCopyBuffer>();
  if (count <= 0) {
    result = buf;
  } else if (buf->ReadFromDescriptor(fd, count, offset)) {
    // Asking for 50 bytes at offset 80 of a 100-byte file can yield just 20; the result then stays
    // null.
    if (buf->size() == count) {
      result = buf;
    } else {
      LOG(ERROR) << "Error while reading from file: " << path << "\nExpected read size: " << count
                 << "\nActual read size: " << buf->size();
    }
  }
  // Every path after a successful open comes through here, so the descriptor is closed on failure
  // too.
  CloseRetrying(fd);
  return result;
}

}  // namespace tarvex::net
