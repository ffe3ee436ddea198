#pragma once

// An Ed25519 key pair made for one test, and the detached signatures that
// update packages carry (see PackageSignature).

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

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
    // A key pair from the PEM text of its private half.
    explicit SigningKey(const QByteArray &privatePem)
    {
        BIO *bio = BIO_new_mem_buf(privatePem.constData(), privatePem.size());
        m_key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
    }
    ~SigningKey() { EVP_PKEY_free(m_key); }

    // The build's development key: the private half of the update key that
    // the program under test has compiled in (cmake/CorvaneUpdateKey.cmake).
    static const SigningKey &development();
    bool isValid() const { return m_key != nullptr; }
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

    // The ".sig" file beside a package, for its content.
    QByteArray sign(const QByteArray &content) const
    {
        return signDigest(QCryptographicHash::hash(content, QCryptographicHash::Sha512));
    }
    // Writes "<path>.sig" for the file's content; false when it cannot.
    bool signFile(const QString &path) const
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        QFile signature(path + QStringLiteral(".sig"));
        const QByteArray bytes = sign(file.readAll());
        return signature.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               signature.write(bytes) == bytes.size();
    }

private:
    EVP_PKEY *m_key = nullptr;
};
