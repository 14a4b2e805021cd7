// The OpenSSL side of pairing: keys, certificates and their PEM texts.
#pragma once

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <string_view>

namespace emu {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct TlsContextFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertificatePtr = std::unique_ptr<X509, CertificateFree>;
using TlsContextPtr = std::unique_ptr<SSL_CTX, TlsContextFree>;

// A 2048-bit RSA key: what libimobiledevice makes, and the least a TLS
// library at security level 2 accepts.
KeyPtr NewRsaKey();

// A certificate for `subject`'s public key, signed with SHA-256 by `issuerKey`
// under `issuer`'s name, or self-signed when `issuer` is null.
CertificatePtr NewCertificate(const EVP_PKEY& subject, std::string_view commonName,
                              const EVP_PKEY& issuerKey, const X509* issuer, bool authority);

std::string CertificatePem(const X509& certificate);
std::string PrivateKeyPem(const EVP_PKEY& key);
// "-----BEGIN RSA PUBLIC KEY-----": how a device reports DevicePublicKey.
std::string PublicKeyPkcs1Pem(const EVP_PKEY& key);
CertificatePtr CertificateFromPem(std::string_view pem);
bool SameCertificate(const X509& left, const X509& right);

// An upper-case random UUID, as HostID, SystemBUID and SessionID are written.
std::string NewUuid();
std::string RandomBytes(std::size_t count);

// A TLS server context presenting `certificate` with `key`. It asks for the
// client's certificate and accepts any: the caller judges it.
TlsContextPtr NewServerContext(const X509& certificate, const EVP_PKEY& key);

}  // namespace emu
