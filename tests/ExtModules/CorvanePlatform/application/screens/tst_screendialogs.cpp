/*
 * Drives the hardware, firmware, update and USB dialogs through their lists, grids and keys, and
 * checks how PackageFlag gets a flag picture from a package archive or an installed file. Tests
 * set up a TestFrame as the panel, a Model where the dialog depends on one, and a temporary
 * directory for archives, links and FIFOs. exec() blocks the test, so input for a modal dialog is
 * queued before it with whenModal() or a timer. Flag refusals show up both as null icons and as
 * lines in the shared LogCapture, which has to be cleared before the dialog under test is built.
 */
#include "ConnUSBDialog.h"
#include "FirmwareInfoDlg.h"
#include "FirmwareUpdateDlg.h"
#include "GuiTestSupport.h"
#include "HardwareInfoDlg.h"
#include "LogCapture.h"
#include "PackageFlag.h"
#include "ScreensTestSupport.h"
#include "TVanu_ListItem.h"
#include "VanuButton.h"
#include "VanuListView.h"

#include <QBuffer>
#include <QGridLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace ScreensTest;

namespace {

// Name and version texts of the grid, row by row, and where the Ok button is.
QStringList gridRows(QGridLayout *grid, int *okRow)
{
    // Rows come back as "name=version". A row whose first cell holds the button goes to okRow
    // instead, which stays -1 if there is none. Any other row with a label in column 0 must have
    // one in column 1 too.
    QStringList rows;
    *okRow = -1;
    for (int row = 0; row < grid->rowCount(); ++row) {
        QLayoutItem *name = grid->itemAtPosition(row, 0);
        // rowCount() does not shrink when items are removed, so rows emptied by a rebuild are
        // still visited and have no item.
        if (!name)
            continue;
        if (qobject_cast<VanuButton *>(name->widget())) {
            *okRow = row;
            continue;
        }
        QLayoutItem *version = grid->itemAtPosition(row, 1);
        rows << qobject_cast<QLabel *>(name->widget())->text() + QLatin1Char('=') +
                        qobject_cast<QLabel *>(version->widget())->text();
    }
    return rows;
}

// Stands for a dialog that extends the base rows. The override is reached only on a finished
// object, since a virtual call from the base constructor would run the base version; the tests
// therefore call buildContent() after construction.
class TwoMoreRows : public FirmwareInfoDlg
{
public:
    using FirmwareInfoDlg::FirmwareInfoDlg;

protected:
    void addVersionRows() override
    {
        FirmwareInfoDlg::addVersionRows();
        // Asked after the base has added its rows, otherwise the new ones would land on top of
        // them. It is asked once, and the second row is counted on from it.
        const int row = nextFreeRow();
        addRow(row, QStringLiteral("hvunit"), QStringLiteral("3.1"));
        addRow(row + 1, QStringLiteral("hvboot"), QStringLiteral("1.0"));
    }
};

// Versions as long as the board's (the application's carries its build
// date and time).
class LongVersions : public FirmwareInfoDlg
{
public:
    using FirmwareInfoDlg::FirmwareInfoDlg;

protected:
    void addVersionRows() override
    {
        // The base version is not called, so these three long texts are the only rows and they
        // alone decide how wide the dialog wants to be.
        const int row = nextFreeRow();
        addRow(row, QStringLiteral("bootloader"),
               QStringLiteral("U-Boot 2013.10-rc4 (Dec 15 2026)"));
        addRow(row + 1, QStringLiteral("kernel"),
               QStringLiteral("Linux 3.2.0-rt10 #1 PREEMPT Tue Dec 15 02:55:01 UTC 2026"));
        addRow(row + 2, QStringLiteral("application"),
               QStringLiteral("3.19 Dec 15 2026 02:55:01 build 4711"));
    }
};

// The dialog lies within the panel and no label of it is cut.
void checkWithinPanel(QWidget *dialog, const QRect &panel)
{
    const QStringList cut = cutOnPanel(dialog, panel);
    // QVERIFY2 returns from this helper only. On a failure the test is marked as failed, but the
    // calling slot goes on with its next line.
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1String("; "))));
}

// Builds one update entry. Without a current version the field stays a null string, and the list
// then shows the bare name.
updatePackage package(const QString &file, const QString &name, int type,
                      const QString &current = QString())
{
    updatePackage p;
    p.file = file;
    p.name = name;
    p.type = type;
    p.currentVersion = current;
    p.newVersion = QStringLiteral("9.9");
    return p;
}

} // namespace

class tst_ScreenDialogs : public QObject
{
    Q_OBJECT

private slots:
    void hardwareInfo()
    {
        TestFrame frame;
        // The dialog is a stack object with a parent, so it must be declared after the frame.
        // Locals are destroyed in reverse order, and a frame that went first would delete its
        // child itself.
        HardwareInfoDlg dialog(&frame);
        QCOMPARE(dialog.listView()->count(), 1);
        QCOMPARE(dialog.listView()->item(0)->type(), int(TVanu_ListItem::ExitItem));
        dialog.addItem(QStringLiteral("Serial number"), QStringLiteral("1234"));
        // A null value still gives a row, with the name, the colon and the blank after it.
        dialog.addItem(QStringLiteral("MAC"), QString());
        QCOMPARE(dialog.listView()->item(1)->text(), QStringLiteral("Serial number: 1234"));
        QCOMPARE(dialog.listView()->item(2)->text(), QStringLiteral("MAC: "));
        QVERIFY(!dialog.listView()->item(1)->icon().isNull());

        QVERIFY(GuiTestSupport::showAndExpose(&dialog));
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        // Activating an information row must leave the dialog open. Only the exit row at 0, made
        // current below, closes it, and it does so as accepted.
        emit dialog.listView()->itemActivated(dialog.listView()->item(1));
        QVERIFY(dialog.isVisible());
        QCOMPARE(accepted.count(), 0);
        dialog.listView()->setCurrentRow(0);
        QTest::keyClick(dialog.listView(), Qt::Key_Return);
        QCOMPARE(accepted.count(), 1);
        QVERIFY(!dialog.isVisible());
    }

    void firmwareInfoRebuilds()
    {
        Model model;
        TestFrame frame;
        TwoMoreRows dialog(&frame);
        dialog.buildContent(QStringLiteral("Firmware"));
        // The second build has to replace the first one entirely. A title, row or button left over
        // from it would show up in the checks that follow.
        dialog.buildContent(QStringLiteral("Firmware info"));
        QCOMPARE(dialog.title(), QStringLiteral("Firmware info"));
        int okRow = -1;
        const QStringList rows = gridRows(dialog.grid(), &okRow);
        QCOMPARE(rows,
                 (QStringList {"bootloader=bootloader v0", "kernel=kernel v0", "rootfs=rootfs v0",
                               "application=application v1", "appdata=appdata v0", "fonts=fonts v0",
                               "hvunit=3.1", "hvboot=1.0"}));
        // One set of rows and one Ok button, the button below the last row.
        QCOMPARE(dialog.findChildren<VanuButton *>().size(), 1);
        // Eight rows of two labels make 16. Only direct children are counted, so a label inside
        // another child widget does not matter. No event loop has run since the rebuild, so old
        // labels merely queued with deleteLater() would still be counted here.
        QCOMPARE(dialog.findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly).size(),
                 16 + 1); // the rows and the title line
        // The last row is taken from the items really placed, not from rowCount(), which also
        // counts empty rows.
        int lastRow = 0;
        for (int i = 0; i < dialog.grid()->count(); ++i) {
            int row, column, rowSpan, columnSpan;
            dialog.grid()->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
            if (!qobject_cast<VanuButton *>(dialog.grid()->itemAt(i)->widget()))
                lastRow = qMax(lastRow, row);
        }
        QCOMPARE(okRow, lastRow + 1);

        QVERIFY(GuiTestSupport::showAndExpose(&dialog));
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        // findChild() is unambiguous here because the count above has shown that there is a single
        // button.
        QTest::keyClick(dialog.findChild<VanuButton *>(), Qt::Key_Return);
        QCOMPARE(accepted.count(), 1);
    }

    // Long versions wrap within the panel instead of running off both edges;
    // the update list takes the whole panel by its geometry.
    void dialogsWithinThePanel()
    {
        Model model;
        TestFrame frame;
        QVERIFY(GuiTestSupport::showAndExpose(&frame));
        LongVersions info(&frame);
        info.buildContent(QStringLiteral("Software information"));
        QVERIFY(GuiTestSupport::showAndExpose(&info));
        checkWithinPanel(&info, frame.geometry());

        FirmwareUpdateDlg update(
                &frame, {package(QString(), QStringLiteral("App"), updatePackage::TypeSoftware)});
        update.show();
        QVERIFY(QTest::qWaitForWindowExposed(&update));
        // Both are windows of their own, so both geometries are in screen coordinates and can be
        // compared directly.
        QCOMPARE(update.geometry(), frame.geometry());
        checkWithinPanel(&update, frame.geometry());
    }

    void updateListRows()
    {
        QTemporaryDir dir;
        const QString tar = dir.filePath(QStringLiteral("lang.tar"));
        // The member is looked up by the package's name: "German" asks for "German_flag.png".
        QVERIFY(writeFile(tar, tarArchive({{"German_flag.png", pngData(Qt::red)}})));
        TestFrame frame;
        const QList<updatePackage> packages = {
                package(tar, QStringLiteral("German"), updatePackage::TypeLanguage),
                package(QString(), QStringLiteral("All"), updatePackage::TypeAllLanguages,
                        QStringLiteral("1.0")),
                package(QString(), QStringLiteral("App"), updatePackage::TypeSoftware,
                        QStringLiteral("2.01")),
                package(QString(), QStringLiteral("Kernel"), updatePackage::TypeKernel),
        };
        FirmwareUpdateDlg dialog(&frame, packages);
        VanuListView *list = dialog.listView();
        // Four packages and the cancel row, which is placed first and is current at the start, so
        // pressing the knob at once updates nothing.
        QCOMPARE(list->count(), 5);
        QCOMPARE(list->item(0)->type(), int(TVanu_ListItem::CancelItem));
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(list->item(1)->text(), QStringLiteral("German"));
        QCOMPARE(list->item(2)->text(), QStringLiteral("All"));
        // The current version is shown for the software package only: "All" has 1.0 as well, but
        // its row is the bare name.
        QCOMPARE(list->item(3)->text(), QStringLiteral("App (current: 2.01)"));
        QCOMPARE(list->item(4)->text(), QStringLiteral("Kernel"));
        for (int row = 1; row < 5; ++row) {
            QVERIFY(!list->item(row)->icon().isNull());
            // Each row carries its package's index in the list handed in. The cancel row shifts
            // the rows by one, so row 3, "App", holds index 2.
            QCOMPARE(list->item(row)->data(TVanu_ListItem::SecondValueRole).toInt(), row - 1);
        }
        // The other rows have icons without any archive, so an icon alone proves little. The red
        // pixel shows that this one came out of the package.
        const QImage flag = list->item(1)->icon().pixmap(8, 8).toImage();
        QCOMPARE(flag.pixelColor(4, 4), QColor(Qt::red));
    }

    // The list shown at the panel's width: each row follows the one before
    // without a gap (rows laid out at a narrower width kept the heights of
    // wrapped texts and left blank rows), and is as high as its text.
    void updateRowsFollowEachOther()
    {
        TestFrame frame;
        QVERIFY(GuiTestSupport::showAndExpose(&frame));
        const QList<updatePackage> packages = {
                package(QString(), QStringLiteral("German"), updatePackage::TypeLanguage),
                package(QString(), QStringLiteral("Software-2.1.3.tar"),
                        updatePackage::TypeSoftware),
                package(QString(), QStringLiteral("kernel-2.6.img"), updatePackage::TypeKernel,
                        QStringLiteral("0.00")),
                package(QString(), QStringLiteral("rootfs-1.2.3.img"), updatePackage::TypeRootfs,
                        QStringLiteral("0.00")),
        };
        FirmwareUpdateDlg dialog(&frame, packages);
        QVERIFY(GuiTestSupport::showAndExpose(&dialog));
        VanuListView *list = dialog.listView();
        // Lets pending layout work finish before the rows are measured.
        QCoreApplication::processEvents();
        const QFontMetrics metrics(list->font());
        for (int row = 1; row < list->count(); ++row) {
            const QRect above = list->visualItemRect(list->item(row - 1));
            const QRect rect = list->visualItemRect(list->item(row));
            // QRect::bottom() is top + height - 1, so a row without a gap starts one below it.
            // With a top of 0 and a height of 30, bottom is 29 and the next row starts at 30.
            QVERIFY2(rect.top() == above.bottom() + 1,
                     qPrintable(QStringLiteral("row %1 at %2 after %3")
                                        .arg(row)
                                        .arg(rect.top())
                                        .arg(above.bottom())));
            // Wraps the text at 50 pixels less than the row's width and takes the height of the
            // resulting lines. The 1000 just leaves room downwards for the wrapping.
            const int needed = metrics.boundingRect(QRect(0, 0, rect.width() - 50, 1000),
                                                    Qt::TextWordWrap, list->item(row)->text())
                                       .height();
            QVERIFY2(needed <= rect.height(), qPrintable(list->item(row)->text()));
        }
    }

    void updatePicksByKnob_data()
    {
        // Steps count from the cancel row at 0, so 2 steps reach the second package. An empty name
        // means that no update may be asked for.
        QTest::addColumn<int>("steps");
        QTest::addColumn<QString>("picked");
        QTest::newRow("cancel") << 0 << QString();
        QTest::newRow("second package") << 2 << "Second";
    }

    void updatePicksByKnob()
    {
        QFETCH(int, steps);
        QFETCH(QString, picked);
        TestFrame frame;
        FirmwareUpdateDlg dialog(&frame, {package(QString(), QStringLiteral("First"), 3),
                                          package(QString(), QStringLiteral("Second"), 3)});
        QSignalSpy chosen(&dialog, qOverload<updatePackage>(&FirmwareUpdateDlg::performUpdate));
        QSignalSpy finished(&dialog, &QDialog::finished);
        // Has to be armed before exec(), which does not return until the dialog closes. The steps
        // are captured by value, so the queued call does not depend on this function's locals.
        whenModal<FirmwareUpdateDlg>(this, [steps](FirmwareUpdateDlg *d) {
            for (int i = 0; i < steps; ++i)
                QTest::keyClick(d->listView(), Qt::Key_PageUp);
            QTest::keyClick(d->listView(), Qt::Key_Return);
        });
        dialog.exec();
        // finished is emitted for accepting and rejecting alike, so this check holds for both data
        // rows. It also shows that one press ends the dialog just once.
        QCOMPARE(finished.count(), 1);
        QVERIFY(!dialog.isVisible());
        if (picked.isEmpty()) {
            QCOMPARE(chosen.count(), 0);
        } else {
            QCOMPARE(chosen.count(), 1);
            QCOMPARE(chosen.at(0).at(0).value<updatePackage>().name, picked);
        }
    }

    void emptyUpdateList()
    {
        TestFrame frame;
        FirmwareUpdateDlg dialog(&frame, {});
        // With no packages the cancel row is still there, so the operator can leave the dialog.
        QCOMPARE(dialog.listView()->count(), 1);
        QSignalSpy chosen(&dialog, qOverload<updatePackage>(&FirmwareUpdateDlg::performUpdate));
        emit dialog.listView()->itemActivated(dialog.listView()->item(0));
        QCOMPARE(chosen.count(), 0);
    }

    void flagRefusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("reason");
        const QByteArray png = pngData(Qt::blue);
        // In these first three cases the archive does hold the matching member with a good
        // picture, so the name alone is the cause of the refusal.
        QTest::newRow("slash") << "de/x" << tarArchive({{"de/x_flag.png", png}}) << "name";
        QTest::newRow("dot-dot") << ".." << tarArchive({{".._flag.png", png}}) << "name";
        QTest::newRow("blank") << "Ger man" << tarArchive({{"Ger man_flag.png", png}}) << "name";
        // Plain letters throughout, so it is the length that makes this name unacceptable.
        QTest::newRow("1000 characters")
                << QString(1000, QLatin1Char('a')) << QByteArray() << "name";
        QTest::newRow("missing member")
                << "German" << tarArchive({{"other.png", png}}) << "no member";
        // In a tar header type '2' is a symbolic link and '1' a hard link. Such members carry a
        // target name instead of data of their own.
        QTest::newRow("symlink member")
                << "German" << tarArchive({{"German_flag.png", {}, '2', "/etc/passwd"}})
                << "no regular file";
        // The target is a proper PNG in the same archive, yet the link to it is refused all the
        // same.
        QTest::newRow("hard link member")
                << "German" << tarArchive({{"a.png", png}, {"German_flag.png", {}, '1', "a.png"}})
                << "no regular file";
        // One byte above the limit is enough to be refused.
        QTest::newRow("huge member")
                << "German"
                << tarArchive({{"German_flag.png", QByteArray(PackageFlag::kMaxFlagSize + 1, 'x')}})
                << "size";
        QTest::newRow("empty member")
                << "German" << tarArchive({{"German_flag.png", {}}}) << "size";
        // 2048 bytes are four whole tar blocks of 512, so the length is plausible and it is the
        // header that does not hold up.
        QTest::newRow("not an archive") << "German" << QByteArray(2048, 'z') << "archive";
    }

    void flagRefusals()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, archive);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString tar = dir.filePath(QStringLiteral("p.tar"));
        QVERIFY(writeFile(tar, archive));
        QString why;
        // The reader is asked directly first, to get the reason, and then through the dialog,
        // which must cope with the same package.
        QVERIFY(PackageFlag::readFlagData(tar, name, &why).isEmpty());
        QVERIFY2(why.contains(reason), qPrintable(why));

        // The log is shared by all data rows. Without clearing it, the line from an earlier row
        // would satisfy the check below.
        LogCapture::instance().clear();
        TestFrame frame;
        FirmwareUpdateDlg dialog(&frame, {package(tar, name, updatePackage::TypeLanguage)});
        // A refused flag costs only the icon: the package keeps its row and can still be picked.
        QVERIFY(dialog.listView()->item(1)->icon().isNull());
        QVERIFY(LogCapture::instance().contains(QStringLiteral("No flag for package")));
    }

    void flagReadsMemberOnly()
    {
        QTemporaryDir dir;
        const QString tar = dir.filePath(QStringLiteral("p.tar"));
        const QByteArray png = pngData(Qt::green);
        // The flag lies behind another member that has to be skipped by whole blocks: 100000 bytes
        // take up 196 blocks of 512, or 100352 bytes. Its name also starts with "./", which must
        // still match.
        QVERIFY(writeFile(tar, tarArchive({{"big.bin", QByteArray(100000, 'b')},
                                           {"./German_flag.png", png}})));
        // readFlagData() returns the member's bytes as they are, and loadFlag() decodes them as
        // well. That is why bytes that are no picture are tested through loadFlag() below.
        QCOMPARE(PackageFlag::readFlagData(tar, QStringLiteral("German")), png);
        QVERIFY(!PackageFlag::loadFlag(tar, QStringLiteral("German")).isNull());

        // Not a picture: no flag.
        QVERIFY(writeFile(tar, tarArchive({{"German_flag.png", "not a png"}})));
        QVERIFY(PackageFlag::loadFlag(tar, QStringLiteral("German")).isNull());

        // A FIFO would block the reader: refused before it is opened.
        const QString fifo = dir.filePath(QStringLiteral("fifo.tar"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QString why;
        QVERIFY(PackageFlag::readFlagData(fifo, QStringLiteral("German"), &why).isEmpty());
        QVERIFY(why.contains(QStringLiteral("regular file")));
        // A package that is a symbolic link (to a package, here) is not
        // followed: it could name any file of the board.
        QVERIFY(writeFile(tar, tarArchive({{"German_flag.png", png}})));
        const QString link = dir.filePath(QStringLiteral("link.tar"));
        QVERIFY(QFile::link(tar, link));
        QVERIFY(PackageFlag::readFlagData(link, QStringLiteral("German"), &why).isEmpty());
        QVERIFY2(why.contains(QStringLiteral("symbolic link")), qPrintable(why));
        // The same package read by its own path is accepted, so the refusal above was for the link
        // and not for the content.
        QCOMPARE(PackageFlag::readFlagData(tar, QStringLiteral("German")), png);
        // A missing file gives empty data like any other refusal, and the reason argument can be
        // left out.
        QVERIFY(PackageFlag::readFlagData(dir.filePath(QStringLiteral("gone.tar")),
                                          QStringLiteral("German"))
                        .isEmpty());
    }

    // A flag is decoded only when its header names an icon's size: a small
    // file of a huge picture, from a package or installed beside the
    // translations, shows no flag. An installed flag that is no regular
    // file is never opened.
    void flagsDecodedWithinTheirSide()
    {
        QTemporaryDir dir;
        // At 4 bytes per pixel this picture takes 64 MB once decoded, but a single colour
        // compresses to a small PNG.
        QImage large(4096, 4096, QImage::Format_RGB32);
        large.fill(Qt::white);
        QByteArray huge;
        QBuffer buffer(&huge);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && large.save(&buffer, "PNG"));
        // The file must pass the limit on bytes. Otherwise it would be refused for that, and the
        // check on the picture's sides would go untested.
        QVERIFY(huge.size() < PackageFlag::kMaxFlagSize);
        const QString tar = dir.filePath(QStringLiteral("p.tar"));
        QVERIFY(writeFile(tar, tarArchive({{"German_flag.png", huge}})));
        QVERIFY(PackageFlag::loadFlag(tar, QStringLiteral("German")).isNull());

        const QString installed = dir.filePath(QStringLiteral("German_flag"));
        QVERIFY(writeFile(installed, huge));
        QVERIFY(PackageFlag::loadInstalledFlag(installed).isNull());
        QVERIFY(writeFile(installed, pngData(Qt::green)));
        // The same path with an 8 by 8 picture is accepted, so the path was not what had been
        // refused.
        QCOMPARE(PackageFlag::loadInstalledFlag(installed).size(), QSize(8, 8));
        const QString fifo = dir.filePath(QStringLiteral("French_flag"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(PackageFlag::loadInstalledFlag(fifo).isNull());
    }

    // Flags brought by a stick in the ways that read the board or hung the
    // update list: the list opens within 100 MB with no icon for such a flag,
    // nothing outside the package is opened, and the same bytes installed
    // beside the translations show no flag either. A flag is a raster icon:
    // every drawing is refused by its first bytes, before any decoder runs
    // (what a drawing costs to decode follows nothing cheap to check), a
    // plain SVG as well; a PNG is shown.
    void hostileFlags_data()
    {
        // The kind selects the bytes to build, and the refusal is the text expected in the log
        // after a colon.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("refusal"); // empty: shown
        const QString drawing = QStringLiteral("an SVG drawing is not taken here");
        QTest::newRow("compressed SVG bomb") << "bomb"
                                             << "compressed SVG not allowed";
        QTest::newRow("SVG picture of a board file") << "board file" << drawing;
        QTest::newRow("SVG picture of a FIFO") << "fifo" << drawing;
        QTest::newRow("SVG style sheet of a board file") << "style sheet" << drawing;
        QTest::newRow("plain SVG") << "plain" << drawing;
        QTest::newRow("PNG") << "png" << QString();
    }
    void hostileFlags()
    {
        QFETCH(QString, kind);
        QFETCH(QString, refusal);
        const bool shown = refusal.isEmpty();
        QTemporaryDir dir;
        const QString board = dir.filePath(QStringLiteral("board.png"));
        QVERIFY(writeFile(board, pngData(Qt::red)));
        const QString fifo = dir.filePath(QStringLiteral("fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString css = dir.filePath(QStringLiteral("style.css"));
        QVERIFY(writeFile(css, "rect { fill: red; }"));
        // The paths go into the drawings that refer to something outside themselves, so decoding
        // one of those could touch a watched file.
        const QByteArray flag = kind == QLatin1String("png") ? pngData(Qt::green)
                                                             : outsideSvg(kind, board, fifo, css);
        // An empty or oversized flag would be refused for its size, and the test would no longer
        // show what it is meant to.
        QVERIFY(!flag.isEmpty() && flag.size() < PackageFlag::kMaxFlagSize);
        const QString tar = dir.filePath(QStringLiteral("tqa45-German.tar"));
        QVERIFY(writeFile(tar, tarArchive({{"German_flag.png", flag}})));
        const QString installed = dir.filePath(QStringLiteral("German_flag"));
        QVERIFY(writeFile(installed, flag));
        OpenWatch watch;
        // Watching starts after the files have been written, since writing opens them too and
        // would be taken for an access by the decoder.
        for (const QString &path : {board, fifo, css})
            QVERIFY(watch.watch(path));
        const FifoReleaser releaser(fifo);
        LogCapture::instance().clear();

        QVERIFY(resetPeak());
        // Taken after the reset and before the frame and the dialog exist. What they need
        // therefore counts towards the growth, together with both attempts to load the flag.
        const qint64 before = peakKb();
        TestFrame frame;
        FirmwareUpdateDlg dialog(
                &frame, {package(tar, QStringLiteral("German"), updatePackage::TypeLanguage)});
        const QImage installedFlag = PackageFlag::loadInstalledFlag(installed);
        const qint64 grown = peakKb() - before;
        // The peaks are in KB, so 100 * 1024 is 100 MB. If neither peak could be read, both would
        // be 0 and the growth would pass as 0, hence the check that the first is above 0.
        QVERIFY2(before > 0 && grown < 100 * 1024, qPrintable(QString::number(grown)));
        QVERIFY(!watch.opened());
        QCOMPARE(!dialog.listView()->item(1)->icon().isNull(), shown);
        QCOMPARE(!installedFlag.isNull(), shown);
        // Refused by the first bytes, in the package and installed alike.
        QVERIFY(LogCapture::instance().sync());
        // Counts exactly one line for the package, and the next check one for the installed file,
        // so neither refusal is silent or reported twice.
        QCOMPARE(LogCapture::instance().count(QStringLiteral("No flag for package")),
                 shown ? 0 : 1);
        QCOMPARE(LogCapture::instance().count(QStringLiteral("Flag ") + installed), shown ? 0 : 1);
        if (!shown) {
            const QStringList lines = LogCapture::instance().lines(QStringLiteral("PackageFlag"));
            // Two lines with the same reason, one from the package and one from the installed
            // file: both ways apply the same check.
            QCOMPARE(lines.filter(QStringLiteral(": ") + refusal).size(), 2);
        }
    }

    void usbAcceptedWhenMounted()
    {
        Model model;
        TestFrame frame;
        // Set before the dialog is built, because the prompt it starts with depends on the state
        // at that moment.
        model.model.setUSBState(USB_None);
        ConnUSBDialog dialog(&frame, QStringLiteral("Insert a stick"), 20);
        QCOMPARE(dialog.promptText(), QStringLiteral("Insert a stick"));
        // The timer fires inside the event loop of exec(). Having the dialog as its context, it is
        // dropped if the dialog is gone by then.
        QTimer::singleShot(50, &dialog, [&model] { model.model.setUSBState(USB_Mounted); });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    }

    void usbFoundText()
    {
        Model model;
        TestFrame frame;
        model.model.setUSBState(USB_NotMounted);
        ConnUSBDialog dialog(&frame, QStringLiteral("Insert a stick"), 20);
        // The stick is already there when the dialog is built, so the text handed in is replaced
        // without any state change.
        QCOMPARE(dialog.promptText(), QStringLiteral("FoundUsb..."));
        // Pulled again: the found text stays.
        dialog.USBStateChanged(USB_NotMounted, USB_None);
        QCOMPARE(dialog.promptText(), QStringLiteral("FoundUsb..."));

        ConnUSBDialog other(&frame, QStringLiteral("Insert"), 20);
        model.model.setUSBState(USB_None);
        // Built with no stick in the model, so it starts with the text handed in. The changes
        // below are passed to it directly, and the model stays at USB_None.
        ConnUSBDialog fresh(&frame, QStringLiteral("Insert"), 20);
        // The arguments are the old and the new state. Going from mounted back to not mounted is
        // no new stick, so the prompt stays; only the step from USB_None below counts as found.
        fresh.USBStateChanged(USB_Mounted, USB_NotMounted);
        QCOMPARE(fresh.promptText(), QStringLiteral("Insert"));
        fresh.USBStateChanged(USB_None, USB_NotMounted);
        QCOMPARE(fresh.promptText(), QStringLiteral("FoundUsb..."));
    }

    // A long prompt wraps inside the panel: the dialog stays on the screen
    // and the whole text shows.
    void usbPromptWrapsInsideThePanel()
    {
        Model model;
        TestFrame frame;
        QVERIFY(GuiTestSupport::showAndExpose(&frame));
        model.model.setUSBState(USB_None);
        ConnUSBDialog dialog(
                &frame, QStringLiteral("Insert a USB stick to save the results there as well."),
                1000);
        QVERIFY(GuiTestSupport::showAndExpose(&dialog));
        QVERIFY2(frame.geometry().contains(dialog.geometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                    .arg(dialog.x())
                                    .arg(dialog.y())
                                    .arg(dialog.width())
                                    .arg(dialog.height())));
        QLabel *prompt = nullptr;
        for (QLabel *l : dialog.findChildren<QLabel *>()) {
            // Labels without text are passed over, so the prompt is the one that is measured.
            if (!l->text().isEmpty())
                prompt = l;
        }
        QVERIFY(prompt);
        // A label's own position is relative to its direct parent. Mapping it to the dialog keeps
        // the check right even if the label sits in a nested widget.
        const QRect inDialog(prompt->mapTo(&dialog, QPoint(0, 0)), prompt->size());
        QVERIFY(dialog.rect().contains(inDialog));
        // heightForWidth() gives the height that the wrapped text needs at the label's present
        // width. If it needed 60 and the label had 40, the last lines would be cut although the
        // label itself lies inside the dialog.
        QVERIFY2(prompt->heightForWidth(prompt->width()) <= prompt->height(),
                 qPrintable(QStringLiteral("needs %1 of %2")
                                    .arg(prompt->heightForWidth(prompt->width()))
                                    .arg(prompt->height())));
    }

    void usbCancelRejects()
    {
        Model model;
        TestFrame frame;
        // The stick is present but not mounted, so the dialog does not accept by itself and the
        // button decides the result.
        model.model.setUSBState(USB_NotMounted);
        ConnUSBDialog dialog(&frame, QStringLiteral("Insert"), 20);
        whenModal<ConnUSBDialog>(this, [](ConnUSBDialog *d) {
            QTest::keyClick(d->findChild<VanuButton *>(), Qt::Key_Return);
        });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    }
};

CORVANE_GUI_TEST_MAIN(tst_ScreenDialogs)
#include "tst_screendialogs.moc"
