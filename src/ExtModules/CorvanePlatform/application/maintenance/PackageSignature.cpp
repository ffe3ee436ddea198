#include "PackageSignature.h"

#include "DevicePath.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#ifndef CORVANE_UPDATE_PUBLIC_KEY
#define CORVANE_UPDATE_PUBLIC_KEY ""
#endif

namespace {

constexpr int kSignatureSize = 64;
constexpr qint64 kBlockSize = 64 * 1024;

struct PkeyDeleter
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct MdCtxDeleter
{
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
struct BioDeleter
{
    void operator()(BIO *bio) const { BIO_free(bio); }
};

} // namespace

PackageSignature::PackageSignature(const QString &keyPath)
    : m_keyPath(keyPath)
{ }

PackageSignature PackageSignature::fromBuildSetting()
{
    const QString board = QString::fromUtf8(CORVANE_UPDATE_PUBLIC_KEY);
    return PackageSignature(board.isEmpty() ? QString() : DevicePath::devicePath(board));
}

QString PackageSignature::signaturePath(const QString &packagePath)
{
    return packagePath + QStringLiteral(".sig");
}

QByteArray PackageSignature::fileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha512(), nullptr) != 1)
        return QByteArray();
    QByteArray block(int(kBlockSize), Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(block.data(), kBlockSize);
        if (n < 0)
            return QByteArray();
        if (n == 0)
            break;
        if (EVP_DigestUpdate(ctx.get(), block.constData(), size_t(n)) != 1)
            return QByteArray();
    }
    QByteArray digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(digest.data()), &length) !=
        1)
        return QByteArray();
    digest.truncate(int(length));
    return digest;
}

PackageSignature::Result PackageSignature::verify(const QString &packagePath) const
{
    if (!isEnabled())
        return NoKeyConfigured;

    QFile keyFile(m_keyPath);
    if (!keyFile.open(QIODevice::ReadOnly) || keyFile.size() > 16 * 1024)
        return KeyUnusable;
    const QByteArray pem = keyFile.readAll();
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.constData(), pem.size()));
    std::unique_ptr<EVP_PKEY, PkeyDeleter> key(
            bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        return KeyUnusable;

    QFile sigFile(signaturePath(packagePath));
    if (!sigFile.exists())
        return SignatureMissing;
    if (!sigFile.open(QIODevice::ReadOnly) || sigFile.size() != kSignatureSize)
        return SignatureBad;
    const QByteArray signature = sigFile.readAll();
    if (signature.size() != kSignatureSize)
        return SignatureBad;

    const QByteArray digest = fileDigest(packagePath);
    if (digest.isEmpty())
        return SignatureBad;
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return KeyUnusable;
    const int ok = EVP_DigestVerify(
            ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
            size_t(signature.size()), reinterpret_cast<const unsigned char *>(digest.constData()),
            size_t(digest.size()));
    return ok == 1 ? Ok : SignatureBad;
}

QString PackageSignature::describe(Result result)
{
    switch (result) {
    case Ok:
        return QStringLiteral("signature valid");
    case NoKeyConfigured:
        return QStringLiteral("no public key configured");
    case KeyUnusable:
        return QStringLiteral("public key missing or not an Ed25519 key");
    case SignatureMissing:
        return QStringLiteral("signature file missing");
    case SignatureBad:
        return QStringLiteral("signature invalid");
    }
    return QString();
}
