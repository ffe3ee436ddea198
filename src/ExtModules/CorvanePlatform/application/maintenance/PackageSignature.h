#pragma once

#include <QByteArray>
#include <QString>

// Detached signatures of update packages: "<package file>.sig" beside the
// package holds the 64-byte Ed25519 signature of the SHA-512 digest of the
// package file (the digest is signed so that an image of any size is checked
// in blocks, without holding it in memory). The public key is PEM text: the
// one the build compiled in (CORVANE_UPDATE_KEY), or a file.
//
// Without a key nothing verifies: every package is refused. The signature
// and the package are read only as regular files (a FIFO is refused at once,
// never waited on).
class PackageSignature
{
public:
    enum Result {
        Ok,
        NoKeyConfigured,
        KeyUnusable,
        SignatureMissing,
        SignatureNotAFile,
        SignatureBad,
        PackageUnreadable
    };
    static constexpr qint64 MaxSignatureFileSize = 4096;

    // keyPath: the host path of a PEM public key; empty: no key.
    explicit PackageSignature(const QString &keyPath = QString());

    // The key the build compiled in.
    static PackageSignature fromBuildSetting();
    static PackageSignature fromPem(const QByteArray &pem);

    bool isEnabled() const { return !m_keyPath.isEmpty() || !m_pem.isEmpty(); }
    QString keyPath() const { return m_keyPath; }

    static QString signaturePath(const QString &packagePath);
    // SHA-512 of the file read in blocks; empty on a read error or when the
    // file is no regular file.
    static QByteArray fileDigest(const QString &path);

    Result verify(const QString &packagePath) const;
    static QString describe(Result result);

private:
    QString m_keyPath;
    QByteArray m_pem;
};
