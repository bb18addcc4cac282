/*
 * Builds a throwaway self-signed TLS identity with OpenSSL: a P-256 key and an X.509 v3
 * certificate whose issuer is its own subject, signed with its own key, both written out as PEM
 * text. Every OpenSSL object sits in a unique_ptr whose Deleter calls the matching free function,
 * so any early return releases what was made so far. Every failing step goes through fail, which
 * turns OpenSSL's error queue into the message.
 */
#include "tls_identity.h"

#include <memory>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace zantiro::sandbox {

namespace {

template <auto Free>
struct Deleter {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;
using BigPtr = std::unique_ptr<BIGNUM, Deleter<BN_free>>;

// Sets `error` to the step's name, plus the first queued OpenSSL error's text when there is one.
// It then empties the queue so a later failure does not report these errors, and returns false so
// callers can write `return fail(...)`.
bool fail(std::string& error, const char* step) {
  error = step;
  if (const unsigned long code = ERR_get_error(); code != 0) {
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    error += ": ";
    error += text;
  }
  ERR_clear_error();
  return false;
}

bool add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is passed as both issuer and subject, so "hash" and "keyid:always" are worked
  // out from its own public key and its own subject key identifier.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  const ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

bool to_pem(BIO* bio, std::string& out) {
  char* data = nullptr;
  // The pointer still belongs to the memory BIO, so the bytes are copied before the BIO is freed;
  // an empty BIO counts as a failure.
  const long size = BIO_get_mem_data(bio, &data);
  if (size <= 0 || data == nullptr) return false;
  out.assign(data, static_cast<std::size_t>(size));
  return true;
}

}  // namespace

bool make_tls_identity(TlsIdentity& identity, std::string& error) {
  const KeyPtr key(EVP_EC_gen("P-256"));
  if (!key) return fail(error, "cannot make a key");
  const CertPtr cert(X509_new());
  if (!cert) return fail(error, "cannot make a certificate");
  // A random serial: a client that saw an earlier run's certificate must not
  // take this one for it.
  const BigPtr serial(BN_new());
  if (!serial || BN_rand(serial.get(), 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
      BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) == nullptr)
    return fail(error, "cannot set the serial number");
  X509_NAME* name = X509_get_subject_name(cert.get());
  const auto* cn = reinterpret_cast<const unsigned char*>("127.0.0.1");
  // Version value 2 means X.509 v3, which the extensions need. Starting validity an hour back lets
  // a client whose clock runs slightly behind still accept it. Copying the subject name as issuer
  // makes the certificate self-issued.
  if (X509_set_version(cert.get(), 2) != 1 ||
      X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60L * 60) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 60 * 60) == nullptr ||
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, cn, -1, -1, 0) != 1 ||
      X509_set_issuer_name(cert.get(), name) != 1 || X509_set_pubkey(cert.get(), key.get()) != 1)
    return fail(error, "cannot fill in the certificate");
  // The certificate is its own trust anchor, so it is marked as a CA the way
  // "openssl req -x509" marks one.
  if (!add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !add_extension(cert.get(), NID_subject_key_identifier, "hash") ||
      !add_extension(cert.get(), NID_authority_key_identifier, "keyid:always") ||
      !add_extension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"))
    return fail(error, "cannot add the certificate's extensions");
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
    return fail(error, "cannot sign the certificate");

  const BioPtr cert_bio(BIO_new(BIO_s_mem()));
  const BioPtr key_bio(BIO_new(BIO_s_mem()));
  // The private key is written without a cipher. If the key step fails after the certificate's PEM
  // was copied, identity.certificate_pem already holds the new text.
  if (!cert_bio || !key_bio || PEM_write_bio_X509(cert_bio.get(), cert.get()) != 1 ||
      PEM_write_bio_PrivateKey(key_bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) !=
          1 ||
      !to_pem(cert_bio.get(), identity.certificate_pem) ||
      !to_pem(key_bio.get(), identity.private_key_pem))
    return fail(error, "cannot write the certificate and key as PEM");
  return true;
}

}  // namespace zantiro::sandbox
