/*
 * Builds small tar archives on disk, hands them to TarArchive and compares the returned result
 * with what really lies in the target directory. Bad input must leave the target untouched,
 * whether it is a dangerous member, a damaged archive, too little room or a check that says no.
 * Good input must give plain files with the listed names. The tests share one temporary directory
 * and one pattern list; init() resets the target and the archive before a test runs, so a test can
 * state the full expected listing. The last test covers the opposite direction, packing files with
 * TarArchive::write().
 */
#include "LogCapture.h"
#include "MaintenanceTestSupport.h"
#include "TarArchive.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using MaintenanceTest::ArchiveEntry;
using MaintenanceTest::makeArchive;

class TstTarArchive : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so files put directly into it (outside.img, one.trc)
    // survive from one test to the next; init() resets just the target and a.tar. It is also the
    // parent of the target, which is where a member named ../x.img would land.
    QTemporaryDir m_dir;
    QString archive() const { return m_dir.path() + QStringLiteral("/a.tar"); }
    QString target() const { return m_dir.path() + QStringLiteral("/target"); }
    QStringList targetEntries() const
    {
        // Hidden is needed to see the .unpack-*.part files, System to see FIFOs and dangling
        // links; without them an empty list would prove less. The default sort is by name, so
        // expected lists are alphabetical and not in archive order.
        return QDir(target()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                        QDir::NoDotAndDotDot);
    }
    const QStringList patterns {QStringLiteral("*.img"), QStringLiteral("*.crc")};

private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // files of the row before.
    void init()
    {
        QDir(target()).removeRecursively();
        QDir().mkpath(target());
        QFile::remove(archive());
    }

    // The bad names end in .img like the good one, so a refusal cannot be put down to an unlisted
    // ending; it has to come from the path or the member type.
    void refusesWholeArchiveForDangerousMember_data()
    {
        QTest::addColumn<ArchiveEntry>("bad");
        QTest::newRow("absolute") << ArchiveEntry {QStringLiteral("/etc/x.img"), "x"};
        QTest::newRow("dot-dot") << ArchiveEntry {QStringLiteral("../x.img"), "x"};
        // Goes down one level and up two, so it ends beside the target: a/../../x.img is ../x.img.
        // A check that looks just at the start of the name would miss it.
        QTest::newRow("inner dot-dot") << ArchiveEntry {QStringLiteral("a/../../x.img"), "x"};
        QTest::newRow("symlink") << ArchiveEntry {
                QStringLiteral("x.img"), {}, AE_IFLNK, QStringLiteral("/etc/passwd")};
        // The link points to a member of the same archive and carries the regular file type; the
        // last value alone marks it as a hard link. It must be refused even though its destination
        // is harmless.
        QTest::newRow("hardlink") << ArchiveEntry {
                QStringLiteral("x.img"), {}, AE_IFREG, QStringLiteral("good.img"), true};
        QTest::newRow("fifo") << ArchiveEntry {QStringLiteral("x.img"), {}, AE_IFIFO};
        QTest::newRow("char device") << ArchiveEntry {QStringLiteral("x.img"), {}, AE_IFCHR};
        QTest::newRow("block device") << ArchiveEntry {QStringLiteral("x.img"), {}, AE_IFBLK};
    }
    // The good member comes first: nothing of it may be written either.
    void refusesWholeArchiveForDangerousMember()
    {
        QFETCH(ArchiveEntry, bad);
        QVERIFY(makeArchive(archive(), {{QStringLiteral("good.img"), "good"}, bad}));
        const TarArchive::ExtractResult r = TarArchive::extract(archive(), target(), patterns);
        QVERIFY(!r.ok);
        QVERIFY(!r.error.isEmpty());
        QCOMPARE(targetEntries(), QStringList());
        // Both dot-dot rows would put x.img here, one level above the target, where
        // targetEntries() does not look.
        QVERIFY(!QFileInfo::exists(m_dir.path() + QStringLiteral("/x.img")));
    }

    void refusesBrokenArchives_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("this is no archive\n");
        // The explicit length is needed because the data holds a zero byte, at which a plain C
        // string would end after three bytes.
        QTest::newRow("gzip magic") << QByteArray("\x1f\x8b\x08\x00garbage", 12);
    }
    void refusesBrokenArchives()
    {
        QFETCH(QByteArray, content);
        QFile file(archive());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        QVERIFY(!TarArchive::extract(archive(), target(), patterns).ok);
        QCOMPARE(targetEntries(), QStringList());
    }

    void truncatedArchiveWritesNothing()
    {
        // Data is padded to blocks of 512 bytes behind a 512-byte header: 3000 bytes of a.img take
        // 3072. The cut at 512 + 3072 + 512 + 1000 = 5096 therefore leaves a.img whole and keeps
        // 1000 of the 5000 bytes of b.img. The complete first member must not appear either.
        QVERIFY(makeArchive(archive(), {{QStringLiteral("a.img"), QByteArray(3000, 'a')},
                                        {QStringLiteral("b.img"), QByteArray(5000, 'b')}}));
        QFile file(archive());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(512 + 3072 + 512 + 1000)); // into the data of b.img
        file.close();
        QVERIFY(!TarArchive::extract(archive(), target(), patterns).ok);
        QCOMPARE(targetEntries(), QStringList());
    }

    // Random damage to an archive that holds a good image and a link: either
    // the archive is refused and nothing is written, or only allowed names
    // appear, as regular files with plain modes.
    void fuzzedArchivesNeverWriteOutsideTheRules()
    {
        QVERIFY(makeArchive(archive(),
                            {{QStringLiteral("good.img"), QByteArray(700, 'g')},
                             {QStringLiteral("x.img"), {}, AE_IFLNK, QStringLiteral("/etc/passwd")},
                             {QStringLiteral("other.crc"), "1234"}}));
        QFile file(archive());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray original = file.readAll();
        file.close();
        // The fixed seed gives the same damage in every run, so a failing round can be repeated.
        QRandomGenerator random(20261214);
        const QString mutated = m_dir.path() + QStringLiteral("/m.tar");
        for (int round = 0; round < 300; ++round) {
            QByteArray data = original;
            const int flips = 1 + int(random.bounded(8));
            for (int i = 0; i < flips; ++i) {
                // The first 2600 bytes hold the three headers (at 0, 1536 and 2048) and the start
                // of the data of other.crc, so damage lands mostly where names, types, sizes and
                // checksums are and not in the trailing padding.
                const int at = int(random.bounded(qMin(data.size(), 2600)));
                data[at] = char(random.bounded(256));
            }
            // About one round in four is also cut short, to anything from 0 bytes to one less than
            // the full size.
            if (random.bounded(4) == 0)
                data.truncate(int(random.bounded(data.size())));
            QFile out(mutated);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(data);
            out.close();
            // init() runs once for the whole test, so the target has to be emptied here in each
            // round; otherwise files of an earlier accepted round would be counted in this one.
            QDir(target()).removeRecursively();
            QDir().mkpath(target());

            const TarArchive::ExtractResult r = TarArchive::extract(mutated, target(), patterns);
            const QStringList entries = targetEntries();
            if (!r.ok) {
                QVERIFY2(entries.isEmpty(), qPrintable(entries.join(QLatin1Char(','))));
                continue;
            }
            for (const QString &name : entries) {
                const QFileInfo info(target() + QLatin1Char('/') + name);
                // isFile() follows links, so a link to a regular file would pass it; isSymLink()
                // has to be asked as well.
                QVERIFY2(!info.isSymLink() && info.isFile(), qPrintable(name));
                QVERIFY(name.endsWith(QLatin1String(".img")) ||
                        name.endsWith(QLatin1String(".crc")));
                QCOMPARE(int(info.permissions() &
                             (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther)),
                         0);
            }
            // Ties the report to the disk: a file written but not reported, or reported but not
            // there, makes the counts differ.
            QCOMPARE(entries.size(), r.written.size());
        }
    }

    void writesAllowedMembersAndSkipsOthers()
    {
        // Drops lines of earlier tests, so that the readme.txt line looked for at the end can only
        // come from this unpack.
        LogCapture::instance().clear();
        QVERIFY(makeArchive(archive(), {{QStringLiteral("./rootfs-1.0.img"), "image"},
                                        {QStringLiteral("rootfs-1.0.crc"), "abc"},
                                        {QStringLiteral("readme.txt"), "text"},
                                        {QStringLiteral("sub"), {}, AE_IFDIR},
                                        {QStringLiteral("sub/kernel-1.0.img"), "nested"}}));
        const TarArchive::ExtractResult r = TarArchive::extract(archive(), target(), patterns);
        QVERIFY2(r.ok, qPrintable(r.error));
        // The written list keeps archive order and drops the leading "./" of the first member.
        QCOMPARE(r.written, (QStringList {QStringLiteral("rootfs-1.0.img"),
                                          QStringLiteral("rootfs-1.0.crc")}));
        // A nested member is skipped although it ends in .img: it is neither written below the
        // target nor flattened into it. The directory entry itself appears in neither list.
        QCOMPARE(r.skipped, (QStringList {QStringLiteral("readme.txt"),
                                          QStringLiteral("sub/kernel-1.0.img")}));
        QCOMPARE(targetEntries(), (QStringList {QStringLiteral("rootfs-1.0.crc"),
                                                QStringLiteral("rootfs-1.0.img")}));
        QFile image(target() + QStringLiteral("/rootfs-1.0.img"));
        QVERIFY(image.open(QIODevice::ReadOnly));
        QCOMPARE(image.readAll(), QByteArray("image"));
        struct stat st
        { };
        QCOMPARE(::stat(QFile::encodeName(image.fileName()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0644); // the archive said 0755
        QVERIFY(LogCapture::instance().sync());
        QVERIFY(!LogCapture::instance()
                         .lines(QStringLiteral("TarArchive"))
                         .filter(QStringLiteral("readme.txt"))
                         .isEmpty());
    }

    // Parts that a killed unpack left behind (here under another process's
    // id and this one's) go at the next unpack, even one that is refused,
    // and by the start-up call; other files stay.
    void interruptedUnpackLeftoversRemoved()
    {
        // The names carry a process id and a number. The second uses this process's own id, so a
        // part is removed even when its id belongs to a running process.
        const auto leave = [this]() {
            for (const QString &name :
                 {QStringLiteral(".unpack-1-0.part"),
                  QStringLiteral(".unpack-%1-3.part").arg(QCoreApplication::applicationPid())}) {
                QFile part(target() + QLatin1Char('/') + name);
                QVERIFY(part.open(QIODevice::WriteOnly));
                part.write("half");
            }
        };
        QFile keep(target() + QStringLiteral("/keep.img"));
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();

        leave();
        QVERIFY(makeArchive(archive(), {{QStringLiteral("a.img"), "a"}}));
        QVERIFY(TarArchive::extract(archive(), target(), patterns).ok);
        QCOMPARE(targetEntries(), (QStringList {"a.img", "keep.img"}));

        // a.img from the first unpack is still there, so the listing below shows both that the
        // parts are gone and that the refused archive changed nothing else.
        leave();
        QVERIFY(makeArchive(archive(), {{QStringLiteral("../x.img"), "x"}}));
        QVERIFY(!TarArchive::extract(archive(), target(), patterns).ok);
        QCOMPARE(targetEntries(), (QStringList {"a.img", "keep.img"}));

        leave();
        QCOMPARE(TarArchive::removeStaleParts(target()), 2);
        QCOMPARE(targetEntries(), (QStringList {"a.img", "keep.img"}));
    }

    // A member the check refuses (a damaged translation) leaves the installed
    // files as they were, also those the archive would have replaced first.
    void refusedMemberReplacesNothing()
    {
        QFile installed(target() + QStringLiteral("/a.img"));
        QVERIFY(installed.open(QIODevice::WriteOnly));
        installed.write("old");
        installed.close();
        QVERIFY(makeArchive(archive(), {{QStringLiteral("a.img"), "new"},
                                        {QStringLiteral("b.img"), "damaged"}}));
        // Records the order in which the check is asked. Both names must turn up, a.img first: it
        // is accepted, yet its old content has to survive because b.img fails later. Replacing
        // files therefore has to wait until the last member has passed.
        QStringList asked;
        const TarArchive::ExtractResult r = TarArchive::extract(
                archive(), target(), patterns, -1,
                [&asked](const QString &name, const QString &file, QString *reason) {
                    // The check gets a readable file with the member's content, not just its name.
                    // That copy must be gone after the refusal, as the target lists a.img alone.
                    QFile member(file);
                    asked << name;
                    if (!member.open(QIODevice::ReadOnly) || member.readAll() == "damaged") {
                        *reason = QStringLiteral("damaged");
                        return false;
                    }
                    return true;
                });
        QVERIFY(!r.ok);
        // The text set through the reason pointer must reach the caller together with the member's
        // name.
        QVERIFY(r.error.contains(QStringLiteral("\"b.img\" refused: damaged")));
        QCOMPARE(asked, (QStringList {"a.img", "b.img"}));
        QCOMPARE(targetEntries(), QStringList {"a.img"});
        QVERIFY(installed.open(QIODevice::ReadOnly));
        QCOMPARE(installed.readAll(), QByteArray("old"));
    }

    void neverWritesThroughAnExistingLink()
    {
        const QString outside = m_dir.path() + QStringLiteral("/outside.img");
        QFile o(outside);
        QVERIFY(o.open(QIODevice::WriteOnly));
        o.write("precious");
        o.close();
        // Opening a.img for writing would follow this link and overwrite outside.img. The unpack
        // has to replace the link itself by a new regular file.
        QVERIFY(QFile::link(outside, target() + QStringLiteral("/a.img")));
        QVERIFY(makeArchive(archive(), {{QStringLiteral("a.img"), "new"}}));
        QVERIFY(TarArchive::extract(archive(), target(), patterns).ok);
        QVERIFY(!QFileInfo(target() + QStringLiteral("/a.img")).isSymLink());
        QVERIFY(o.open(QIODevice::ReadOnly));
        QCOMPARE(o.readAll(), QByteArray("precious"));
    }

    void refusesWhenTheTargetHasNoRoom()
    {
        // The wanted members add up to 600 + 600 = 1200 bytes, so a limit of 1199 fails and 1200
        // just fits. Plain sizes count, not the padded tar blocks, and the 5000 bytes of c.txt are
        // left out.
        QVERIFY(makeArchive(archive(), {{QStringLiteral("a.img"), QByteArray(600, 'a')},
                                        {QStringLiteral("b.img"), QByteArray(600, 'b')},
                                        {QStringLiteral("c.txt"), QByteArray(5000, 'c')}}));
        QVERIFY(!TarArchive::extract(archive(), target(), patterns, 1199).ok);
        QCOMPARE(targetEntries(), QStringList());
        // Skipped members do not count.
        QVERIFY(TarArchive::extract(archive(), target(), patterns, 1200).ok);
    }

    void extractInPoolKeepsTheCallerResponsive()
    {
        QVERIFY(makeArchive(archive(), {{QStringLiteral("a.img"), QByteArray(4 << 20, 'a')}}));
        bool timerRan = false;
        // A timer of 0 ms fires only once an event loop runs. Nothing between here and the check
        // runs one except extractInPool(), so the flag shows that the call handled events while it
        // waited.
        QTimer::singleShot(0, [&timerRan]() { timerRan = true; });
        const TarArchive::ExtractResult r =
                TarArchive::extractInPool(archive(), target(), patterns);
        QVERIFY(r.ok);
        QVERIFY(timerRan); // the local loop handled the caller's events
    }

    void writeRoundTripAndFailures()
    {
        const QString a = m_dir.path() + QStringLiteral("/one.trc");
        const QString b = m_dir.path() + QStringLiteral("/two words.trc");
        for (const QString &p : {a, b}) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Each file holds its own name 1000 times, so swapped contents would show; two
            // words.trc gives 13000 bytes, which spans many tar blocks.
            f.write(QFileInfo(p).fileName().toUtf8().repeated(1000));
        }
        const QString out = m_dir.path() + QStringLiteral("/logs.tar");
        // Each pair is the name inside the archive, then the file to read; the two are
        // independent, as the folders appdata/logfiles exist only in the archive.
        QVERIFY(TarArchive::write(out, {{QStringLiteral("appdata/logfiles/one.trc"), a},
                                        {QStringLiteral("appdata/logfiles/two words.trc"), b}}));
        QList<QPair<QString, QByteArray>> members;
        QVERIFY(MaintenanceTest::readArchive(out, &members));
        QCOMPARE(members.size(), 2);
        QCOMPARE(members.at(1).first, QStringLiteral("appdata/logfiles/two words.trc"));
        QCOMPARE(members.at(1).second, QByteArray("two words.trc").repeated(1000));

        const QString failed = m_dir.path() + QStringLiteral("/failed.tar");
        QVERIFY(!TarArchive::write(
                failed, {{QStringLiteral("x.trc"), m_dir.path() + QStringLiteral("/missing")}}));
        // The callback stops the writing by returning false, which counts as a failure just like
        // the missing source above.
        QVERIFY(!TarArchive::write(failed, {{QStringLiteral("a.trc"), a}}, nullptr,
                                   []() { return false; }));
        // The wildcard also catches a leftover with an added ending, not just failed.tar itself.
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("failed*")}), QStringList());
    }
};

QTEST_GUILESS_MAIN(TstTarArchive)
#include "tst_tararchive.moc"
