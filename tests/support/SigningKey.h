#pragma once

// An Ed25519 key pair made for one test, and the detached signatures that
// update packages carry (see PackageSignature).

#include <QByteArray>

#include <openssl/evp.h>
#include <openssl/pem.h>

// An Ed25519 key pair made for one test.
class SigningKey
{
public:
    SigningKey()
    {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &m_key);
        EVP_PKEY_CTX_free(ctx);
    }
    ~SigningKey() { EVP_PKEY_free(m_key); }
    SigningKey(const SigningKey &) = delete;
    SigningKey &operator=(const SigningKey &) = delete;

    QByteArray publicPem() const
    {
        BIO *bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, m_key);
        char *data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        QByteArray pem(data, int(size));
        BIO_free(bio);
        return pem;
    }
    // The signature of a file's SHA-512 digest, as the ".sig" file holds it.
    QByteArray signDigest(const QByteArray &digest) const
    {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, m_key);
        QByteArray signature(64, '\0');
        size_t length = 64;
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(signature.data()), &length,
                       reinterpret_cast<const unsigned char *>(digest.constData()),
                       size_t(digest.size()));
        EVP_MD_CTX_free(ctx);
        signature.truncate(int(length));
        return signature;
    }

private:
    EVP_PKEY *m_key = nullptr;
};
