/*
 * Checks an update package against a detached Ed25519 signature in a file beside it. The signature
 * covers the SHA-512 digest of the package rather than its bytes, so the package can be read in
 * blocks. verify goes from key to signature file to package, which means that a key or signature
 * problem is reported without hashing the package.
 */
#include "PackageSignature.h"

#include "OutsideXml.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

// The PEM text of the build's update key (cmake/CorvaneUpdateKey.cmake).
extern const char *const corvaneUpdateKeyPem;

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
    return fromPem(QByteArray(corvaneUpdateKeyPem));
}

// The text is kept unparsed; a key that cannot be used shows up only in verify, as KeyUnusable.
PackageSignature PackageSignature::fromPem(const QByteArray &pem)
{
    PackageSignature signature;
    signature.m_pem = pem;
    return signature;
}

QString PackageSignature::signaturePath(const QString &packagePath)
{
    return packagePath + QStringLiteral(".sig");
}

// An empty result always means failure: even an empty file has a digest of 64 bytes.
QByteArray PackageSignature::fileDigest(const QString &path)
{
    // Non-blocking, and only a regular file: a FIFO never holds the update.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    struct stat info;
    QFile file;
    // The type is taken from the open descriptor, so it belongs to the very file that is read.
    // Once open succeeds, AutoCloseHandle lets file close the descriptor on each return.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QByteArray();
    }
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

    QByteArray pem = m_pem;
    if (pem.isEmpty() && !readOutsideFile(m_keyPath, 16 * 1024, &pem, nullptr))
        return KeyUnusable;
    // The BIO reads from pem's memory without copying it, so pem must outlive it; the order of
    // declaration sees to that.
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.constData(), pem.size()));
    std::unique_ptr<EVP_PKEY, PkeyDeleter> key(
            bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        return KeyUnusable;

    const QString sigPath = signaturePath(packagePath);
    struct stat info;
    // lstat looks at the entry itself, so a dangling link counts as present and ends as
    // SignatureBad, not SignatureMissing. A directory or FIFO that cannot be read gives
    // SignatureNotAFile.
    if (::lstat(QFile::encodeName(sigPath).constData(), &info) != 0)
        return SignatureMissing;
    QByteArray signature;
    QString reason;
    if (!readOutsideFile(sigPath, MaxSignatureFileSize, &signature, &reason))
        return S_ISREG(info.st_mode) || S_ISLNK(info.st_mode) ? SignatureBad : SignatureNotAFile;
    // The file holds the raw 64 bytes: a trailing line break makes 65 and is refused.
    if (signature.size() != kSignatureSize)
        return SignatureBad;

    const QByteArray digest = fileDigest(packagePath);
    if (digest.isEmpty())
        return PackageUnreadable;
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    // The digest type stays null because Ed25519 does its own hashing. A signer must therefore
    // sign the 64 raw digest bytes as an ordinary message.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return KeyUnusable;
    const int ok = EVP_DigestVerify(
            ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
            size_t(signature.size()), reinterpret_cast<const unsigned char *>(digest.constData()),
            size_t(digest.size()));
    // EVP_DigestVerify can also return a negative value on errors, so only exactly 1 counts as
    // valid.
    return ok == 1 ? Ok : SignatureBad;
}

QString PackageSignature::describe(Result result)
{
    switch (result) {
    case Ok:
        return QStringLiteral("signature valid");
    case NoKeyConfigured:
        return QStringLiteral("no update key configured");
    case KeyUnusable:
        return QStringLiteral("public key missing or not an Ed25519 key");
    case SignatureMissing:
        return QStringLiteral("signature file missing");
    case SignatureNotAFile:
        return QStringLiteral("signature is no regular file");
    case SignatureBad:
        return QStringLiteral("signature invalid");
    case PackageUnreadable:
        return QStringLiteral("package is no readable regular file");
    }
    return QString();
}
