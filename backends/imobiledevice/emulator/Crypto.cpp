/*
 * Wraps OpenSSL for the emulator: it makes RSA keys and certificates, converts them to and from
 * PEM, draws random ids and bytes, and builds the TLS server context. Results are owning pointers
 * or plain strings, so callers free nothing by hand. PEM texts pass through memory BIOs, except
 * the PKCS#1 public key, which needs OpenSSL's encoder. Failures that are checked throw through
 * Fail, but a certificate text that can't be parsed gives a null pointer.
 */
#include "backends/imobiledevice/emulator/Crypto.h"

#include <openssl/bio.h>
#include <openssl/encoder.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace emu {

namespace {

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

[[noreturn]] void Fail(const char* what) {
  throw std::runtime_error(std::string("OpenSSL: ") + what);
}

// The memory belongs to the BIO, so the text is copied out before the caller's BIO goes.
std::string Drain(BIO& bio) {
  char* data = nullptr;
  const long length = BIO_get_mem_data(&bio, &data);
  return std::string(data, static_cast<std::size_t>(length));
}

// The BIO reads the caller's memory in place, so `text` must outlive it.
BioPtr ReadingBio(std::string_view text) {
  return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

void AddExtension(X509& certificate, X509V3_CTX& context, int nid, const char* value) {
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) Fail("certificate extension");
  X509_add_ext(&certificate, extension, -1);
  // X509_add_ext stores a copy, so the original is still ours to free.
  X509_EXTENSION_free(extension);
}

// Returning 1 overrides each verification error, so the handshake goes on with a self-signed or
// unknown client certificate.
int AcceptAnyClient(int /*preverified*/, X509_STORE_CTX* /*context*/) { return 1; }

}  // namespace

KeyPtr NewRsaKey() {
  KeyPtr key(EVP_RSA_gen(2048));
  if (!key) Fail("RSA key generation");
  return key;
}

// The steps depend on each other: the subject name is filled before it may serve as issuer name,
// the key is set before its hash is taken, and the signature comes last because it covers all the
// rest.
CertificatePtr NewCertificate(const EVP_PKEY& subject, std::string_view commonName,
                              const EVP_PKEY& issuerKey, const X509* issuer, bool authority) {
  CertificatePtr certificate(X509_new());
  // Versions count from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(certificate.get(), 2);
  std::uint64_t serial = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
  // The shift clears the top bit, so the serial stays below 2^63 and fits 8 bytes as a positive
  // DER integer.
  ASN1_INTEGER_set_uint64(X509_get_serialNumber(certificate.get()), serial >> 1);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
  // Ten years of 365 days, 315,360,000 seconds from now.
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 60L * 60 * 24 * 365 * 10);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName.data()),
                             static_cast<int>(commonName.size()), -1, 0);
  X509_set_issuer_name(certificate.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509_set_pubkey(certificate.get(), const_cast<EVP_PKEY*>(&subject));
  X509V3_CTX context;
  // A self-signed certificate is its own issuer here. The subject must be given as well, since the
  // "hash" below is computed from its public key.
  X509V3_set_ctx(&context, issuer != nullptr ? const_cast<X509*>(issuer) : certificate.get(),
                 certificate.get(), nullptr, nullptr, 0);
  AddExtension(*certificate, context, NID_basic_constraints,
               authority ? "critical,CA:TRUE" : "critical,CA:FALSE");
  AddExtension(*certificate, context, NID_subject_key_identifier, "hash");
  if (!authority)
    AddExtension(*certificate, context, NID_key_usage, "critical,digitalSignature,keyEncipherment");
  // X509_sign returns the signature's size, so 0 is the failure value.
  if (X509_sign(certificate.get(), const_cast<EVP_PKEY*>(&issuerKey), EVP_sha256()) == 0)
    Fail("certificate signing");
  return certificate;
}

std::string CertificatePem(const X509& certificate) {
  const BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), const_cast<X509*>(&certificate));
  return Drain(*bio);
}

std::string PrivateKeyPem(const EVP_PKEY& key) {
  const BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey(bio.get(), const_cast<EVP_PKEY*>(&key), nullptr, nullptr, 0, nullptr,
                           nullptr);
  return Drain(*bio);
}

std::string PublicKeyPkcs1Pem(const EVP_PKEY& key) {
  // "type-specific" selects the PKCS#1 form for an RSA key, where the usual PEM writer for public
  // keys would give "BEGIN PUBLIC KEY".
  OSSL_ENCODER_CTX* encoder = OSSL_ENCODER_CTX_new_for_pkey(&key, OSSL_KEYMGMT_SELECT_PUBLIC_KEY,
                                                            "PEM", "type-specific", nullptr);
  unsigned char* data = nullptr;
  std::size_t length = 0;
  const bool encoded = encoder != nullptr && OSSL_ENCODER_to_data(encoder, &data, &length) == 1;
  // Freed before the check, so the failing path leaks nothing; a null encoder is allowed here.
  OSSL_ENCODER_CTX_free(encoder);
  if (!encoded) Fail("public key encoding");
  std::string pem(reinterpret_cast<const char*>(data), length);
  OPENSSL_free(data);
  return pem;
}

CertificatePtr CertificateFromPem(std::string_view pem) {
  const BioPtr bio = ReadingBio(pem);
  return CertificatePtr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

bool SameCertificate(const X509& left, const X509& right) { return X509_cmp(&left, &right) == 0; }

std::string NewUuid() {
  unsigned char bytes[16];
  RAND_bytes(bytes, sizeof bytes);
  // The high half of byte 6 becomes 4, the version of random UUIDs: 0xAB turns into 0x4B.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  // The top two bits of byte 8 become 10, the standard variant: 0xFF turns into 0xBF.
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  // 32 digits, 4 hyphens and the closing zero.
  char text[37];
  std::snprintf(text, sizeof text,
                "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

std::string RandomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count));
  return bytes;
}

TlsContextPtr NewServerContext(const X509& certificate, const EVP_PKEY& key) {
  TlsContextPtr context(SSL_CTX_new(TLS_server_method()));
  if (!context) Fail("TLS context");
  // Devices speak TLS 1.2 at most; the client's certificates are its own
  // business, whatever their key size or digest.
  SSL_CTX_set_max_proto_version(context.get(), TLS1_2_VERSION);
  // Level 0 lifts OpenSSL's minimums for key size and digest, which could otherwise reject a
  // certificate before the callback has its say.
  SSL_CTX_set_security_level(context.get(), 0);
  SSL_CTX_set_options(context.get(), SSL_OP_NO_TICKET);
  if (SSL_CTX_use_certificate(context.get(), const_cast<X509*>(&certificate)) != 1 ||
      SSL_CTX_use_PrivateKey(context.get(), const_cast<EVP_PKEY*>(&key)) != 1)
    Fail("TLS identity");
  // SSL_VERIFY_PEER makes the server ask for a certificate. Without
  // SSL_VERIFY_FAIL_IF_NO_PEER_CERT a client that sends none still completes the handshake, and
  // StartTls then returns a null certificate.
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, AcceptAnyClient);
  return context;
}

}  // namespace emu
