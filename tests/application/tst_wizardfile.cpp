// A wizard file on the stick of the demonstration device. This device keeps
// the configuration wizard off and names no wizard keys, so a file carrying
// configuration answers changes nothing: the program is brought up with such
// a file on the stick (values unlike the device's own), the wizard is then
// loaded and answered the way its dialog does it and handed to the data
// model, and the whole configuration store must be what it was, with the
// warning that counts the refused answers in the log. The application is the
// QApplication, so this program has its own main.

#include "Application.h"
#include "DataModell.h"
#include "DemoDevice.h"
#include "DeviceGui.h"
#include "GlobalFuncs.h"
#include "GlobalInstances.h"
#include "GuiTestSupport.h"
#include "IConfigBase.h"
#include "LogCapture.h"
#include "LoggingData.h"
#include "SystemFunctions.h"
#include "TestDeviceRoot.h"
#include "UpdatePackage.h"
#include "Wizard.h"
#include "WizardTestSupport.h"

#include <QDomDocument>
#include <QFile>
#include <QThreadPool>
#include <QtTest>

#include <cstdio>

namespace {

// Answers the file offers, each for a value this device keeps; the value the
// device holds is read after start-up and must differ.
struct Answer
{
    const char *path;
    const char *xpathValue; // as the file writes it, quotes and all
    const char *stepType;   // "integer" or "" (a yes/no step)
    const char *answer;     // what the operator enters
    QString expected;       // the value the answer would store
};

const Answer kAnswers[] = {
        {"/Settings/NRPPort", "4711", "integer", "1", QStringLiteral("4711")},
        {"/Device/VLFBoosterEmulation", "'true'", "", "1", QStringLiteral("true")},
        {"/Settings/DebugMode", "\"true\"", "", "1", QStringLiteral("true")},
        {"/General/SystemName", "Intruder", "", "1", QStringLiteral("Intruder")},
};

QByteArray wizardFileContent()
{
    QByteArray steps;
    int n = 0;
    for (const Answer &answer : kAnswers) {
        const QByteArray id = "s" + QByteArray::number(n++);
        const QByteArray children = "<question>" + id + "?</question><xpath>" + answer.path + "=" +
                                    answer.xpathValue + "</xpath>";
        const QByteArray type =
                *answer.stepType ? " type=\"" + QByteArray(answer.stepType) + "\"" : QByteArray();
        steps += WizardTest::step(id, children, type);
    }
    return WizardTest::wizardFile(steps);
}

// The stick's folder of the system, as the device names it before any
// configuration exists: the product tag, the application name its upper case.
QString wizardBoardPath()
{
    const QString tag = GlobalFuncs::productTag();
    return QStringLiteral("/USB/%1/%2.wiz").arg(tag, tag.toUpper());
}

// A configuration value as text, whatever its type; empty when missing.
QString valueText(IConfigBase *config, const QString &path)
{
    int type = IConfigBase::VT_Unknown;
    if (config->getValueType(nullptr, path, type) != IConfigBase::RC_Ok)
        return QString();
    switch (type) {
    case IConfigBase::VT_Bool: {
        bool flag = false;
        config->getBool(nullptr, path, flag);
        return flag ? QStringLiteral("true") : QStringLiteral("false");
    }
    case IConfigBase::VT_Long: {
        long number = 0;
        config->getLong(nullptr, path, number);
        return QString::number(number);
    }
    default: {
        QString text;
        config->getString(nullptr, path, text);
        return text;
    }
    }
}

TestDeviceRoot *s_root = nullptr;

} // namespace

class TstWizardFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Attached to the application's logging controller.
        LogCapture::instance();
    }

    void wizardFileOnTheStickChangesNoConfigurationValue()
    {
        auto *app = qobject_cast<Application *>(QCoreApplication::instance());
        QVERIFY(app);
        DataModell *model = app->dataModel();
        IConfigBase *config = getConfig();
        QVERIFY(model && config);

        // The file lies where the data model looks for it.
        QCOMPARE(GlobalFuncs::getPath(GlobalFuncs::PT_SystemDir) + QLatin1Char('/') +
                         QCoreApplication::applicationName() + QStringLiteral(".wiz"),
                 s_root->path(wizardBoardPath()));
        // The device names no wizard key and offers no wizard in its menu.
        QVERIFY(app->wizardKeys().isEmpty());
        QVERIFY(!model->getSystemFunctions()->isEnabled(SystemFunctions::ConfigWizard));

        // Start-up took nothing from the file: every value is still unlike
        // the file's.
        for (const Answer &answer : kAnswers) {
            const QString held = valueText(config, QString::fromLatin1(answer.path));
            QVERIFY2(!held.isEmpty() && held != answer.expected,
                     qPrintable(QStringLiteral("%1 holds \"%2\"")
                                        .arg(QLatin1String(answer.path), held)));
        }
        const QString storeBefore = config->document()->toString();
        QFile stored(config->fileName());
        const QByteArray fileBefore =
                stored.open(QIODevice::ReadOnly) ? stored.readAll() : QByteArray();
        stored.close();

        // Loaded from the stick when the wizard is first needed, and answered
        // step by step as its dialog does.
        WizardTest::Diagnostics diagnostics;
        auto *wizard = dynamic_cast<Wizard *>(model->getWizard());
        QVERIFY(wizard);
        QVERIFY2(!wizard->isEmpty(), qPrintable(diagnostics.lines().join('\n')));
        QCOMPARE(wizard->count(), int(std::size(kAnswers)));
        wizard->reset();
        QVERIFY(wizard->next());
        for (const Answer &answer : kAnswers) {
            QVERIFY2(wizard->setAnswer(QString::fromLatin1(answer.answer)), answer.path);
            wizard->next();
        }
        QCOMPARE(wizard->answerMap(false).size(), int(std::size(kAnswers)));

        LogCapture::instance().clear();
        model->saveWizardToConfiguration(wizard);

        for (const Answer &answer : kAnswers)
            QVERIFY2(valueText(config, QString::fromLatin1(answer.path)) != answer.expected,
                     answer.path);
        QCOMPARE(config->document()->toString(), storeBefore);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), fileBefore);

        // One warning counts every refused answer; nothing else is said.
        QList<LoggingData> said;
        for (const LoggingData &record : LogCapture::instance().records()) {
            if (record.className == QLatin1String("WizardConfiguration"))
                said << record;
        }
        QCOMPARE(said.size(), 1);
        QCOMPARE(said.at(0).level, int(LL_Warning));
        QCOMPARE(said.at(0).message,
                 QStringLiteral("Wizard answers not applied (not a wizard key)"));
        QCOMPARE(said.at(0).value, int(std::size(kAnswers)));
    }
};

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TestDeviceRoot root;
    root.writeFile(QStringLiteral("/dev/watchdog"), QByteArray());
    if (!GuiTestSupport::installFont(root.root())) {
        std::fprintf(stderr, "FAIL: the bundled font is missing\n");
        return 1;
    }
    if (!root.writeFile(wizardBoardPath(), wizardFileContent())) {
        std::fprintf(stderr, "FAIL: the wizard file could not be written\n");
        return 1;
    }
    s_root = &root;

    int failures = 0;
    {
        Application::Options options;
        options.createGui = createDeviceGui;
        options.onStep = DemoDevice::listenOnLoopback;
        DataModell::registerMetaTypes();
        updatePackage::registerMetaType();
        Application app(argc, argv, options);
        TstWizardFile checks;
        failures = QTest::qExec(&checks, app.arguments());
        QThreadPool::globalInstance()->waitForDone();
    }
    releaseDatabase();
    s_root = nullptr;
    return failures;
}

#include "tst_wizardfile.moc"
