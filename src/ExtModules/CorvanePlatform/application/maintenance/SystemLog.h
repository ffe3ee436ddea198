#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class DBBase;
class QDomNode;
class QTextStream;
class Statistics;

// The system log report: one text file with the device identity and
// versions, a dump of the XML configuration (secret values shown as "***"),
// the message and service logs in encoded form (SystemLogEncoding.h), the
// statistics and the performance indicators. What the databases and the
// configuration hold is read in the GUI thread; the encoding and the file
// write run in Qt's global thread pool, through QSaveFile, so no partial
// report is ever left. No event loop is turned while a report is made: its
// end arrives as SystemLogGenerated from an event of its own.
class SystemLog : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    // statistics: the settings database's namer (not owned).
    explicit SystemLog(Statistics *statistics, QObject *parent = nullptr);
    ~SystemLog() override;

    void setHeader(const QString &header);
    void appendExtraLines(unsigned index, const QStringList &lines);
    // Queues one generation into the directory.
    void start(const QDir &directory);
    // The generation under way writes no file and its result no longer counts.
    void cancel();
    QString lastFileName() const { return m_lastFileName; }

    // Test and benchmark hooks: the time source (local time by default) and
    // the database (the registered one by default; not owned).
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setDatabase(DBBase *db) { m_db = db; }

    // The whole report; configOk false when the configuration dump is missing.
    QByteArray buildReport(const QDateTime &now, bool *configOk);
    static QString fileNameFor(const QDateTime &now);

signals:
    void SystemLogGenerated(bool ok);

private slots:
    void generateSystemLog();

private:
    // The report's sections as read (GUI thread); the two logs still plain.
    struct Parts
    {
        QByteArray head; // configuration and identity
        QByteArray errorLog;
        QByteArray serviceLog;
        QByteArray tail; // statistics and performance indicators
        bool configOk = false;
    };
    Parts collect(const QDateTime &now);
    // The whole report from its parts; touches nothing else (any thread).
    static QByteArray assemble(const Parts &parts);

    bool writeConfigurationSection(QByteArray &out, const QDateTime &now);
    bool writeInfoSection(QByteArray &out);
    bool writePerformanceSection(QByteArray &out);
    static void writeEncoded(QByteArray &out, const QByteArray &plain);
    void dumpNode(QByteArray &out, const QDomNode &node, int depth, const QString &path);
    DBBase *database() const;

    QDir m_directory;
    QString m_header;
    QStringList m_versionLines;
    QStringList m_extraLines[2];
    QString m_lastFileName;
    Statistics *m_statistics = nullptr; // not owned
    DBBase *m_db = nullptr;             // not owned; null: the registered database
    Clock m_clock;
    // Set by cancel(); read by the write task of the generation under way.
    std::shared_ptr<std::atomic<bool>> m_cancelled;
};

// Opens the file through QSaveFile, writes all bytes and commits unless
// cancelled is set by then; true when the complete file is in place.
bool writeFileData(const QString &path, const QByteArray &data,
                   const std::shared_ptr<std::atomic<bool>> &cancelled = nullptr);
