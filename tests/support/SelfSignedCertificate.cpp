// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/SelfSignedCertificate.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace quenlar::test {

namespace {

// Turns each failed OpenSSL step into a std::runtime_error that names the step. The unique_ptr
// owners below then free whatever was already made.
void check(bool ok, const char* what)
{
    if (!ok) {
        throw std::runtime_error(std::string("making the test certificate failed: ") + what);
    }
}

} // namespace

SelfSignedCertificate::SelfSignedCertificate()
{
    check(m_dir.isValid(), "no temporary folder");

    // An EC key takes a fraction of the time an RSA key would.
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"),
                                                                  &EVP_PKEY_free);
    check(key != nullptr, "key");
    const std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
    check(cert != nullptr, "certificate");

    // Version field 2 means an X.509 v3 certificate, which the subjectAltName extension added
    // below requires.
    check(X509_set_version(cert.get(), 2) == 1, "version");
    check(ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1) == 1, "serial");
    // The certificate is valid from an hour ago until two days from now (2 * 24 * 3600 = 172800
    // seconds), so a test run sits well inside its validity.
    check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr, "start");
    check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 24 * 3600) != nullptr, "end");
    check(X509_set_pubkey(cert.get(), key.get()) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(cert.get());
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                                     0) == 1,
          "name");
    // The subject name also serves as the issuer name, which is what makes the certificate
    // self-signed.
    check(X509_set_issuer_name(cert.get(), name) == 1, "issuer");

    // Right for the address, so that only the missing trust makes a client refuse it.
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Issuer and subject are both this certificate, as the extension code expects for a
    // self-signed one.
    X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
    const std::unique_ptr<X509_EXTENSION, decltype(&X509_EXTENSION_free)> altName(
        X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1"),
        &X509_EXTENSION_free);
    check(altName != nullptr && X509_add_ext(cert.get(), altName.get(), -1) == 1, "address");
    // The certificate is signed with its own key over SHA-256, after all fields and the extension
    // are set, since the signature covers them.
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signature");

    // Both files go into m_dir, so they vanish with the object. Each BIO is closed, and its file
    // written out, when its unique_ptr is destroyed at the end of the constructor.
    const std::unique_ptr<BIO, decltype(&BIO_free)> certFile(
        BIO_new_file(certificatePath().c_str(), "w"), &BIO_free);
    check(certFile != nullptr && PEM_write_bio_X509(certFile.get(), cert.get()) == 1,
          "certificate file");
    const std::unique_ptr<BIO, decltype(&BIO_free)> keyFile(BIO_new_file(keyPath().c_str(), "w"),
                                                            &BIO_free);
    // The key is written without a cipher or passphrase, so the server can load it unattended.
    check(keyFile != nullptr && PEM_write_bio_PrivateKey(keyFile.get(), key.get(), nullptr, nullptr,
                                                         0, nullptr, nullptr) == 1,
          "key file");
}

std::string SelfSignedCertificate::certificatePath() const
{
    return m_dir.filePath(QStringLiteral("cert.pem")).toStdString();
}

std::string SelfSignedCertificate::keyPath() const
{
    return m_dir.filePath(QStringLiteral("key.pem")).toStdString();
}

} // namespace quenlar::test
