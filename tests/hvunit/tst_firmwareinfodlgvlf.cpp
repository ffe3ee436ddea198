/*
 * Checks which rows the firmware dialog puts in its grid, in what order, and that building it a
 * second time replaces the first set. A stub system info answers each version query with the query
 * itself, and a stub store keeps nothing, so the result depends on no real device. The grid is
 * flattened to one string per row and compared as a list, which makes order, gaps and the button's
 * place part of the check.
 */
#include "DataModelBase.h"
#include "FirmwareInfoDlgVLF.h"
#include "FrameSettingsStore.h"
#include "GuiTestSupport.h"
#include "SystemInfo.h"
#include "TestFrame.h"
#include "VanuButton.h"

#include <QGridLayout>
#include <QLabel>

namespace {

class NoStore : public IFrameSettingsStore
{
public:
    QString getDefaultValue(const QString &, const QString &) override { return QString(); }
    bool setDefaultValue(const QString &, const QString &, const QString &) override
    {
        return true;
    }
    QString getPassword(const QString &) override { return QString(); }
    bool setPassword(const QString &, const QString &) override { return true; }
};

class Versions : public SystemInfo
{
public:
    QString getVersion(const QString &component, int detail) override
    {
        // Echoes the request, so an expected "application/1" proves that the dialog asked for
        // detail 1 there and 0 for the others.
        return QStringLiteral("%1/%2").arg(component).arg(detail);
    }
};

// "name=version" of every grid row in row order; the Ok button as "[Ok]".
QStringList rows(QGridLayout *grid)
{
    QStringList result;
    for (int row = 0; row < grid->rowCount(); ++row) {
        QLayoutItem *first = grid->itemAtPosition(row, 0);
        // QGridLayout never lowers its row count, so a rebuilt grid may hold empty rows; they are
        // skipped.
        if (!first)
            continue;
        if (qobject_cast<VanuButton *>(first->widget())) {
            result << QStringLiteral("[Ok]");
            continue;
        }
        // Any row without the button must have a QLabel in columns 0 and 1.
        result << qobject_cast<QLabel *>(first->widget())->text() + QLatin1Char('=') +
                          qobject_cast<QLabel *>(grid->itemAtPosition(row, 1)->widget())->text();
    }
    return result;
}

} // namespace

class tst_FirmwareInfoDlgVLF : public QObject
{
    Q_OBJECT

private slots:
    void hvUnitRowsAfterPlatformRows()
    {
        NoStore store;
        DataModelBase model(&store);
        model.setSystemInfo(new Versions);
        setCoreDataModel(&model);
        // Declared after the model, so the global pointer is cleared before the model is
        // destroyed.
        const auto unregister = qScopeGuard([] { setCoreDataModel(nullptr); });
        TestFrame frame;
        FirmwareInfoDlgVLF dialog(&frame, {{QStringLiteral("HV unit"), QStringLiteral("2.07")},
                                           {QStringLiteral("HV boot"), QString()},
                                           {QString(), QStringLiteral("9")},
                                           {QStringLiteral("HV FPGA"), QStringLiteral("1.1")}});
        // "HV boot" has no version and "9" no name: both are dropped.
        const QStringList expected = {"bootloader=bootloader/0",
                                      "kernel=kernel/0",
                                      "rootfs=rootfs/0",
                                      "application=application/1",
                                      "appdata=appdata/0",
                                      "fonts=fonts/0",
                                      "HV unit=2.07",
                                      "HV FPGA=1.1",
                                      "[Ok]"};
        dialog.buildContent(QStringLiteral("Firmware"));
        QCOMPARE(rows(dialog.grid()), expected);
        // Opened again: one set of rows, also after the rows changed.
        dialog.setHvUnitRows({{QStringLiteral("HV unit"), QStringLiteral("2.08")}});
        dialog.buildContent(QStringLiteral("Firmware"));
        QStringList again = expected;
        // Index 7 is "HV FPGA=1.1"; removing it moves "[Ok]" up from 8.
        again.removeAt(7);
        again[6] = QStringLiteral("HV unit=2.08");
        QCOMPARE(rows(dialog.grid()), again);
        // Counts child widgets too, since a leftover button outside the grid would not show in the
        // rows.
        QCOMPARE(dialog.findChildren<VanuButton *>().size(), 1);
    }
};

CORVANE_GUI_TEST_MAIN(tst_FirmwareInfoDlgVLF)
#include "tst_firmwareinfodlgvlf.moc"
