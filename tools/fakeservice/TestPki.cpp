/*
 * Builds a small certificate tree in memory: two self-signed authorities and three server
 * certificates signed by them. All go through makeCertificate(), which picks the extensions by
 * role, and the authorities must be made first because each server certificate takes its issuer's
 * name and signing key from one. After construction nothing changes the object, and server() hands
 * out pointers that it keeps.
 */
#include "tools/fakeservice/TestPki.h"

#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <fstream>

namespace fakeservice {

namespace {

EVP_PKEY* makeKey() { return EVP_EC_gen("P-256"); }

// The context carries both certificates because some values are computed from them: "hash" digests
// the subject's public key and "keyid" copies the issuer's subject key identifier. X509_add_ext
// stores a copy, so the extension is freed here.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension) {
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
  }
}

// A certificate for `key` named `commonName`, signed by `issuer` (itself when null).
X509* makeCertificate(EVP_PKEY* key, const char* commonName, const KeyAndCertificate* issuer, bool authority,
                      const char* subjectAltName, long serial) {
  X509* certificate = X509_new();
  // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
  // Valid from an hour ago, so a slightly slow clock still accepts it, until 30 days from now.
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 30L * 24 * 3600);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Fake service nodes"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509* issuerCertificate = issuer ? issuer->certificate : certificate;
  // Has to follow the subject entries, as a self-signed certificate copies its own finished
  // subject.
  X509_set_issuer_name(certificate, X509_get_subject_name(issuerCertificate));
  if (authority) {
    addExtension(certificate, issuerCertificate, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate, issuerCertificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(certificate, issuerCertificate, NID_subject_key_identifier, "hash");
  } else {
    addExtension(certificate, issuerCertificate, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate, issuerCertificate, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(certificate, issuerCertificate, NID_ext_key_usage, "serverAuth");
    addExtension(certificate, issuerCertificate, NID_subject_alt_name, subjectAltName);
    addExtension(certificate, issuerCertificate, NID_authority_key_identifier, "keyid");
  }
  // Signing comes last because the signature covers the fields and extensions set above.
  X509_sign(certificate, issuer ? issuer->key : key, EVP_sha256());
  return certificate;
}

KeyAndCertificate makeAuthority(const char* name, long serial) {
  KeyAndCertificate made;
  made.key = makeKey();
  made.certificate = makeCertificate(made.key, name, nullptr, true, nullptr, serial);
  return made;
}

KeyAndCertificate makeServer(const KeyAndCertificate& issuer, const char* subjectAltName, long serial) {
  KeyAndCertificate made;
  made.key = makeKey();
  made.certificate = makeCertificate(made.key, "localhost", &issuer, false, subjectAltName, serial);
  return made;
}

}  // namespace

const TestPki& TestPki::shared() {
  // Never deleted, so the pointers handed out stay usable until the process ends.
  static const TestPki* pki = new TestPki();
  return *pki;
}

TestPki::TestPki() {
  trustedCa_ = makeAuthority("Fake service test authority", 1);
  untrustedCa_ = makeAuthority("Fake service stranger authority", 2);
  trustedServer_ = makeServer(trustedCa_, "IP:127.0.0.1,DNS:localhost", 3);
  wrongNameServer_ = makeServer(trustedCa_, "DNS:wrong-name.invalid", 4);
  untrustedServer_ = makeServer(untrustedCa_, "IP:127.0.0.1,DNS:localhost", 5);
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, trustedCa_.certificate);
  char* data = nullptr;
  // `data` points into the BIO's own buffer, so the text is copied before BIO_free.
  long length = BIO_get_mem_data(bio, &data);
  trustedCaPem_.assign(data, static_cast<size_t>(length));
  BIO_free(bio);
}

// Copies the two pointers without taking references, so callers must not free them.
KeyAndCertificate TestPki::server(ServerIdentity identity) const {
  switch (identity) {
    case ServerIdentity::WrongName:
      return wrongNameServer_;
    case ServerIdentity::UntrustedCa:
      return untrustedServer_;
    case ServerIdentity::Trusted:
    default:
      return trustedServer_;
  }
}

bool TestPki::writeTrustedCaFile(const std::string& path) const {
  // Writing beside the target and then renaming keeps a reader from seeing a half-written file at
  // `path`. The inner block closes the stream, which flushes it, before the rename.
  std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << trustedCaPem_;
    if (!out) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace fakeservice
