/*
 * Builds the text report in two stages and writes it to a file. collect() reads the configuration,
 * logs and counters into a Parts value in the calling thread; assemble() then encodes the two logs
 * and joins the sections, using nothing but that value, so it can run in a pool task. start()
 * queues this and the end is signalled later, while buildReport() does both stages at once and
 * returns the bytes. One shared flag per start() links cancel() with the write task and with the
 * handler of its end.
 */
#include "SystemLog.h"

#include "ConfigKeyXML.h"
#include "ConfigfileManager.h"
#include "OutsideXml.h"
#include "DBBase.h"
#include "DataModelBase.h"
#include "GlobalFuncs.h"
#include "MaintenanceLog.h"
#include "SecretConfigValues.h"
#include "Statistics.h"
#include "SystemLogEncoding.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QFutureWatcher>
#include <QSaveFile>
#include <QTimer>
#include <QtConcurrent>

namespace {

QString versionText(int code, int detail)
{
    DataModelBase *model = getDataModel();
    return model ? model->getVersionByCode(code, detail) : QStringLiteral("?");
}

void appendLine(QByteArray &out, const QString &line)
{
    out.append(line.toUtf8());
    out.append('\n');
}

} // namespace

bool writeFileData(const QString &path, const QByteArray &data,
                   const std::shared_ptr<std::atomic<bool>> &cancelled)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // After cancelWriting(), commit() discards the temporary file and leaves whatever stood at the
    // path before.
    if (file.write(data) != data.size() || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        file.commit();
        return false;
    }
    // Tested as late as possible, just before the file would appear under its name. A cancel that
    // comes after this test is handled in generateSystemLog(), which removes the finished file.
    if (cancelled && cancelled->load()) {
        file.cancelWriting();
        file.commit();
        return false;
    }
    return file.commit();
}

SystemLog::SystemLog(Statistics *statistics, QObject *parent)
    : QObject(parent)
    , m_statistics(statistics)
    , m_clock([]() { return QDateTime::currentDateTime(); })
{
    // The versions are read once, here, so the data model should be registered before this object
    // is made; without it each line shows "?".
    m_versionLines << QStringLiteral("Bootloader Version: %1").arg(versionText(4, 0))
                   << QStringLiteral("Kernel Version: %1").arg(versionText(5, 0))
                   << QStringLiteral("Filesystem Version: %1").arg(versionText(6, 0))
                   << QStringLiteral("Application Version: %1").arg(versionText(7, 1))
                   << QStringLiteral("Application Data Version: %1").arg(versionText(8, 0))
                   << QStringLiteral("Fonts Version: %1").arg(versionText(9, 0));
}

SystemLog::~SystemLog() = default;

void SystemLog::setHeader(const QString &header)
{
    // Also drops the extra lines, so the header has to be set before appendExtraLines() is called
    // for the same report.
    m_header = header;
    m_extraLines[0].clear();
    m_extraLines[1].clear();
}

void SystemLog::appendExtraLines(unsigned index, const QStringList &lines)
{
    // Lines of index 0 are printed after the versions, those of index 1 after the hardware ID. Any
    // other index is ignored.
    if (index < 2)
        m_extraLines[index] << lines;
}

void SystemLog::start(const QDir &directory)
{
    m_directory = directory;
    // A new flag for each start: a cancel() of an earlier generation cannot stop this one, and a
    // write task still running keeps the flag it captured.
    m_cancelled = std::make_shared<std::atomic<bool>>(false);
    QTimer::singleShot(0, this, &SystemLog::generateSystemLog);
}

void SystemLog::cancel()
{
    if (m_cancelled)
        m_cancelled->store(true);
}

DBBase *SystemLog::database() const
{
    return m_db ? m_db : getDBBase();
}

QString SystemLog::fileNameFor(const QDateTime &now)
{
    // The system name is put in after the date is formatted; as part of the format, its letters
    // could be read as date fields. The name goes down to the minute, so 14:07 ends it in
    // "_14_07.txt".
    return now.toString(QStringLiteral("'%1_'yyyy'_'MM'_'dd'_'hh'_'mm"))
                   .arg(GlobalFuncs::getSystemName()) +
           QStringLiteral(".txt");
}

void SystemLog::dumpNode(QByteArray &out, const QDomNode &node, int depth, const QString &path)
{
    if (!node.isElement())
        return;
    const QDomElement element = node.toElement();
    const QString name = element.attribute(QStringLiteral("name"));
    // One space per level: a value "port" at depth 1 is printed as a space, "port", a tab and its
    // text.
    const QString indent(depth, QLatin1Char(' '));
    const QString ownPath = path + QLatin1Char('/') + name;
    if (element.tagName() == QLatin1String("value")) {
        // The path with all its parent keys is needed here, since a value can be secret because of
        // the key it stands in.
        const QString text = SecretConfigValues::isSecret(ownPath)
                                     ? QString::fromLatin1(SecretConfigValues::Mask)
                                     : element.text();
        appendLine(out, indent + name + QLatin1Char('\t') + text);
        return;
    }
    appendLine(out, indent + name);
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling())
        dumpNode(out, child, depth + 1, ownPath);
}

bool SystemLog::writeConfigurationSection(QByteArray &out, const QDateTime &now)
{
    DataModelBase *model = getDataModel();
    // The identity lines come before the configuration is read, so they are in the report even
    // when this method returns false.
    appendLine(out, QStringLiteral(";configuration"));
    appendLine(out, QString());
    appendLine(out, m_header);
    appendLine(out, QString());
    appendLine(out, now.toString());
    appendLine(out, QStringLiteral("Serial number: ") +
                            (model ? model->getSerialNumber() : QStringLiteral("?")));
    for (const QString &line : qAsConst(m_versionLines))
        appendLine(out, line);
    for (const QString &line : qAsConst(m_extraLines[0]))
        appendLine(out, line);
    appendLine(out,
               QStringLiteral("MAC address: %1").arg(model ? model->getMACAddress() : QString()));
    appendLine(out, QStringLiteral("Hardware ID: ") + (model ? model->getHardwareId() : QString()));
    appendLine(out, QString());
    for (const QString &line : qAsConst(m_extraLines[1]))
        appendLine(out, line);

    // The live file may have come in by an import: it is read like any file
    // from outside, bounded before it is parsed.
    QDomDocument document(QStringLiteral("configfile"));
    QByteArray content;
    QString reason;
    OutsideXmlBounds bounds;
    bounds.maxBytes = ConfigfileManager::MaxImportSize * 8;
    // Also limits how deep dumpNode() can recurse.
    bounds.maxDepth = ConfigKeyXML::kMaxDepth;
    bounds.maxAttributes = 64;
    // An element takes more than one byte, so this count cannot be exceeded within maxBytes; size
    // is the effective limit.
    bounds.maxElements = bounds.maxBytes;
    if (readOutsideFile(ConfigfileManager::liveFilePath(), bounds.maxBytes, &content, &reason)) {
        const OutsideXmlProblem problem = checkOutsideXml(content, bounds);
        if (!problem.ok())
            reason = QStringLiteral("%1 at %2,%3")
                             .arg(problem.reason)
                             .arg(problem.line)
                             .arg(problem.column);
    }
    // The reason is tested first, so content that failed the bounds check does not reach the DOM
    // parser.
    if (!reason.isEmpty() || !document.setContent(content)) {
        MaintenanceLog::error(
                "SystemLog", "writeConfigurationSection",
                QStringLiteral("No configuration to dump") +
                        (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
        return false;
    }
    // Only what stands below the root's first child is dumped. The name of that child is not
    // printed but starts the paths, so that secrets are recognized by their place.
    const QDomNode first = document.documentElement().firstChild();
    const QString basePath =
            first.isElement()
                    ? QLatin1Char('/') + first.toElement().attribute(QStringLiteral("name"))
                    : QString();
    for (QDomNode node = first.firstChild(); !node.isNull(); node = node.nextSibling()) {
        dumpNode(out, node, 0, basePath);
        // An empty line closes each key's block; values directly at this level follow each other
        // without one.
        if (node.isElement() && node.toElement().tagName() != QLatin1String("value"))
            appendLine(out, QString());
        else if (!node.isElement())
            appendLine(out, QString());
    }
    return true;
}

void SystemLog::writeEncoded(QByteArray &out, const QByteArray &plain)
{
    // Line by line over the listing, so no second copy of it is made. Runs
    // in the writing task, off the screen's thread: nothing to yield to.
    SystemLogEncoding::Encoder encoder;
    const auto noYield = [] {};
    const char *data = plain.constData();
    const int size = plain.size();
    int start = 0;
    while (start < size) {
        // "a\n\nb" gives three lines, the middle one encoded as a bare "#". A final line break
        // adds no empty line, since start then equals size.
        int end = plain.indexOf('\n', start);
        if (end < 0)
            end = size;
        QByteArray line(data + start, end - start);
        // QString::fromUtf8() stops at a NUL, which would cut off the rest of the line.
        line.replace('\0', ' ');
        out.append(encoder.encodeLine(QString::fromUtf8(line), noYield));
        start = end + 1;
    }
}

bool SystemLog::writeInfoSection(QByteArray &out)
{
    DBBase *db = database();
    // Without a database the list is empty, so db is not dereferenced in the loop and just the
    // headings are written.
    const QList<int> ids = db ? db->getStatisticIds() : QList<int>();
    out.append("\n;info\n\n");
    // Statistic 12 with 3 events becomes ":12:0:0:0:0:3:"; the second list maps the same id to its
    // name.
    for (const int id : ids)
        appendLine(out, QStringLiteral(":%1:0:0:0:0:%2:").arg(id).arg(db->getEventCount(id)));
    out.append("\n;info_ext\n\n");
    for (const int id : ids) {
        appendLine(out, QStringLiteral("%1:%2").arg(id).arg(
                                m_statistics ? m_statistics->getParameterName(id) : QString()));
    }
    return true;
}

bool SystemLog::writePerformanceSection(QByteArray &out)
{
    DBBase *db = database();
    const QList<int> ids = db ? db->getPerformanceIndicatorIds() : QList<int>();
    out.append("\n;perf_ind\n\n");
    for (int i = 0; i < ids.size(); ++i) {
        const int classes = db->getPerformanceIndicatorClasses(ids.at(i)).size();
        for (int c = 0; c < classes; ++c) {
            const qint32 value = static_cast<qint32>(db->getPerformanceIndicator(ids.at(i), c));
            // Unlike the statistics, an indicator is numbered by its position in the list, not by
            // its id. With ids 40 and 41, class 2 of id 41 holding 7 gives ":1:2:0:0:0:7:". The
            // name list below has to use the same positions.
            appendLine(out, QStringLiteral(":%1:%2:0:0:0:%3:").arg(i).arg(c).arg(value));
        }
    }
    out.append("\n;perf_ind_ext\n\n");
    for (int i = 0; i < ids.size(); ++i) {
        appendLine(out,
                   QStringLiteral("%1:%2").arg(i).arg(
                           m_statistics ? m_statistics->getParameterName(ids.at(i)) : QString()));
    }
    return true;
}

SystemLog::Parts SystemLog::collect(const QDateTime &now)
{
    Parts parts;
    // A missing configuration dump is recorded but does not stop the report; the logs and counters
    // are still collected.
    parts.configOk = writeConfigurationSection(parts.head, now);
    if (DBBase *db = database()) {
        db->exportMessageLog(parts.errorLog);
        db->exportServiceLog(parts.serviceLog);
    }
    writeInfoSection(parts.tail);
    writePerformanceSection(parts.tail);
    return parts;
}

QByteArray SystemLog::assemble(const Parts &parts)
{
    // The headings are written even for empty logs, so the sections keep their order and number.
    QByteArray out = parts.head;
    out.append("\n;error log\n\n");
    writeEncoded(out, parts.errorLog);
    out.append("\n;service log\n\n");
    writeEncoded(out, parts.serviceLog);
    out.append(parts.tail);
    return out;
}

QByteArray SystemLog::buildReport(const QDateTime &now, bool *configOk)
{
    const Parts parts = collect(now);
    if (configOk)
        *configOk = parts.configOk;
    return assemble(parts);
}

void SystemLog::generateSystemLog()
{
    // The local copy shares ownership of the flag with the task and the handler, whatever becomes
    // of the member. The fallback serves a call that start() did not prepare.
    const auto cancelled = m_cancelled ? m_cancelled : std::make_shared<std::atomic<bool>>(false);
    // Read once, so the time in the report and the time in the file name agree.
    const QDateTime now = m_clock();
    // What the databases and the configuration hold is read here, in the
    // screen's thread that owns them; the encoding and the file go to a pool
    // task. Its end comes back as an event: nothing here waits for it, so
    // no other event runs inside this generation.
    Parts parts = collect(now);
    const bool configOk = parts.configOk;
    const QString fileName = fileNameFor(now);
    const QString path = m_directory.absolutePath() + QLatin1Char('/') + fileName;
    auto *watcher = new QFutureWatcher<bool>(this);
    // Connected before setFuture(), so that the end of a very short task is not missed. With this
    // object as context, the handler is dropped when the object is destroyed.
    connect(watcher, &QFutureWatcher<bool>::finished, this,
            [this, watcher, cancelled, path, fileName, configOk] {
                watcher->deleteLater();
                const bool written = !watcher->isCanceled() && watcher->result();
                // A cancelled generation ends without a signal, so nobody should wait for one
                // after cancel().
                if (cancelled->load()) {
                    // The export this report belonged to has ended already.
                    if (written)
                        QFile::remove(path);
                    return;
                }
                if (!written) {
                    MaintenanceLog::error("SystemLog", "generateSystemLog",
                                          QStringLiteral("Cannot write %1").arg(path));
                }
                // A report without its configuration dump stays on disk but counts as failed, and
                // lastFileName() keeps the earlier name. On success the name is set before the
                // signal, so that a slot can read it.
                const bool result = configOk && written;
                if (result)
                    m_lastFileName = fileName;
                emit SystemLogGenerated(result);
            });
    // The parts are moved into the task, which spares a copy of the logs; parts must not be used
    // after this. The task does not touch this object.
    watcher->setFuture(QtConcurrent::run([parts = std::move(parts), path, cancelled]() {
        return writeFileData(path, assemble(parts), cancelled);
    }));
}
