/*
 * Builds throwaway X.509 keys and certificates in memory with OpenSSL and hands them out as PEM
 * text. MakeTestPki makes two authorities and signs server pairs with them, or with their own key;
 * next to the good pair, each of the others breaks one point: the name, the dates or the signer.
 * Authorities and servers go through the same MakeCert, steered by a CertPlan. The authorities'
 * private keys stay local to MakeTestPki and are gone when it returns, so nothing more can be
 * signed later. WriteTestPki puts only the good pair and its authority on disk.
 */
#include "labserver/TestCertificates.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <memory>
#include <stdexcept>

namespace labserver {

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

KeyPtr NewKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) throw std::runtime_error("key generation failed");
    return KeyPtr(key, EVP_PKEY_free);
}

// The context lets OpenSSL work out "hash" and "keyid:always" from the subject's and the signer's
// data, so the public key must be in the certificate before the first call.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("certificate extension failed");
    X509_add_ext(cert, ext, -1);
    // X509_add_ext stores a copy, so this one is still ours to free.
    X509_EXTENSION_free(ext);
}

// Days count from now, negative ones lie in the past. Callers fill the fields by position, so
// their order matters.
struct CertPlan {
    std::string CommonName;
    std::string AltNames;  // empty for an authority
    long NotBeforeDays = -1;
    long NotAfterDays = 30;
    bool Authority = false;
};

// Signs with issuerKey; issuer null: the certificate is its own issuer.
CertPtr MakeCert(const CertPlan& plan, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey) {
    CertPtr cert(X509_new(), X509_free);
    // The field counts from zero: 2 means version 3, the one that allows extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof(serial));
    // Keeps the number below 2^127, so its DER form needs no extra leading zero byte: a first byte
    // 0xFF becomes 0x7F.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof(serial), nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), plan.NotBeforeDays * 86400L);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), plan.NotAfterDays * 86400L);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Albaro Test Lab"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(plan.CommonName.c_str()), -1, -1, 0);
    // A certificate that is its own issuer copies its own subject, so the name has to be complete
    // by now.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (issuer) AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    if (plan.Authority) {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        AddExtension(cert.get(), signer, NID_subject_alt_name, plan.AltNames.c_str());
    }
    // The signature covers everything set above, so signing comes last.
    if (!X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256())) {
        throw std::runtime_error("certificate signing failed");
    }
    return cert;
}

std::string CertPem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    // The data belongs to the BIO; it is copied before the BIO is freed.
    std::string pem(data, static_cast<size_t>(len));
    BIO_free(bio);
    return pem;
}

std::string KeyPem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher is given, so the key comes out unencrypted and loads without a passphrase.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(len));
    BIO_free(bio);
    return pem;
}

PemPair Leaf(const CertPlan& plan, X509* issuer, EVP_PKEY* issuerKey) {
    KeyPtr key = NewKey();
    CertPtr cert = MakeCert(plan, key.get(), issuer, issuerKey);
    return {CertPem(cert.get()), KeyPem(key.get())};
}

void WriteText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

TestPki MakeTestPki() {
    const std::string ours = "DNS:localhost,IP:127.0.0.1";
    KeyPtr caKey = NewKey();
    CertPtr ca = MakeCert({"Albaro Test Authority", {}, -1, 365, true}, caKey.get(), nullptr, nullptr);
    KeyPtr otherKey = NewKey();
    CertPtr other = MakeCert({"Unknown Test Authority", {}, -1, 365, true}, otherKey.get(), nullptr, nullptr);

    TestPki pki;
    pki.CaCert = CertPem(ca.get());
    pki.Server = Leaf({"localhost", ours, -1, 30, false}, ca.get(), caKey.get());
    pki.WrongHost = Leaf({"wrong.invalid", "DNS:wrong.invalid", -1, 30, false}, ca.get(), caKey.get());
    // From 30 days ago to one day ago: the window closed 86400 seconds before now.
    pki.Expired = Leaf({"localhost", ours, -30, -1, false}, ca.get(), caKey.get());
    pki.SelfSigned = Leaf({"localhost", ours, -1, 30, false}, nullptr, nullptr);
    pki.UnknownCa = Leaf({"localhost", ours, -1, 30, false}, other.get(), otherKey.get());
    return pki;
}

std::filesystem::path WriteTestPki(const TestPki& pki, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    WriteText(folder / "ca.pem", pki.CaCert);
    WriteText(folder / "server.pem", pki.Server.Cert);
    WriteText(folder / "server.key", pki.Server.Key);
    // Replaces the file's mode: read and write for the owner, nothing for others.
    std::filesystem::permissions(folder / "server.key", std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::owner_write);
    return folder / "ca.pem";
}

}  // namespace labserver
