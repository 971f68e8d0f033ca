/*
 * Runs a real httplib server on a given address so that client code can be tested over HTTP or
 * HTTPS. For HTTPS the constructor generates a key, signs a certificate for the address with it
 * and writes that certificate to a temporary directory for clients to trust. start() then binds a
 * port and serves on a separate thread, which the destructor stops and joins. The origin and
 * authority carry a usable port only after start(), because the port is 0 until then.
 */
#include "fakes/http_peer.hpp"

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace quillon::testing {
namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
  void operator()(X509* cert) const { X509_free(cert); }
};

void add_extension(X509* cert, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The certificate is passed as both issuer and subject because it signs itself.
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  if (!extension) throw std::runtime_error("certificate extension");
  X509_add_ext(cert, extension, -1);
  // X509_add_ext stores a copy, so the extension made here must still be freed.
  X509_EXTENSION_free(extension);
}

// A self-signed certificate for the IP address `host`, valid for an hour.
std::unique_ptr<X509, CertDeleter> make_certificate(const std::string& host, EVP_PKEY* key) {
  std::unique_ptr<X509, CertDeleter> cert(X509_new());
  // The encoded value 2 means X.509 version 3, the version that permits extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Starting a minute in the past keeps the certificate valid even if a clock reads slightly
  // behind.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(host.c_str()), -1, -1,
                             0);
  X509_set_issuer_name(cert.get(), name);
  add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
  // Clients connecting to an IP address check it against an address entry here, not against the
  // common name.
  add_extension(cert.get(), NID_subject_alt_name, "IP:" + host);
  // Signing comes last because the signature covers all the fields and extensions set above.
  if (X509_sign(cert.get(), key, EVP_sha256()) <= 0) throw std::runtime_error("certificate signature");
  return cert;
}

}  // namespace

HttpPeer::HttpPeer(std::string host, Scheme scheme) : host_(std::move(host)), scheme_(scheme) {
  if (scheme_ == Scheme::Http) {
    server_ = std::make_unique<httplib::Server>();
  } else {
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_EC_gen("P-256"));
    if (!key) throw std::runtime_error("key generation");
    const auto cert = make_certificate(host_, key.get());
    ca_file_ = dir_ / "peer-ca.pem";
    FILE* file = std::fopen(ca_file_.c_str(), "w");
    if (!file) throw std::runtime_error("cannot write the certificate");
    PEM_write_X509(file, cert.get());
    std::fclose(file);
    // The server takes its own references to the key and certificate.
    server_ = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
  }
  server_->set_tcp_nodelay(true);
}

HttpPeer::~HttpPeer() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void HttpPeer::start() {
  // Binding before the thread starts makes the port known and lets a failure throw with no thread
  // to clean up.
  port_ = server_->bind_to_any_port(host_);
  if (port_ <= 0) throw std::runtime_error("cannot listen on " + host_);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string HttpPeer::origin() const {
  return std::string(scheme_ == Scheme::Http ? "http://" : "https://") + authority();
}

std::string HttpPeer::authority() const { return host_ + ":" + std::to_string(port_); }

}  // namespace quillon::testing
