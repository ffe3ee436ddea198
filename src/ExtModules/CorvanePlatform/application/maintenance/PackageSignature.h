#pragma once

#include <QByteArray>
#include <QString>

// Detached signatures of update packages: "<package file>.sig" beside the
// package holds the 64-byte Ed25519 signature of the SHA-512 digest of the
// package file (the digest is signed so that an image of any size is checked
// in blocks, without holding it in memory). The public key is a PEM file.
class PackageSignature
{
public:
    enum Result { Ok, NoKeyConfigured, KeyUnusable, SignatureMissing, SignatureBad };

    // keyPath: the host path of the public key; empty: no check.
    explicit PackageSignature(const QString &keyPath = QString());

    // The key named by the build setting (resolved under the device root).
    static PackageSignature fromBuildSetting();

    bool isEnabled() const { return !m_keyPath.isEmpty(); }
    QString keyPath() const { return m_keyPath; }

    static QString signaturePath(const QString &packagePath);
    // SHA-512 of the file read in blocks; empty on a read error.
    static QByteArray fileDigest(const QString &path);

    Result verify(const QString &packagePath) const;
    static QString describe(Result result);

private:
    QString m_keyPath;
};
