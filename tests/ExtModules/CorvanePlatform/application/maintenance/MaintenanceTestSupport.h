#pragma once

// The board as the maintenance managers see it, under a temporary device
// root: stand-ins for the programs they run (each records its arguments in
// calls.log and exits with a scripted code), the boot-loader environment as
// files, fake flash partitions, a data model with fixed part versions, and
// helpers that make tar archives (good and malicious), CRC files and
// Ed25519 signatures.

#include "DataModelBase.h"
#include "FrameSettingsStore.h"
#include "GlobalInstances.h"
#include "SystemHelpers.h"
#include "SystemInfo.h"
#include "SigningKey.h"
#include "TestDeviceRoot.h"

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace MaintenanceTest {

using ::SigningKey;

class MemoryStore : public IFrameSettingsStore
{
public:
    QString getDefaultValue(const QString &category, const QString &feature) override
    {
        return values.value(category + QLatin1Char('/') + feature);
    }
    bool setDefaultValue(const QString &category, const QString &feature,
                         const QString &value) override
    {
        values.insert(category + QLatin1Char('/') + feature, value);
        return true;
    }
    QString getPassword(const QString &) override { return QString(); }
    bool setPassword(const QString &, const QString &) override { return false; }

    QMap<QString, QString> values;
};

// Versions of the installed parts by code; everything else reads from the
// stand-ins under the device root.
class FixedVersionInfo : public SystemInfo
{
public:
    QString getVersionByType(int code, int) override
    {
        return versions.value(code, QStringLiteral("0.00"));
    }
    QMap<int, QString> versions;
};

// One member of a test archive.
struct ArchiveEntry
{
    ArchiveEntry() = default;
    ArchiveEntry(const QString &n, const QByteArray &d = QByteArray(), unsigned t = AE_IFREG,
                 const QString &l = QString(), bool h = false)
        : name(n)
        , data(d)
        , type(t)
        , link(l)
        , hardlink(h)
    { }

    QString name;
    QByteArray data;
    unsigned type = AE_IFREG; // AE_IFLNK, AE_IFIFO, AE_IFCHR, AE_IFBLK, AE_IFDIR
    QString link;             // symbolic link target
    bool hardlink = false;    // a hard link to `link`
};

inline bool makeArchive(const QString &path, const QList<ArchiveEntry> &entries)
{
    struct archive *a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    if (archive_write_open_filename(a, QFile::encodeName(path).constData()) != ARCHIVE_OK) {
        archive_write_free(a);
        return false;
    }
    bool ok = true;
    for (const ArchiveEntry &e : entries) {
        struct archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.toUtf8().constData());
        if (e.hardlink) {
            archive_entry_set_hardlink(entry, e.link.toUtf8().constData());
            archive_entry_set_size(entry, 0);
        } else {
            archive_entry_set_filetype(entry, e.type);
            archive_entry_set_perm(entry, e.type == AE_IFREG ? 0755 : 0644);
            archive_entry_set_uid(entry, 0);
            if (e.type == AE_IFLNK)
                archive_entry_set_symlink(entry, e.link.toUtf8().constData());
            archive_entry_set_size(entry, e.type == AE_IFREG ? e.data.size() : 0);
        }
        ok = ok && archive_write_header(a, entry) == ARCHIVE_OK;
        if (ok && e.type == AE_IFREG && !e.hardlink && !e.data.isEmpty())
            ok = archive_write_data(a, e.data.constData(), size_t(e.data.size())) == e.data.size();
        archive_entry_free(entry);
    }
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

// (name, content) of the regular members of an archive; false when it does not read.
inline bool readArchive(const QString &path, QList<QPair<QString, QByteArray>> *members)
{
    struct archive *a = archive_read_new();
    archive_read_support_format_tar(a);
    bool ok =
            archive_read_open_filename(a, QFile::encodeName(path).constData(), 10240) == ARCHIVE_OK;
    struct archive_entry *entry = nullptr;
    int r = ARCHIVE_OK;
    while (ok && (r = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
        QByteArray data;
        char buffer[8192];
        la_ssize_t n = 0;
        while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0)
            data.append(buffer, int(n));
        members->append(qMakePair(QString::fromUtf8(archive_entry_pathname(entry)), data));
    }
    ok = ok && r == ARCHIVE_EOF;
    archive_read_free(a);
    return ok;
}

inline QByteArray crcText(const QByteArray &data)
{
    return QByteArray::number(crc32Update(data.constData(), data.size(), 0), 16);
}

// The device root with stand-ins, boot-loader variables, flash partitions and
// a registered data model.
class Board
{
public:
    Board()
    {
        writeStandIn(QStringLiteral("/usr/sbin/flashcp"), "[ $code -eq 0 ] && cp \"$2\" \"$3\"\n");
        for (const char *name : {"mount", "umount", "reboot"})
            writeStandIn(QStringLiteral("/bin/") + QLatin1String(name));
        m_root.writeScript(
                QStringLiteral("/usr/sbin/fw_printenv"),
                "#!/bin/sh\nR='" + m_root.root().toLocal8Bit() +
                        "'\nf=\"$R/bootenv/$1\"\n"
                        "[ -f \"$f\" ] && printf '%s=%s\\n' \"$1\" \"$(cat \"$f\")\"\nexit 0\n");
        writeStandIn(QStringLiteral("/usr/sbin/fw_setenv"),
                     "[ -f \"$R/fail/fw_setenv_$1\" ] && exit 1\n"
                     "if [ $# -ge 2 ]; then printf '%s' \"$2\" > \"$R/bootenv/$1\"; "
                     "else rm -f \"$R/bootenv/$1\"; fi\n");
        m_root.writeScript(QStringLiteral("/bin/df"),
                           "#!/bin/sh\nR='" + m_root.root().toLocal8Bit() +
                                   "'\nu=50\n[ -f \"$R/df_usage\" ] && u=$(cat \"$R/df_usage\")\n"
                                   "printf 'Filesystem 1K-blocks Used Available Use%% Mounted on\\n"
                                   "/dev/mtdblock5 1000 500 500 %s%% /fonts\\n' \"$u\"\n");
        m_root.mkdir(QStringLiteral("/bootenv"));
        m_root.mkdir(QStringLiteral("/fail"));
        for (int i = 0; i <= 5; ++i)
            m_root.writeFile(QStringLiteral("/dev/mtd%1").arg(i), QByteArray());
        m_root.writeFile(QStringLiteral("/dev/mtdblock5"), QByteArray());
        m_root.mkdir(QStringLiteral("/usr/local/qtopia/lib/fonts/languages"));
        m_root.mkdir(QStringLiteral("/appdata/config"));
        m_root.mkdir(QStringLiteral("/appdata/logfiles"));
        m_root.mkdir(QStringLiteral("/tmp"));
        m_root.mkdir(QStringLiteral("/USB/tqa45/updates"));

        info = new FixedVersionInfo;
        info->versions = {{4, QStringLiteral("1.0.0")}, {5, QStringLiteral("2.6.0")},
                          {6, QStringLiteral("1.2.0")}, {7, QStringLiteral("3.19.0")},
                          {8, QStringLiteral("1.0.0")}, {9, QStringLiteral("1.0.0")}};
        model.reset(new DataModelBase(&store));
        model->setSystemInfo(info);
        model->setUSBState(USB_Mounted);
        store.values.insert(QStringLiteral("General/Language"), QStringLiteral("English"));
        setCoreDataModel(model.get());
    }
    ~Board() { setCoreDataModel(nullptr); }

    Board(const Board &) = delete;
    Board &operator=(const Board &) = delete;

    const TestDeviceRoot &root() const { return m_root; }

    // A stand-in that records its call, runs the body with $code set to the
    // scripted exit code (0 unless fail/<name> says otherwise) and exits with it.
    void writeStandIn(const QString &boardPath, const QByteArray &body = QByteArray()) const
    {
        m_root.writeScript(
                boardPath,
                "#!/bin/sh\nR='" + m_root.root().toLocal8Bit() +
                        "'\nname=$(basename \"$0\")\nline=\"$name\"\n"
                        "for a in \"$@\"; do line=\"$line [$a]\"; done\n"
                        "echo \"$line\" >> \"$R/calls.log\"\n"
                        "code=0\n[ -f \"$R/fail/$name\" ] && code=$(cat \"$R/fail/$name\")\n" +
                        body + "exit $code\n");
    }
    QString path(const QString &boardPath) const { return m_root.path(boardPath); }
    QString updates() const { return path(QStringLiteral("/USB/tqa45/updates")); }

    // The program calls so far, paths as the board names them.
    QStringList calls() const
    {
        QString text = QString::fromLocal8Bit(m_root.readFile(QStringLiteral("/calls.log")));
        text.replace(m_root.root(), QString());
        return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    void clearCalls() const { QFile::remove(path(QStringLiteral("/calls.log"))); }
    void failProgram(const QString &name, int code = 1) const
    {
        m_root.writeFile(QStringLiteral("/fail/") + name, QByteArray::number(code));
    }
    void healProgram(const QString &name) const
    {
        QFile::remove(path(QStringLiteral("/fail/") + name));
    }
    void setBootEnv(const QString &name, const QByteArray &value) const
    {
        m_root.writeFile(QStringLiteral("/bootenv/") + name, value);
    }
    QByteArray bootEnv(const QString &name) const
    {
        return m_root.readFile(QStringLiteral("/bootenv/") + name);
    }
    void setFontsUsage(int percent) const
    {
        m_root.writeFile(QStringLiteral("/df_usage"), QByteArray::number(percent));
    }
    // An image and its CRC file in the stick's updates directory.
    void putImage(const QString &name, const QByteArray &data) const
    {
        putFile(name, data);
        putFile(name.left(name.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".crc"),
                crcText(data));
    }
    // A file in the stick's updates directory; a package (".img", ".tar")
    // comes signed with the build's development key, as a package for the
    // device does.
    void putFile(const QString &name, const QByteArray &data) const
    {
        QFile file(updates() + QLatin1Char('/') + name);
        file.open(QIODevice::WriteOnly);
        file.write(data);
        file.close();
        if (name.endsWith(QLatin1String(".img")) || name.endsWith(QLatin1String(".tar")))
            SigningKey::development().signFile(file.fileName());
    }

    MemoryStore store;
    FixedVersionInfo *info = nullptr; // owned by the model
    std::unique_ptr<DataModelBase> model;

private:
    TestDeviceRoot m_root;
};

} // namespace MaintenanceTest

Q_DECLARE_METATYPE(MaintenanceTest::ArchiveEntry)
