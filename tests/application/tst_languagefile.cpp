// Every key the device's code hands to translation has an English text in
// the device's language files: no key is ever shown raw. The keys are read
// from the sources the way the code passes them:
//   - translate("Context", "Key"), TransObject("Context", "Key") and any call
//     with a pair of literals whose first is a known context
//     (showMessageDlg(category, "Context", "Key"), translated(...));
//   - a context and a key set together (context = "Context"; key = "Key";);
//   - a key chosen by a condition right after its context
//     ("Context", ok ? "KeyA" : "KeyB"), the literals bare or wrapped;
//   - a file's context constant (kContext = "Context", or any k-constant
//     whose value is a context: kCalibration = "Calibration") followed by a
//     key, and a key chosen by a condition (ok ? "KeyA" : "KeyB") or given
//     after a message category (report(MC_Error, "Key", ...)) in such a file;
//   - a message's context named only by showMessageDlg(category, "Context",
//     ...) or its constant, even where no language file has it yet;
//   - tr("Key") in a member of a class, the class being the context;
//   - helpers that fix the context (QString historyText(const char *key)
//     { return translate("History", key); }) called with a literal key.
// The HV unit's error texts are keys of its firmware and not read here.

#include <QDirIterator>
#include <QDomDocument>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

using Key = QPair<QString, QString>; // context, key

// A literal, bare or in one of Qt's string wrappers.
const QString kLiteral = QStringLiteral(
        R"((?:QStringLiteral|QLatin1String|QString::fromLatin1|QString::fromUtf8)?\s*\(?\s*)"
        R"re("([A-Za-z][A-Za-z0-9_]*)"\s*\)?)re");

QSet<Key> languageFileKeys(const QStringList &files)
{
    QSet<Key> keys;
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("Cannot read %s", qPrintable(path));
        QDomDocument document;
        if (!document.setContent(&file))
            qFatal("Not a language file: %s", qPrintable(path));
        const QDomNodeList contexts = document.elementsByTagName(QStringLiteral("context"));
        for (int i = 0; i < contexts.size(); ++i) {
            const QDomElement context = contexts.at(i).toElement();
            const QString name = context.firstChildElement(QStringLiteral("name")).text();
            for (QDomElement m = context.firstChildElement(QStringLiteral("message")); !m.isNull();
                 m = m.nextSiblingElement(QStringLiteral("message"))) {
                const QDomElement translation = m.firstChildElement(QStringLiteral("translation"));
                if (!translation.text().trimmed().isEmpty() &&
                    translation.attribute(QStringLiteral("type")) != QLatin1String("unfinished"))
                    keys.insert({name, m.firstChildElement(QStringLiteral("source")).text()});
            }
        }
    }
    return keys;
}

QHash<QString, QString> sources(const QString &root)
{
    QHash<QString, QString> texts;
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            texts.insert(QDir(root).relativeFilePath(file.fileName()),
                         QString::fromUtf8(file.readAll()));
    }
    return texts;
}

bool startsLower(const QString &key)
{
    return !key.isEmpty() && key.at(0).isLower();
}

// A file's string constants named kSomething, by name.
QHash<QString, QString> fileConstants(const QString &text)
{
    const QRegularExpression constant(QStringLiteral(R"re(\b(k\w+)\s*(?:\[\])?\s*=\s*)re") +
                                      kLiteral);
    QHash<QString, QString> constants;
    for (auto it = constant.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        constants.insert(m.captured(1), m.captured(2));
    }
    return constants;
}

// The keys the code passes to translation, each with the first file that
// passes it.
QHash<Key, QString> extractedKeys(const QHash<QString, QString> &files, QSet<QString> contexts)
{
    // Contexts named by the calls that always take one first.
    const QRegularExpression contextCall(QStringLiteral(R"(\b(?:translate|TransObject)\(\s*)") +
                                         kLiteral + QStringLiteral(R"(\s*,)"));
    // A message dialog's context, a literal or a constant of the file.
    const QRegularExpression messageCall(
            QStringLiteral(
                    R"re(\bshowMessageDlg\(\s*[^,;()]*(?:\([^()]*\))?[^,;()]*,\s*(?:(?:QString::fromLatin1|QLatin1String|QStringLiteral)\s*\(\s*)?(?:"(\w+)"|(k\w+))\s*\)?\s*,\s*)re") +
            kLiteral);
    for (const QString &text : files) {
        for (auto it = contextCall.globalMatch(text); it.hasNext();)
            contexts.insert(it.next().captured(1));
        const QHash<QString, QString> constants = fileConstants(text);
        for (auto it = messageCall.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QString context =
                    m.captured(1).isEmpty() ? constants.value(m.captured(2)) : m.captured(1);
            if (!context.isEmpty())
                contexts.insert(context);
        }
    }

    // The HV unit's error texts: keys of its firmware, whatever names them.
    contexts.remove(QStringLiteral("HVUnitError"));

    // Helpers that fix the context.
    QHash<QString, QString> helpers; // helper -> context
    const QRegularExpression helper(QStringLiteral(
            R"(QString\s+(\w+)\(\s*const\s+(?:char\s*\*|QString\s*&)\s*(\w+)\s*\)\s*\{([^}]*)\})"));
    for (const QString &text : files) {
        for (auto it = helper.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QRegularExpression body(QStringLiteral(R"re("(\w+)"\s*\)?\s*,\s*[^;]*\b)re") +
                                          QRegularExpression::escape(m.captured(2)) +
                                          QStringLiteral(R"(\b)"));
            const QRegularExpressionMatch b = body.match(m.captured(3));
            if (b.hasMatch() && contexts.contains(b.captured(1)))
                helpers.insert(m.captured(1), b.captured(1));
        }
    }

    QHash<Key, QString> found;
    auto add = [&found](const QString &context, const QString &key, const QString &file) {
        if (!found.contains({context, key}))
            found.insert({context, key}, file);
    };
    const QRegularExpression pair(kLiteral + QStringLiteral(R"(\s*,\s*)") + kLiteral);
    // Class and method names, not texts: after a log line's value argument,
    // and in the look-up of the GUI object.
    const QRegularExpression notTexts(QStringLiteral(R"((?:-?\d+\s*,|\btoolkitGUI)\s*$)"));
    const QRegularExpression assigned(
            QStringLiteral(R"re(\bcontext\s*=\s*"(\w+)"\s*;\s*key\s*=\s*"(\w+)"\s*;)re"));
    const QRegularExpression afterCategory(QStringLiteral(R"re(\bCat\w+\s*,\s*"([A-Z]\w*)")re"));
    const QRegularExpression choice(QStringLiteral(R"(\?\s*)") + kLiteral +
                                    QStringLiteral(R"(\s*:\s*)") + kLiteral);
    // A context, then a key chosen by a condition.
    const QRegularExpression pairChoice(kLiteral + QStringLiteral(R"(\s*,\s*[^,;?\x22]*\?\s*)") +
                                        kLiteral + QStringLiteral(R"(\s*:\s*)") + kLiteral);
    const QRegularExpression classMember(QStringLiteral(R"(^\w[\w\s\*&<>:,]*\b(\w+)::~?\w+\()"),
                                         QRegularExpression::MultilineOption);
    const QRegularExpression trCall(QStringLiteral(R"(\btr\(\s*)") + kLiteral);
    for (auto file = files.cbegin(); file != files.cend(); ++file) {
        const QString &text = file.value();
        for (auto it = pair.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (!contexts.contains(m.captured(1)) ||
                notTexts.match(text.mid(qMax(0, m.capturedStart() - 12),
                                        qMin(12, m.capturedStart())))
                        .hasMatch())
                continue;
            add(m.captured(1), m.captured(2), file.key());
        }
        for (auto it = pairChoice.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (!contexts.contains(m.captured(1)))
                continue;
            for (int i : {2, 3})
                add(m.captured(1), m.captured(i), file.key());
        }
        for (auto it = trCall.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            // The class of the member the call stands in: the last
            // definition Class::member( before it.
            QString owner;
            for (auto d = classMember.globalMatch(text.left(m.capturedStart())); d.hasNext();)
                owner = d.next().captured(1);
            if (!owner.isEmpty())
                add(owner, m.captured(1), file.key());
        }
        for (auto it = assigned.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            add(m.captured(1), m.captured(2), file.key());
        }
        const QHash<QString, QString> constants = fileConstants(text);
        for (auto c = constants.cbegin(); c != constants.cend(); ++c) {
            // A constant that names a context, once its name says so or it
            // stands as a context before a key.
            if (!contexts.contains(c.value()))
                continue;
            const QRegularExpression use(QStringLiteral(R"(\b)") + c.key() +
                                         QStringLiteral(R"(\b\s*\)?\s*,\s*)") + kLiteral);
            bool used = c.key().contains(QLatin1String("Context"));
            for (auto u = use.globalMatch(text); u.hasNext();) {
                const QString key = u.next().captured(1);
                if (!startsLower(key)) {
                    add(c.value(), key, file.key());
                    used = true;
                }
            }
            if (!used)
                continue;
            for (auto u = afterCategory.globalMatch(text); u.hasNext();)
                add(c.value(), u.next().captured(1), file.key());
            for (auto u = choice.globalMatch(text); u.hasNext();) {
                const QRegularExpressionMatch m = u.next();
                for (int i : {1, 2})
                    if (!startsLower(m.captured(i)))
                        add(c.value(), m.captured(i), file.key());
            }
        }
        for (auto h = helpers.cbegin(); h != helpers.cend(); ++h) {
            const QRegularExpression call(QStringLiteral(R"(\b)") + h.key() +
                                          QStringLiteral(R"(\(\s*)") + kLiteral);
            for (auto it = call.globalMatch(text); it.hasNext();)
                add(h.value(), it.next().captured(1), file.key());
        }
    }
    return found;
}

} // namespace

class tst_LanguageFile : public QObject
{
    Q_OBJECT

private slots:
    void everyKeyHasEnglishText()
    {
        const QSet<Key> english = languageFileKeys(
                {QStringLiteral(CORVANE_SOURCE_DIR "/tools/platform/tqa45-English.ts"),
                 QStringLiteral(CORVANE_SOURCE_DIR "/src/application/languages/tqa45-English.ts")});
        QVERIFY(!english.isEmpty());
        QSet<QString> contexts;
        for (const Key &key : english)
            contexts.insert(key.first);
        const QHash<Key, QString> used =
                extractedKeys(sources(QStringLiteral(CORVANE_SOURCE_DIR "/src")), contexts);

        // Keys once shown raw, each passed in one of the forms above: the
        // reading of the sources must find them.
        const QList<Key> once = {
                {"LogfileManager", "SystemLogSuccessfullyExported"},
                {"LogfileManager", "ExportingLogToDir"},
                {"History", "HistoryActions"},
                {"History", "CopyToUSB"},
                {"Database", "DefaultValuesSuccessfullyReset"},
                {"TanDelta", "PresentVoltageLevels"},
                {"Statemachine", "LoadDetection"},
                {"History", "DataSuccessfullyExported"},
                {"History", "UnableToExportData"},
                {"Testboost", "MaintDateSuccessfullySet"},
                {"Testboost", "UnableToSetMaintDate"},
                {"Calibration", "ParameterOutOfRange"},
                {"UpdateManager", "WritingUpdateToFlash"},
        };
        for (const Key &key : once)
            QVERIFY2(used.contains(key), qPrintable(key.first + "/" + key.second));

        QStringList missing;
        for (auto it = used.cbegin(); it != used.cend(); ++it) {
            if (!english.contains(it.key()))
                missing << QStringLiteral("%1/%2 (%3)")
                                   .arg(it.key().first, it.key().second, it.value());
        }
        missing.sort();
        QVERIFY2(missing.isEmpty(), qPrintable("no English text: " + missing.join(", ")));
    }
};

QTEST_GUILESS_MAIN(tst_LanguageFile)
#include "tst_languagefile.moc"
