/*
 * Makes a self-signed P-256 root certificate in memory and signs server certificates with its key,
 * through OpenSSL. The constructor creates the root and keeps its key and certificate as long as
 * the object lives; each issued certificate gets a fresh key of its own and is returned with it as
 * PEM text. Both paths start from newCertificate, then set the issuer and the extensions, and sign
 * last, because the signature covers everything set before it.
 */
#include "TestCertificateAuthority.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace ferrow::tools {

namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("certificate authority: ") + what + " failed");
}

// Frees the key when an exception leaves the owner half built; freeing null does nothing. It must
// not be copied, or the same key would be freed twice.
struct KeyPtr {
    EVP_PKEY* key = nullptr;
    ~KeyPtr() { EVP_PKEY_free(key); }
};
struct CertPtr {
    X509* cert = nullptr;
    ~CertPtr() { X509_free(cert); }
};

// The caller owns the returned key.
EVP_PKEY* newKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    check(key != nullptr, "key generation");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The two key identifier extensions are computed from the certificates given here, so the
    // issuer must be the one whose key will sign.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(extension != nullptr, "extension");
    // X509_add_ext stores a copy, so the extension is still ours to free. The -1 appends it after
    // the others.
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

X509* newCertificate(EVP_PKEY* key, const std::string& commonName) {
    X509* cert = X509_new();
    check(cert != nullptr, "certificate");
    // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // With the top bit clear, the serial number fits in 16 bytes of DER without an extra leading
    // zero byte.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert));
    BN_free(number);
    // Starting an hour in the past lets a client whose clock runs a little behind accept the
    // certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    // This points into the certificate, so the entry added next changes it in place and the name
    // is not freed here.
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    return cert;
}

std::string certificateText(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    // Copied before BIO_free, because the bytes belong to the BIO.
    std::string text(data, static_cast<size_t>(length));
    BIO_free(bio);
    return text;
}

std::string keyText(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher and no passphrase are given, so the key is written unencrypted.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<size_t>(length));
    BIO_free(bio);
    return text;
}

}  // namespace

struct TestCertificateAuthority::Keys {
    KeyPtr key;
    CertPtr cert;
};

TestCertificateAuthority::TestCertificateAuthority() : keys_(std::make_unique<Keys>()) {
    keys_->key.key = newKey();
    X509* cert = newCertificate(keys_->key.key, "Ferrow Test CA");
    // Handed over before the calls that can throw, so that the certificate is then freed along
    // with keys_.
    keys_->cert.cert = cert;
    X509_set_issuer_name(cert, X509_get_subject_name(cert));
    addExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Issued certificates take their authority key identifier from this one, and "keyid:always"
    // fails if it is absent.
    addExtension(cert, cert, NID_subject_key_identifier, "hash");
    // X509_sign returns the size of the signature, or 0 on failure.
    check(X509_sign(cert, keys_->key.key, EVP_sha256()) > 0, "signing");
    certificatePem_ = certificateText(cert);
}

TestCertificateAuthority::~TestCertificateAuthority() = default;

TestCertificateAuthority::Issued TestCertificateAuthority::issueServerCertificate(
    const std::vector<std::string>& dnsNames, const std::vector<std::string>& ipAddresses) const {
    KeyPtr key;
    key.key = newKey();
    CertPtr holder;
    holder.cert = newCertificate(key.key, dnsNames.empty() ? "localhost" : dnsNames.front());
    X509* cert = holder.cert;
    X509_set_issuer_name(cert, X509_get_subject_name(keys_->cert.cert));
    std::string names;
    for (const auto& name : dnsNames) names += (names.empty() ? "" : ",") + std::string("DNS:") + name;
    for (const auto& address : ipAddresses) names += (names.empty() ? "" : ",") + std::string("IP:") + address;
    addExtension(cert, keys_->cert.cert, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert, keys_->cert.cert, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(cert, keys_->cert.cert, NID_ext_key_usage, "serverAuth");
    if (!names.empty()) addExtension(cert, keys_->cert.cert, NID_subject_alt_name, names);
    addExtension(cert, keys_->cert.cert, NID_authority_key_identifier, "keyid:always");
    // Signed with the root's key, not with the new one.
    check(X509_sign(cert, keys_->key.key, EVP_sha256()) > 0, "signing");
    return {certificateText(cert), keyText(key.key)};
}

}  // namespace ferrow::tools
