/*
 * Makes throw-away keys and X.509 certificates with OpenSSL and writes texts to disk. MakeCert
 * builds a certificate in memory, adds its extensions through AddExt, signs it last and returns
 * both PEM texts; a returned pair can be passed back in as the issuer of another. Failures give an
 * empty pair, with the reason in *err.
 */
#include "testing/fake_mgmt/certs.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace fake_mgmt {
namespace {

// The memory BIO keeps ownership of its buffer, so the text is copied out before the caller frees
// the BIO.
std::string BioText(BIO* b) {
  char* data = nullptr;
  long n = BIO_get_mem_data(b, &data);
  return std::string(data, n);
}

// The context ties the extension to both certificates: the value "hash" for the key identifier is
// computed from the subject's public key, so that key must be set before this is called.
bool AddExt(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  // X509_add_ext stores a copy, so the extension is freed here whether or not it was added.
  X509_EXTENSION_free(ext);
  return ok;
}

std::string SslError() {
  unsigned long e = ERR_get_error();
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

}  // namespace

CertPair MakeCert(const CertSpec& spec, const CertPair* issuer, std::string* err) {
  using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
  using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;
  KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
  if (!key) {
    *err = "key generation failed: " + SslError();
    return {};
  }
  CertPtr issuer_cert(nullptr, X509_free);
  KeyPtr issuer_key(nullptr, EVP_PKEY_free);
  if (issuer) {
    // Of the issuer, just the subject name and the private key end up being used; both texts must
    // parse before anything is built.
    BIO* cb = BIO_new_mem_buf(issuer->cert_pem.data(), static_cast<int>(issuer->cert_pem.size()));
    issuer_cert.reset(PEM_read_bio_X509(cb, nullptr, nullptr, nullptr));
    BIO_free(cb);
    BIO* kb = BIO_new_mem_buf(issuer->key_pem.data(), static_cast<int>(issuer->key_pem.size()));
    issuer_key.reset(PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr));
    BIO_free(kb);
    if (!issuer_cert || !issuer_key) {
      *err = "bad issuer";
      return {};
    }
  }
  CertPtr cert(X509_new(), X509_free);
  // The version field counts from zero, so 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the 16-byte number positive and within 127 bits.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Starting an hour in the past tolerates a peer whose clock runs slightly behind. With
  // valid_days 2 the end lies 172800 seconds ahead, a span of 49 hours.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * spec.valid_days);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(spec.common_name.c_str()), -1, -1, 0);
  // A self-signed certificate names itself as issuer, so the CN has to be in place by now.
  X509_set_issuer_name(cert.get(), issuer_cert ? X509_get_subject_name(issuer_cert.get()) : name);
  X509* signer = issuer_cert ? issuer_cert.get() : cert.get();
  std::string san;
  for (auto& ip : spec.ip_sans) san += (san.empty() ? "" : ",") + std::string("IP:") + ip;
  for (auto& dns : spec.dns_sans) san += (san.empty() ? "" : ",") + std::string("DNS:") + dns;
  bool ok = AddExt(cert.get(), signer, NID_basic_constraints, spec.is_ca ? "critical,CA:TRUE" : "CA:FALSE") &&
            AddExt(cert.get(), signer, NID_key_usage,
                   spec.is_ca ? "critical,digitalSignature,keyCertSign,cRLSign" : "critical,digitalSignature") &&
            AddExt(cert.get(), signer, NID_ext_key_usage, "serverAuth,clientAuth") &&
            AddExt(cert.get(), signer, NID_subject_key_identifier, "hash") &&
            (san.empty() || AddExt(cert.get(), signer, NID_subject_alt_name, san));
  if (!ok) {
    *err = "extension failed: " + SslError();
    return {};
  }
  // The signature covers all fields and extensions, so nothing in the certificate may change after
  // this.
  if (!X509_sign(cert.get(), issuer_key ? issuer_key.get() : key.get(), EVP_sha256())) {
    *err = "signing failed: " + SslError();
    return {};
  }
  CertPair out;
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, cert.get());
  out.cert_pem = BioText(b);
  BIO_free(b);
  b = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  out.key_pem = BioText(b);
  BIO_free(b);
  return out;
}

bool WriteFile(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  size_t off = 0;
  // write may take fewer bytes than offered, so the loop resumes at off. An error leaves a partly
  // written file behind.
  while (off < text.size()) {
    ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    off += n;
  }
  return ::close(fd) == 0;
}

}  // namespace fake_mgmt
