#pragma once
// A self-signed certificate and its private key, made at start for the
// sandbox's HTTPS port: clients that are given the certificate can verify the
// server for 127.0.0.1 and localhost. Pure functions, thread-safe; failures
// are values.

#include <string>

namespace zantiro::sandbox {

struct TlsIdentity {
  std::string certificate_pem;
  std::string private_key_pem;
};

// A fresh P-256 key and a certificate for it: subject and issuer CN
// 127.0.0.1, subjectAltName IP:127.0.0.1 and DNS:localhost, valid from an hour
// ago for 30 days. False with `error` set when OpenSSL refuses a step.
bool make_tls_identity(TlsIdentity& identity, std::string& error);

}  // namespace zantiro::sandbox
