// The device's English language file against the main screen: the remote
// overlay, the safety and link messages, the test results, the prepare
// dialog's steps and every entry of the jog-dial menus show wording, never
// the bare key. A recording translator in front of the file notes every
// (context, key) that the screens ask for and the file does not hold.
#include "EvaluationModel.h"
#include "JogDial.h"
#include "MainWindowFixture.h"
#include "SegmentArray.h"
#include "Segment.h"
#include "TestData.h"
#include "TestErrorInfo.h"
#include "TestPrepareDlg.h"
#include "Text.h"
#include "TopBar.h"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QMutex>
#include <QSet>
#include <QTranslator>
#include <QtTest>

using namespace MainScreenTest;
using S = eAppState;

namespace {

// The language file with a record of what it could not translate.
class RecordingTranslator : public QTranslator
{
public:
    bool loadFile(const QString &path) { return m_file.load(path); }

    QString translate(const char *context, const char *source, const char *disambiguation,
                      int n) const override
    {
        const QString text = m_file.translate(context, source, disambiguation, n);
        if (text.isEmpty() && isSystemContext(context)) {
            QMutexLocker lock(&m_mutex);
            m_missing.insert(QStringLiteral("%1/%2").arg(QString::fromUtf8(context),
                                                         QString::fromUtf8(source)));
        }
        return text;
    }
    bool isEmpty() const override { return false; }

    QStringList missing() const
    {
        QMutexLocker lock(&m_mutex);
        QStringList list(m_missing.begin(), m_missing.end());
        list.sort();
        return list;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_missing.clear();
    }

private:
    // Qt's own contexts (QShortcut, QDialogButtonBox ...) are not ours, and the
    // HV unit's error texts are keys of their own that its firmware defines.
    static bool isSystemContext(const char *context)
    {
        const QByteArray c(context);
        if (c.size() > 1 && c[0] == 'Q' && QChar::isUpper(uint(uchar(c[1]))))
            return false;
        return c != "HVUnitError";
    }

    QTranslator m_file;
    mutable QMutex m_mutex; // guards m_missing (the log thread translates too)
    mutable QSet<QString> m_missing;
};

// A key is one word in camel case: no blank, no punctuation a sentence has.
bool looksLikeKey(const QString &text)
{
    static const QRegularExpression key(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*[a-z][A-Z]\\w*$"));
    return key.match(text).hasMatch();
}

// Lists every key without wording (a failure message would be cut short).
bool allTranslated(const RecordingTranslator &translator)
{
    const QStringList missing = translator.missing();
    for (const QString &key : missing)
        qWarning("no wording: %s", qPrintable(key));
    return missing.isEmpty();
}

// Keeps what a window shows for review.
void keepScreen(QWidget *window, const QString &name)
{
    QCoreApplication::processEvents();
    QDir().mkpath(QStringLiteral(SCREENS_DIR));
    // Drawn by the widget itself: a band inside the main window has no
    // window of its own to take from the screen.
    QVERIFY(window->grab().save(QStringLiteral(SCREENS_DIR "/%1.png").arg(name)));
}

QString topBarText(MainWindow *window)
{
    const QList<QLabel *> labels = window->topBar()->findChildren<QLabel *>();
    QStringList texts;
    for (QLabel *label : labels)
        if (label->isVisible() && !label->text().isEmpty())
            texts << label->text();
    return texts.join(QLatin1Char('|'));
}

} // namespace

class tst_MessageTexts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void remoteOverlay();
    void safetyAndLinkMessages_data();
    void safetyAndLinkMessages();
    void testResults();
    void prepareSteps();
    void testCourse();
    void tanDeltaTexts();
    void valueEditors_data();
    void valueEditors();
    void menuEntries();

private:
    RecordingTranslator m_translator;
};

void tst_MessageTexts::initTestCase()
{
    QVERIFY2(m_translator.loadFile(QStringLiteral(DEVICE_LANGUAGE_FILE)), DEVICE_LANGUAGE_FILE);
    QCoreApplication::installTranslator(&m_translator);
    DataModell::registerMetaTypes();
    qRegisterMetaType<eAppEvent>();
}

void tst_MessageTexts::cleanupTestCase()
{
    QCoreApplication::removeTranslator(&m_translator);
}

void tst_MessageTexts::init()
{
    m_translator.clear();
}

void tst_MessageTexts::remoteOverlay()
{
    MainWindowFixture f;
    f.setRemoteControlled(true);
    QLabel *overlay = f.window()->remoteControlLabel();
    QVERIFY(overlay);
    QVERIFY(!overlay->text().isEmpty());
    QVERIFY2(!looksLikeKey(overlay->text()), qPrintable(overlay->text()));
    QVERIFY(allTranslated(m_translator));
    keepScreen(overlay, QStringLiteral("remote-overlay"));
}

// The top bar's message for each open element of the safety circuit and for
// the lost link to the HV unit.
void tst_MessageTexts::safetyAndLinkMessages_data()
{
    QTest::addColumn<int>("openBit"); // -1: the link is lost
    QTest::newRow("link lost") << -1;
    for (int bit = 0; bit < 10; ++bit)
        QTest::newRow(qPrintable(QStringLiteral("element %1 open").arg(bit))) << bit;
}

void tst_MessageTexts::safetyAndLinkMessages()
{
    QFETCH(int, openBit);
    MainWindowFixture f({}, false);
    f.identify({16, 21});
    f.dm().changeOperatingMode(OperatingModes::OM_VlfRect);
    TestControl::runPending();
    MainWindow *window = f.window();
    QVERIFY(GuiTestSupport::showAndExpose(window));
    if (openBit < 0) {
        window->communicationDown(true);
    } else {
        f.dm().setSafetyCircuitState(1023 & ~(1 << openBit));
        TestControl::runPending();
        window->safetyCircuitChanged();
    }
    const QString shown = topBarText(window);
    QVERIFY(!shown.isEmpty());
    keepScreen(window, QStringLiteral("top-bar-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
    for (const QString &part : shown.split(QLatin1Char('|')))
        QVERIFY2(!looksLikeKey(part), qPrintable(shown));
    QVERIFY(allTranslated(m_translator));
}

// The texts of every result code as the result dialog shows them.
void tst_MessageTexts::testResults()
{
    QStringList lines;
    for (int result = 0; result <= 36; ++result) {
        stTestErrorInfo info;
        info.result = result;
        info.operatingMode = OperatingModes::OM_VlfRect;
        info.safetyCircuitBits = 1023 & ~1;
        info.hasLoadDetection = true;
        lines << TestData::testErrorMessage(info, false)
                         .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QVERIFY(allTranslated(m_translator));
    for (const QString &line : lines)
        QVERIFY2(!looksLikeKey(line), qPrintable(line));
}

// The prepare dialog through the states of a test's start.
void tst_MessageTexts::prepareSteps()
{
    MainWindowFixture f({}, false);
    f.loadMenus();
    f.identify({16, 21});
    f.dm().changeOperatingMode(OperatingModes::OM_VlfRect);
    TestControl::runPending();
    MainWindow *w = f.window();
    QVERIFY(GuiTestSupport::showAndExpose(w));
    const QList<QPair<S, S>> pairs {{S::Idle, S::InitTest},
                                    {S::InitTest, S::WaitHVFree},
                                    {S::WaitHVFree, S::WaitExtEmergOff},
                                    {S::WaitExtEmergOff, S::WaitConfirmOn},
                                    {S::WaitConfirmOn, S::WaitHVOn},
                                    {S::WaitHVOn, S::WaitLoadDetect}};
    QStringList steps;
    for (const auto &pair : pairs) {
        w->appStateChanged(pair.first, pair.second);
        steps << w->prepareDlg()->statusText();
    }
    QVERIFY(allTranslated(m_translator));
    for (const QString &step : steps) {
        const QString text = step.endsWith(QLatin1String("...")) ? step.chopped(3) : step;
        QVERIFY2(!looksLikeKey(text), qPrintable(step));
    }
    // While the load detection runs the dialog says so; "failed" belongs to
    // the result of a failed one only.
    QCOMPARE(steps.last(), QStringLiteral("Load detection in progress..."));
    QVERIFY(!QCoreApplication::translate("ErrorMessages", "LoadDetection").isEmpty());
    QVERIFY(QCoreApplication::translate("ErrorMessages", "LoadDetection").contains("failed"));
}

// A test through its screens: the confirmation of a changed frequency, the
// running test's labels, the result and the transfer dialogs. Every text
// of every widget on the screen is looked at.
void tst_MessageTexts::testCourse()
{
    MainWindowFixture f({}, false);
    f.loadMenus();
    f.identify({16, 21});
    DataModell &dm = f.dm();
    dm.changeOperatingMode(OperatingModes::OM_VlfRect);
    TestControl::runPending();
    MainWindow *w = f.window();
    QVERIFY(GuiTestSupport::showAndExpose(w));
    QStringList shown;
    auto collect = [&shown] {
        QCoreApplication::processEvents();
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            for (QLabel *label : top->findChildren<QLabel *>())
                if (label->isVisible())
                    shown << label->text().split(QLatin1Char('\n'));
        }
    };

    w->appStateChanged(S::WaitLoadDetect, S::WaitForEffTestParameters);
    dm.runValues()->setEffectiveFrequency(50);
    w->appStateChanged(S::WaitForEffTestParameters, S::WaitForConfirmation);
    collect();
    w->appStateChanged(S::WaitForConfirmation, S::TestReadyToRun);
    w->appStateChanged(S::TestReadyToRun, S::TestRunning);
    collect();
    dm.getTestData()->resetTestData();
    QVERIFY(dm.setTestResult(5));
    dm.addMeasurementValues(stMeasurementValues());
    w->appStateChanged(S::TestRunning, S::TestSoftStop);
    w->appStateChanged(S::TestSoftStop, S::TestFinalizing);
    w->appStateChanged(S::TestFinalizing, S::TransferringToHistory);
    w->appStateChanged(S::TransferringToHistory, S::TestFinished);
    collect();
    QPointer<QDialog> result = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    if (!result) {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible() && top != w && qobject_cast<QDialog *>(top))
                result = static_cast<QDialog *>(top);
    }
    QVERIFY(result);
    result->accept();
    collect();
    w->appStateChanged(S::TestFinished, S::Idle);

    QVERIFY(!shown.isEmpty());
    QVERIFY(allTranslated(m_translator));
    for (const QString &text : shown)
        QVERIFY2(!looksLikeKey(text.trimmed()), qPrintable(text));
}

// The step test's evaluation: criteria, insulations, results and the
// reasons why no evaluation is possible, as the tables and the summary show
// them.
void tst_MessageTexts::tanDeltaTexts()
{
    namespace E = TanDelta::evaluation;
    QStringList shown;
    for (int criterion : {E::None, E::IEEE2001, E::IEEE2013})
        shown << E::criterionText(criterion);
    for (int insulation = E::PE_XLPE; insulation <= E::TRXLPE; ++insulation)
        shown << E::insulationTypeText(insulation);
    for (int result :
         {E::HighlyDegraded, E::Aged, E::Good, E::ActionRequired, E::FurtherStudyAdvised,
          E::NoActionRequired, E::NoData, E::NoEvaluation, E::EvaluationNotPossible})
        shown << E::resultText(result);
    shown << E::preconditionsText(E::VoltageLevelsNotSupported | E::InsulationNotSupported |
                                          E::FrequencyNotSupported,
                                  QLatin1Char('\n'))
                     .split(QLatin1Char('\n'));
    QVERIFY(allTranslated(m_translator));
    for (const QString &text : shown)
        QVERIFY2(!looksLikeKey(text), qPrintable(text));
}

void tst_MessageTexts::valueEditors_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("action");
    const QList<QPair<int, const char *>> rows {
            {16, "Voltage"},        {16, "Frequency"},    {16, "TestTime"},
            {17, "VoltageType"},    {17, "DutyCycle"},    {17, "Factor"},
            {18, "Ramp"},           {18, "VoltageRange"}, {22, "NumberOfLevels"},
            {22, "ValuesPerLevel"}, {17, "CosRect Type"}};
    for (const auto &row : rows)
        QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(row.first).arg(row.second)))
                << row.first << QString::fromLatin1(row.second);
}

// The knob's value editors: the text strip under the wheel, the list
// entries and the text shown for zero.
void tst_MessageTexts::valueEditors()
{
    QFETCH(int, mode);
    QFETCH(QString, action);
    MainWindowFixture f({}, false);
    f.loadMenus();
    f.identify({16, 17, 18, 19, 20, 21, 22, 23, 44});
    f.dm().changeOperatingMode(OperatingModes::eOperatingMode(mode));
    TestControl::runPending();
    JogDial *dial = f.dial();
    f.window()->handleAction(QStringLiteral("/Test/SomeMode/Pre/") + action);
    QStringList shown {dial->textStrip()->text(), dial->zeroRepresentation()};
    shown << dial->valueList();
    QVERIFY(allTranslated(m_translator));
    for (const QString &text : shown)
        QVERIFY2(!looksLikeKey(text), qPrintable(text));
}

// Every entry of every menu the jog dial holds once the system menu, the
// operating modes and the device's entries are in place.
void tst_MessageTexts::menuEntries()
{
    MainWindowFixture f;
    f.identify({16, 17, 18, 19, 20, 21, 22, 23, 44});
    f.loadMenus();
    int entries = 0;
    for (SegmentArray *menu : f.dial()->findChildren<SegmentArray *>()) {
        for (int slot = 0; slot < menu->slotCount(); ++slot) {
            if (menu->isFree(slot))
                continue;
            auto *entry = qobject_cast<Segment *>(menu->segment(slot).data());
            if (!entry)
                continue;
            ++entries;
            entry->translatedText();
        }
    }
    QVERIFY(entries > 0);
    QVERIFY(allTranslated(m_translator));
}

CORVANE_GUI_TEST_MAIN(tst_MessageTexts)
#include "tst_messagetexts.moc"
