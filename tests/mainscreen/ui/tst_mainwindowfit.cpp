// The main screen with the English texts, in every operating mode with the
// largest, smallest and negative values each shown parameter can take, in
// Idle and while the test runs: no label cuts its text. A label that shrinks
// its font has reached its smallest size when the text still does not fit,
// so every rendered label is measured at the font it shows.
#include "ChartLabel.h"
#include "DateTime.h"
#include "FontSizes.h"
#include "InfoMsgDialog.h"
#include "JogDial.h"
#include "MainWindowFixture.h"
#include "MeasurementParamsLabel.h"
#include "MeasurementValuesLabel.h"
#include "ParamLabel.h"
#include "PhaseSelectDlg.h"
#include "ResidVoltage.h"
#include "ScreensTestSupport.h"
#include "Segment.h"
#include "SegmentArray.h"
#include "Text.h"
#include "TestDeviceRoot.h"
#include "TopBar.h"
#include "VanuLabel.h"
#include "VanuParamLabel.h"
#include "VanuTextLabel.h"
#include "ViewLogFileDlg.h"
#include "VoltageBar.h"

#include <qwt_scale_widget.h>

#include <QDir>
#include <QLabel>
#include <QSet>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextDocument>
#include <QTranslator>
#include <QtTest>

#include <algorithm>

using namespace MainScreenTest;
using S = eAppState;

namespace {

// Extreme values of the parameters the screen shows.
struct Extremes
{
    long setVoltage;      // V
    long range;           // V
    int testMinutes;      // min
    ulong frequency;      // mHz
    unsigned char levels; // voltage levels of a step test
    unsigned char values; // values per level
    qint32 liveVoltage;   // mV
    qint64 liveCurrent;   // nA
    quint32 tanDelta;     // 1E-6
    quint64 capacitance;  // nF
    qint64 resistance;    // mOhm
};

// Accepts every phase selection while it exists; other modal dialogs that
// follow a mode change are cancelled.
struct PhaseCloser
{
    explicit PhaseCloser(MainWindow *window)
    {
        QObject::connect(&timer, &QTimer::timeout, [window] {
            PhaseSelectDlg *dialog = window->phaseSelectDlg();
            QWidget *modal = QApplication::activeModalWidget();
            if (dialog->isVisible() && modal == dialog)
                QMetaObject::invokeMethod(
                        dialog,
                        [dialog] {
                            if (dialog->isVisible())
                                dialog->accept();
                        },
                        Qt::QueuedConnection);
            else if (auto *other = qobject_cast<QDialog *>(modal))
                other->reject();
        });
        timer.start(5);
    }
    QTimer timer;
};

// The width and height the label's text takes at the label's own font.
QSize textSize(const QLabel *label)
{
    const QString text = label->text();
    if (Qt::mightBeRichText(text)) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        document.setDocumentMargin(0);
        document.setHtml(text);
        if (label->wordWrap())
            document.setTextWidth(label->contentsRect().width());
        return document.size().toSize();
    }
    const QFontMetrics metrics(label->font());
    if (label->wordWrap())
        return QSize(0, label->heightForWidth(label->width()) - 2 * label->margin());
    QSize size(0, 0);
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        size.setWidth(qMax(size.width(), metrics.horizontalAdvance(line)));
        // The ink of the line: a row of digits may sit in a label lower
        // than the font's line height without losing a pixel.
        size.rheight() +=
                line.isEmpty() ? metrics.height() : metrics.tightBoundingRect(line).height();
    }
    return size;
}

// The rounded frame the label is drawn in, if any.
const VanuLabel *frameOf(const QWidget *label, const QWidget *window)
{
    for (const QWidget *up = label->parentWidget(); up && up != window; up = up->parentWidget())
        if (const auto *frame = qobject_cast<const VanuLabel *>(up))
            return frame;
    return nullptr;
}

// Every label of the window that shows a text and cuts it, with its size.
QStringList cutLabels(QWidget *window)
{
    QCoreApplication::processEvents();
    QStringList cut;
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(window) || label->text().trimmed().isEmpty())
            continue;
        const QSize needed = textSize(label);
        const QRect room = label->contentsRect().marginsRemoved(
                QMargins(label->margin(), label->margin(), label->margin(), label->margin()));
        if (needed.width() > room.width() || needed.height() > room.height())
            cut << QStringLiteral("'%1' needs %2x%3 at %4 pt, has %5x%6")
                            .arg(label->text())
                            .arg(needed.width())
                            .arg(needed.height())
                            .arg(label->font().pointSize())
                            .arg(room.width())
                            .arg(room.height());
        // Inside a rounded frame the text keeps two pixels off the frame's
        // 2-pixel line (drawn from x = 1 to 3 and from width - 3 to width - 1).
        if (const VanuLabel *frame = frameOf(label, window)) {
            int left = room.left();
            if (label->alignment() & Qt::AlignHCenter)
                left += (room.width() - needed.width()) / 2;
            else if (label->alignment() & Qt::AlignRight)
                left = room.right() + 1 - needed.width();
            const int x = label->mapTo(frame, QPoint(left, 0)).x();
            if (!label->wordWrap() && (x < 6 || x + needed.width() > frame->width() - 6))
                cut << QStringLiteral("'%1' touches its frame (%2 to %3 of %4)")
                                .arg(label->text())
                                .arg(x)
                                .arg(x + needed.width())
                                .arg(frame->width());
        }
        // Nor may the label itself reach past the window.
        const QRect onWindow(label->mapTo(window, QPoint(0, 0)), label->size());
        if (!window->rect().contains(onWindow))
            cut << QStringLiteral("'%1' outside the window").arg(label->text());
    }
    return cut;
}

// The text strip under the wheel draws its text itself.
QString cutStripText(const Text *strip)
{
    const QRect area(QPoint(0, 0), strip->textRect().size());
    const QRect block =
            QFontMetrics(strip->font())
                    .boundingRect(area, Qt::AlignCenter | Qt::TextWordWrap, strip->text());
    if (block.width() <= area.width() && block.height() <= area.height())
        return QString();
    return QStringLiteral("wheel text '%1' needs %2x%3, has %4x%5")
            .arg(strip->text())
            .arg(block.width())
            .arg(block.height())
            .arg(area.width())
            .arg(area.height());
}

// Every plain entry text of every menu of the dial, shown in turn in the
// strip under the wheel, as the knob shows it when it lands on the entry.
QStringList cutEntryTexts(JogDial *dial)
{
    QStringList cut;
    Text *strip = dial->textStrip();
    const QString shown = strip->text();
    for (SegmentArray *menu : dial->findChildren<SegmentArray *>()) {
        for (int slot = 0; slot < menu->slotCount(); ++slot) {
            if (menu->isFree(slot))
                continue;
            const QString text = menu->segment(slot)->displayText();
            if (text.isEmpty() || text.contains(QLatin1Char('|')))
                continue;
            strip->setText(text);
            const QString why = cutStripText(strip);
            if (!why.isEmpty())
                cut << why;
        }
    }
    strip->setText(shown);
    cut.removeDuplicates();
    return cut;
}

// A unit with the modes of this family's VLF units and every feature, so
// that every menu entry they show is there.
void identifyEveryEntry(MainWindowFixture &f)
{
    f.identify({16, 17, 18, 19, 20, 21, 22, 23, 32, 44},
               stHVIdentification::FeatureBit0 | stHVIdentification::FeatureCosRectType2 |
                       stHVIdentification::FeatureBurnMode | stHVIdentification::FeatureTanDeltaE4);
}

// The main window at the panel's corner, shown, on a unit with the VLF
// modes, its menus loaded.
bool showWithEveryVlfMode(MainWindowFixture &f)
{
    f.window()->move(0, 0);
    if (!GuiTestSupport::showAndExpose(f.window()))
        return false;
    f.identify({16, 17, 18, 20, 21, 22, 23, 32});
    f.loadMenus();
    return true;
}

// The name a widget is reported by.
QString nameOf(const QWidget *widget)
{
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        if (!label->text().isEmpty())
            return QStringLiteral("'%1'").arg(label->text());
    return QString::fromLatin1(widget->metaObject()->className());
}

// Every visible widget of the window lies on the 640 x 480 panel, and what
// draws its own texts inside a rounded frame (the voltage bar, the chart's
// axes, the top bar's clock with its calendar picture) keeps clear of the
// frame's 2-pixel line; the bar's scale numbers fit the width the bar was
// given.
QStringList offPanelOrOnFrame(QWidget *window)
{
    QCoreApplication::processEvents();
    QStringList wrong;
    const QRect panel(0, 0, 640, 480);
    const QRect windowOnPanel(window->pos(), window->size());
    if (!panel.contains(windowOnPanel))
        wrong << QStringLiteral("window %1x%2").arg(window->width()).arg(window->height());
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(window) || widget->isWindow())
            continue;
        const QRect onWindow(widget->mapTo(window, QPoint(0, 0)), widget->size());
        if (!panel.contains(onWindow))
            wrong << QStringLiteral("%1 at %2,%3 %4x%5 off the panel")
                             .arg(nameOf(widget))
                             .arg(onWindow.x())
                             .arg(onWindow.y())
                             .arg(onWindow.width())
                             .arg(onWindow.height());
        const bool drawsTexts = qobject_cast<VoltageBar *>(widget) ||
                                qobject_cast<QwtScaleWidget *>(widget) ||
                                qobject_cast<DateTime *>(widget);
        const VanuLabel *frame = drawsTexts ? frameOf(widget, window) : nullptr;
        if (frame) {
            const QRect inFrame(widget->mapTo(frame, QPoint(0, 0)), widget->size());
            if (inFrame.left() < 4 || inFrame.right() > frame->width() - 5)
                wrong << QStringLiteral("%1 from %2 to %3 touches its frame of %4")
                                 .arg(nameOf(widget))
                                 .arg(inFrame.left())
                                 .arg(inFrame.right())
                                 .arg(frame->width());
        }
        if (const auto *bar = qobject_cast<VoltageBar *>(widget))
            if (bar->minimumSizeHint().width() > bar->width())
                wrong << QStringLiteral("bar scale needs %1 px, has %2")
                                 .arg(bar->minimumSizeHint().width())
                                 .arg(bar->width());
    }
    return wrong;
}

void keepScreen(QWidget *window, const QString &name)
{
    QDir().mkpath(QStringLiteral(SCREENS_DIR));
    GuiTestSupport::screenOf(window).save(QStringLiteral(SCREENS_DIR "/%1.png").arg(name));
}

} // namespace

Q_DECLARE_METATYPE(Extremes)

class tst_MainWindowFit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void noLabelCutsItsText_data();
    void noLabelCutsItsText();
    void noEntryTextCutUnderTheWheel();
    void noEntryShowsItsKey();
    void everyDialogOfTheSystemMenuFitsThePanel();
    void modeNamesStayReadable();

private:
    QTranslator m_translator;
};

void tst_MainWindowFit::initTestCase()
{
    QVERIFY2(m_translator.load(QStringLiteral(DEVICE_LANGUAGE_FILE)), DEVICE_LANGUAGE_FILE);
    QCoreApplication::installTranslator(&m_translator);
    DataModell::registerMetaTypes();
    qRegisterMetaType<eAppEvent>();
}

void tst_MainWindowFit::cleanupTestCase()
{
    QCoreApplication::removeTranslator(&m_translator);
}

void tst_MainWindowFit::noLabelCutsItsText_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<Extremes>("values");
    // The largest values of each kind, the smallest, and negative ones (a
    // DC test of negative polarity, a current flowing back).
    // Voltages in mV up to the 62 kV unit's peak, the frequency up to the
    // HV unit's 0.667 Hz, the test time up to 90 min (0: no limit); currents,
    // tan delta and capacitance beyond what a unit measures (over-range).
    const Extremes largest {62000000, 62000000,  90,     667,    255,        255,
                            62000000, 999999999, 999999, 999999, 99999999999};
    const Extremes smallest {0, 0, 0, 10, 1, 1, 0, 0, 0, 0, 0};
    const Extremes negative {-62000000, 62000000,   1,      100,  8, 10,
                             -62000000, -999999999, 100700, 1000, -1};
    const Extremes issue {10500000, 28000000,  60,     100,  3,  8,
                          10000000, -10000000, 100700, 1000, 500};
    for (int mode : {16, 17, 18, 20, 21, 22, 23, 32}) {
        QTest::addRow("%d largest", mode) << mode << largest;
        QTest::addRow("%d smallest", mode) << mode << smallest;
        QTest::addRow("%d negative", mode) << mode << negative;
        QTest::addRow("%d 10.5 kV", mode) << mode << issue;
    }
}

void tst_MainWindowFit::noLabelCutsItsText()
{
    QFETCH(int, mode);
    QFETCH(Extremes, values);
    MainWindowFixture f;
    MainWindow *w = f.window();
    QVERIFY(showWithEveryVlfMode(f));
    // Questions on the way (the phases, the next phase of a step test) are
    // answered while the case runs.
    PhaseCloser closer(w);
    f.dm().changeOperatingMode(OperatingModes::eOperatingMode(mode));
    TestControl::runPending();
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(int(f.dm().getOperatingMode()), mode);
    if (w->isSetupRunning())
        w->finishValueEntry();
    w->voltageChanged(values.setVoltage);
    w->voltageRangeChanged(values.range);
    stTestTime time;
    time.minutes = values.testMinutes;
    time.milliseconds = qint64(values.testMinutes) * 60000;
    w->testTimeChanged(time);
    w->frequencyChanged(values.frequency);
    w->voltageStepsChanged(values.levels);
    w->valuesPerVoltageStepChanged(values.values);
    QStringList cut = cutLabels(w);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
    if (!cut.isEmpty())
        keepScreen(w, tag + QStringLiteral("-idle"));
    QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("Idle: ") + cut.join(QLatin1String("; "))));
    // With no message in the top bar it shows the device's name.
    w->communicationDown(false);
    w->configElementChanged();
    w->topBar()->clearMessages(0, TopBar::kCategories - 1);
    QTRY_VERIFY(w->deviceNameLabel()->isVisibleTo(w));
    QVERIFY(!w->deviceNameLabel()->text().isEmpty());
    cut = cutLabels(w) + offPanelOrOnFrame(w);
    keepScreen(w, tag + QStringLiteral("-idle"));
    QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("Idle: ") + cut.join(QLatin1String("; "))));

    // The running test with its live values and the cable's values.
    w->appStateChanged(S::WaitLoadDetect, S::WaitForEffTestParameters);
    w->appStateChanged(S::WaitForEffTestParameters, S::TestReadyToRun);
    w->appStateChanged(S::TestReadyToRun, S::TestRunning);
    w->paramsLabel()->setCapacitance(values.capacitance);
    w->paramsLabel()->setResistance(values.resistance);
    w->paramsLabel()->setFrequency(quint32(values.frequency), true);
    w->actVoltageChanged(values.setVoltage);
    stMeasurementValues sample;
    sample.voltage = values.liveVoltage;
    sample.current = values.liveCurrent;
    for (quint32 elapsed : {1000u, 2000u, 3000u}) {
        sample.elapsedTime = elapsed;
        w->updateMeasurementValues(sample);
    }
    MeasurementValuesLabel *column = w->valuesLabel();
    column->setForcedWriteDelay(0);
    column->setNominalVoltage(values.liveVoltage, true);
    column->setRmsVoltage(values.liveVoltage);
    column->setRmsCurrent(values.liveCurrent);
    column->setLeakageCurrent(values.liveCurrent, true);
    column->setTanDelta(int(values.tanDelta));
    w->residVoltage()->setVoltage(int(values.liveVoltage / 1000));
    // Every row the mode shows carries its value.
    QTRY_VERIFY([column] {
        for (int row = 0; row < MeasurementValuesLabel::RowCount; ++row) {
            const VanuParamLabelBase *label = column->row(MeasurementValuesLabel::Row(row));
            if (label->isVisibleTo(column) && label->text().isEmpty())
                return false;
        }
        return true;
    }());
    cut = cutLabels(w) + offPanelOrOnFrame(w);
    keepScreen(w, tag + QStringLiteral("-running"));
    QVERIFY2(cut.isEmpty(),
             qPrintable(QStringLiteral("Running: ") + cut.join(QLatin1String("; "))));

    // The step test's value view in the chart's place: its readings, the
    // newest last, each row whole in the view.
    if (mode == 22) {
        ChartLabel *chart = w->chartLabel();
        chart->showType(1);
        QTableView *table = chart->table();
        QTRY_VERIFY(table->isVisible());
        QCoreApplication::processEvents();
        QStringList rows;
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const int top = table->rowViewportPosition(row);
            if (top < 0 || top + table->rowHeight(row) > table->viewport()->height())
                rows << QStringLiteral("row %1 at %2, %3 high in %4")
                                .arg(row + 1)
                                .arg(top)
                                .arg(table->rowHeight(row))
                                .arg(table->viewport()->height());
        }
        keepScreen(w, tag + QStringLiteral("-values"));
        chart->showType(0);
        QVERIFY2(rows.isEmpty(), qPrintable(rows.join(QLatin1String("; "))));

        // An evaluation that is not possible, with its reason, for each of
        // three phases: the whole text can be read in the chart's place.
        auto *notPossible = new QStandardItemModel(3, 1);
        for (int row = 0; row < 3; ++row)
            notPossible->setItem(row, new QStandardItem(QStringLiteral(
                                              "Evaluation not possible\nNot every level the "
                                              "standard requires was measured")));
        chart->setValuesModel(notPossible);
        chart->showType(1);
        QCoreApplication::processEvents();
        QStringList cells;
        for (int row = 0; row < 3; ++row) {
            const QModelIndex index = notPossible->index(row, 0);
            const QRect cell = table->visualRect(index);
            // The item view keeps a few pixels on either side of a text.
            const QRect needed =
                    table->fontMetrics().boundingRect(QRect(0, 0, cell.width() - 8, 10000),
                                                      Qt::TextWordWrap, index.data().toString());
            if (needed.height() > cell.height() || cell.bottom() > table->viewport()->height())
                cells << QStringLiteral("row %1: %2 high of %3 in %4")
                                 .arg(row + 1)
                                 .arg(cell.height())
                                 .arg(needed.height())
                                 .arg(table->viewport()->height());
        }
        keepScreen(w, tag + QStringLiteral("-notpossible"));
        QVERIFY2(cells.isEmpty(), qPrintable(cells.join(QLatin1String("; "))));
    }
}

// Every entry of every menu, the system menu's and every mode's pages, as
// the strip under the wheel shows it when the knob lands on it.
void tst_MainWindowFit::noEntryTextCutUnderTheWheel()
{
    MainWindowFixture f({}, false);
    QVERIFY(GuiTestSupport::showAndExpose(f.window()));
    identifyEveryEntry(f);
    f.loadMenus();
    const QStringList cut = cutEntryTexts(f.dial());
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1String("; "))));
}

// Every entry of every menu shows its English text, not the key it is
// looked up by: the language file holds a text for each key, under the
// operating modes' context or the menus' (some English texts are the key
// itself, so the file is asked, not the shown text compared).
void tst_MainWindowFit::noEntryShowsItsKey()
{
    MainWindowFixture f({}, false);
    identifyEveryEntry(f);
    f.loadMenus();
    QStringList raw;
    for (SegmentArray *menu : f.dial()->findChildren<SegmentArray *>()) {
        for (int slot = 0; slot < menu->slotCount(); ++slot) {
            if (menu->isFree(slot) || !menu->segment(slot)->isTranslatable())
                continue;
            const QByteArray key = menu->segment(slot)->text().toUtf8();
            if (m_translator.translate("Menu", key.constData()).isEmpty() &&
                m_translator.translate("TestModes", key.constData()).isEmpty())
                raw << menu->path() + QString::fromUtf8(key);
        }
    }
    raw.removeDuplicates();
    QVERIFY2(raw.isEmpty(), qPrintable(raw.join(QLatin1String("; "))));
}

// Every action entry the device's system menu holds (the platform's entries
// as the device's window handles them and the device's own: the HV unit's
// reboot and source status, the test-boost maintenance date, the
// configuration bits, the calibration), chosen in turn: each dialog it opens
// lies within the panel and shows its texts whole. Each is then cancelled,
// so nothing is deleted, reset or written.
void tst_MainWindowFit::everyDialogOfTheSystemMenuFitsThePanel()
{
    TestDeviceRoot root;
    MainWindowFixture f;
    MainWindow *w = f.window();
    QVERIFY(showWithEveryVlfMode(f));
    const QRect panel = w->geometry();

    // The action entries below /System/, by their full paths.
    QStringList actions;
    for (SegmentArray *menu : f.dial()->findChildren<SegmentArray *>()) {
        if (!menu->path().startsWith(QLatin1String("/System/")))
            continue;
        for (int slot = 0; slot < menu->slotCount(); ++slot) {
            if (menu->isFree(slot))
                continue;
            const QString text = menu->segment(slot)->text();
            if (menu->segment(slot)->subMenu().isEmpty() && text != QLatin1String("Back"))
                actions << menu->path() + text;
        }
    }
    actions.sort();
    for (const char *own :
         {"RebootHVUnit", "HvSourceStatus", "SetTBMaintDate", "LoadDetection", "CalibrationMode"})
        QVERIFY2(std::any_of(actions.begin(), actions.end(),
                             [own](const QString &path) {
                                 return path.endsWith(QLatin1Char('/') + QLatin1String(own));
                             }),
                 own);

    ScreensTest::EachNewDialogOnce dialogs(panel);
    for (const QString &action : qAsConst(actions)) {
        w->handleAction(action);
        QTRY_VERIFY2_WITH_TIMEOUT(ScreensTest::EachNewDialogOnce::noDialogShown(),
                                  qPrintable(action), 20000);
        if (f.dial()->mode() == JogDial::ValueChange)
            QTest::keyClick(f.dial(), Qt::Key_Return);
    }
    const QSet<QString> &seen = dialogs.seen;
    const QStringList &messages = dialogs.messages;
    qInfo("Dialogs seen: %s", qPrintable(QStringList(seen.begin(), seen.end()).join(' ')));
    // The device's own: the calibration, the source status list, the
    // maintenance-date question.
    for (const char *name : {"CalibrationDlg", "VanuListDlg"})
        QVERIFY2(seen.contains(QLatin1String(name)), name);
    const QString question =
            QCoreApplication::translate("Testboost", "ReallySetMaintDate").section('%', 0, 0);
    QVERIFY2(std::any_of(messages.begin(), messages.end(),
                         [&question](const QString &text) { return text.startsWith(question); }),
             qPrintable(messages.join(QLatin1String("; "))));
    QVERIFY2(dialogs.cut.isEmpty(), qPrintable(dialogs.cut.join(QLatin1String("; "))));
}


// Every operating mode's name in the mode title, the longest ones too
// ("Sheath fault pinpointing"): whole, and at a size that can be read, on
// two lines where one is too narrow.
void tst_MainWindowFit::modeNamesStayReadable()
{
    MainWindowFixture f;
    MainWindow *w = f.window();
    w->move(0, 0);
    QVERIFY(GuiTestSupport::showAndExpose(w));
    const QList<int> modes {16, 17, 18, 19, 20, 21, 22, 23, 32, 44};
    f.identify({16, 17, 18, 19, 20, 21, 22, 23, 32, 44});
    f.loadMenus();
    PhaseCloser closer(w);
    const int readable = FontSizes::pointSize(1);
    QStringList faults;
    for (int mode : modes) {
        f.dm().changeOperatingMode(OperatingModes::eOperatingMode(mode));
        TestControl::runPending();
        QTRY_VERIFY(!QApplication::activeModalWidget());
        if (w->isSetupRunning())
            w->finishValueEntry();
        QCoreApplication::processEvents();
        VanuTextLabel *line = w->modeLabel()->bottomLine();
        QTRY_VERIFY(!line->text().isEmpty());
        if (line->font().pointSize() < readable)
            faults << QStringLiteral("'%1' at %2 pt")
                              .arg(line->text())
                              .arg(line->font().pointSize());
        const QStringList cut = cutLabels(w->modeLabel());
        faults += cut;
    }
    keepScreen(w, QStringLiteral("mode-names"));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1String("; "))));
}

CORVANE_GUI_TEST_MAIN(tst_MainWindowFit)
#include "tst_mainwindowfit.moc"
