#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

// Certificates for the fake service nodes, made with OpenSSL when first asked for: a test
// certificate authority that clients are told to trust, a server certificate it signed for
// 127.0.0.1 and localhost, and for the failure cases a server certificate for another name
// (signed by the trusted authority) and one signed by an authority that no client trusts.

namespace fakeservice {

// Which certificate a node shows.
enum class ServerIdentity {
  Trusted,      // SAN IP:127.0.0.1, DNS:localhost, signed by the test authority
  WrongName,    // SAN DNS:wrong-name.invalid only, signed by the test authority
  UntrustedCa,  // SAN IP:127.0.0.1, DNS:localhost, signed by an authority nobody trusts
};

struct KeyAndCertificate {
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
};

class TestPki {
 public:
  // Made once per process, on first use.
  static const TestPki& shared();

  KeyAndCertificate server(ServerIdentity identity) const;
  // The trusted authority's certificate as PEM text.
  const std::string& trustedCaPem() const { return trustedCaPem_; }
  // Writes that PEM to `path`; false when it cannot.
  bool writeTrustedCaFile(const std::string& path) const;

  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;

 private:
  TestPki();

  KeyAndCertificate trustedCa_;
  KeyAndCertificate untrustedCa_;
  KeyAndCertificate trustedServer_;
  KeyAndCertificate wrongNameServer_;
  KeyAndCertificate untrustedServer_;
  std::string trustedCaPem_;
};

}  // namespace fakeservice
