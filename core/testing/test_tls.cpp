/*
 * Builds a two-level certificate chain in memory and returns a server context together with the
 * root's PEM text. The root signs itself, then its key signs the leaf, and the leaf and its own
 * key are loaded into the SSL_CTX. Each certificate gets its issuer name and extensions before
 * signing, because the signature covers them.
 */
#include "test_tls.hpp"

#include <cstdio>
#include <cstdlib>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace mossvane::testing {

namespace {

[[noreturn]] void tls_setup_failed(const char* what) {
  std::fprintf(stderr, "test TLS: %s failed\n", what);
  std::abort();
}

X509* new_cert(EVP_PKEY* key, const char* cn, long serial) {
  X509* cert = X509_new();
  if (cert == nullptr) tls_setup_failed("certificate");
  // X.509 versions count from zero, so 2 means v3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Valid from an hour ago until a day ahead, so a slightly slow clock still accepts the
  // certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  return cert;
}

// The context needs both certificates: "hash" is computed from the subject's key, while "keyid" is
// taken from the issuer. X509_add_ext stores a copy, so the local extension is freed here.
void add_ext(X509* cert, X509* issuer, const char* name, const std::string& value) {
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, OBJ_sn2nid(name), value.c_str());
  if (ext == nullptr) tls_setup_failed("certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

std::string to_pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);
  // The bytes belong to the BIO, so they are copied out before it is freed.
  std::string out(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  return out;
}

}  // namespace

TestTls make_test_tls(const std::vector<std::string>& dns_names) {
  EVP_PKEY* ca_key = EVP_EC_gen("P-256");
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (ca_key == nullptr || key == nullptr) tls_setup_failed("key generation");
  X509* ca = new_cert(ca_key, "Mossvane Test CA", 1);
  X509_set_issuer_name(ca, X509_get_subject_name(ca));
  add_ext(ca, ca, "basicConstraints", "critical,CA:TRUE");
  add_ext(ca, ca, "keyUsage", "critical,keyCertSign,cRLSign");
  // Has to be on the CA before the leaf's authorityKeyIdentifier is built, which copies this
  // value.
  add_ext(ca, ca, "subjectKeyIdentifier", "hash");
  if (X509_sign(ca, ca_key, EVP_sha256()) == 0) tls_setup_failed("CA signing");

  X509* leaf = new_cert(key, dns_names.empty() ? "127.0.0.1" : dns_names[0].c_str(), 2);
  X509_set_issuer_name(leaf, X509_get_subject_name(ca));
  std::string san = "IP:127.0.0.1";
  for (const auto& n : dns_names) san += ",DNS:" + n;
  add_ext(leaf, ca, "basicConstraints", "critical,CA:FALSE");
  add_ext(leaf, ca, "keyUsage", "critical,digitalSignature");
  add_ext(leaf, ca, "extendedKeyUsage", "serverAuth");
  add_ext(leaf, ca, "subjectAltName", san);
  add_ext(leaf, ca, "authorityKeyIdentifier", "keyid");
  if (X509_sign(leaf, ca_key, EVP_sha256()) == 0) tls_setup_failed("certificate signing");
  TestTls out;
  out.ca_pem = to_pem(ca);

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr || SSL_CTX_use_certificate(ctx, leaf) != 1 || SSL_CTX_use_PrivateKey(ctx, key) != 1) {
    tls_setup_failed("TLS context");
  }
  out.ssl_ctx = ctx;
  // The context holds its own references to the leaf and its key, so it stays usable after these
  // are released.
  X509_free(leaf);
  X509_free(ca);
  EVP_PKEY_free(key);
  EVP_PKEY_free(ca_key);
  return out;
}

}  // namespace mossvane::testing
