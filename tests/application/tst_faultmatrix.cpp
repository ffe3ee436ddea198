// The fault matrix: every state of a test against every fault, on the whole
// device application and the HV-unit simulator (FaultMatrix.h). One column of
// the matrix (one fault) per run; each cell runs in a process of its own.
//
//   tst_faultmatrix [<fault> [<QtTest arguments>]]   the column of that fault;
//       "cancel" without one; e.g. "hv-early cell:WaitConfirmOn" runs one cell
//   tst_faultmatrix --cell <state> <fault>, --device <what>   (FaultMatrix.h)

#include "FaultMatrix.h"

#include <QCoreApplication>
#include <QProcess>
#include <QtTest>

using FaultMatrix::Fault;

class TstFaultMatrix : public QObject
{
    Q_OBJECT

public:
    explicit TstFaultMatrix(Fault fault)
        : m_fault(fault)
    { }

private slots:
    // The check of the stop's time can fail: a stop planted a second after
    // its fault, one just over the limit and a missing one are each caught;
    // one in time is not.
    void lateStopIsCaught_data()
    {
        QTest::addColumn<qint64>("faultAt");
        QTest::addColumn<qint64>("stopAt");
        QTest::addColumn<bool>("late");
        QTest::newRow("in time") << qint64(5000) << qint64(5400) << false;
        QTest::newRow("at the limit")
                << qint64(5000) << qint64(5000) + FaultMatrix::kStopLimitMs << false;
        QTest::newRow("one ms over")
                << qint64(5000) << qint64(5000) + FaultMatrix::kStopLimitMs + 1 << true;
        QTest::newRow("planted second") << qint64(5000) << qint64(6000) << true;
        QTest::newRow("none") << qint64(5000) << qint64(-1) << true;
    }
    void lateStopIsCaught()
    {
        QFETCH(qint64, faultAt);
        QFETCH(qint64, stopAt);
        QFETCH(bool, late);
        QCOMPARE(!FaultMatrix::lateStop(faultAt, stopAt).isEmpty(), late);
    }

    // Which stop is the fault's: the set-up's own stop is the one its clock
    // follows, with only readings between; any command between makes it
    // another stop, and so does a stop with nothing after it.
    void faultsStopFound_data()
    {
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<int>("faultsStop");
        const QString stop = QStringLiteral(">s."), half = QStringLiteral(">x."),
                      poll = QStringLiteral(">W."), read = QStringLiteral(">K16."),
                      clock = QStringLiteral(">z100C07EA0C2F10."),
                      voltage = QStringLiteral(">u01312D00.");
        QTest::newRow("set-up's own stop, then the fault's")
                << QStringList {stop, half, poll, clock, voltage, stop, half} << 5;
        QTest::newRow("readings between the set-up's stop and its clock")
                << QStringList {stop, half, poll, read, poll, clock, voltage, stop} << 7;
        QTest::newRow("a command between") << QStringList {stop, half, voltage, clock} << 0;
        QTest::newRow("the stop alone") << QStringList {stop, half, poll} << 0;
        QTest::newRow("no stop") << QStringList {poll, clock, voltage} << -1;
    }
    void faultsStopFound()
    {
        QFETCH(QStringList, frames);
        QFETCH(int, faultsStop);
        QList<HVUnitSimulator::TimedRequest> requests;
        for (const QString &frame : frames) {
            HVUnitSimulator::TimedRequest request;
            request.ms = 1000 + requests.size();
            request.frame = frame;
            request.heard = true;
            requests << request;
        }
        QCOMPARE(FaultMatrix::stopOtherThanSetUps(requests, 1000), faultsStop);
    }

    // A new test is started only once the reader has taken in the chain the
    // fixture closed: a picture that still shows an element open, or one
    // whose last sample did not settle, is a change still being filtered.
    void chainTakenIn_data()
    {
        QTest::addColumn<int>("elements");
        QTest::addColumn<bool>("settled");
        QTest::addColumn<bool>("readOk");
        QTest::addColumn<bool>("takenIn");
        const int all = SafetyCircuitState::AllClosed;
        QTest::newRow("closed, settled") << all << true << true << true;
        QTest::newRow("HV-on still open") << (all & ~(1 << 9)) << true << true << false;
        QTest::newRow("closed, being filtered") << all << false << true << false;
        QTest::newRow("closed, read failed") << all << true << false << false;
    }
    void chainTakenIn()
    {
        QFETCH(int, elements);
        QFETCH(bool, settled);
        QFETCH(bool, readOk);
        QFETCH(bool, takenIn);
        SafetyCircuitPicture picture;
        picture.readerRunning = true;
        picture.readOk = readOk;
        picture.elements = elements;
        picture.settled = settled;
        picture.driverKnown = true;
        QCOMPARE(FaultMatrix::chainTakenIn(picture, SafetyCircuitState::AllClosed), takenIn);
    }

    void cell_data()
    {
        QTest::addColumn<QString>("state");
        for (const QString &name : FaultMatrix::cellsOf(m_fault))
            QTest::newRow(qPrintable(name)) << name;
    }
    void cell()
    {
        QFETCH(QString, state);
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--cell"), state, FaultMatrix::faultName(m_fault)});
        QVERIFY(child.waitForStarted(FaultMatrix::kWaitMs));
        // A cell that fails waits out its checks: up to a few minutes.
        const bool finished = child.waitForFinished(10 * FaultMatrix::kWaitMs);
        if (!finished) {
            child.kill();
            child.waitForFinished(FaultMatrix::kWaitMs);
        }
        const QByteArray output = child.readAll();
        // What the cell found, and its last lines (sanitizer findings among them).
        QByteArray shown;
        for (const QByteArray &line : output.split('\n')) {
            if (line.startsWith("FAIL: ") || line.startsWith("seen: ") || line.startsWith("cell "))
                shown += line + '\n';
        }
        qInfo("%s", shown.constData());
        const bool passed =
                finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
        if (!passed) {
            // QtTest cuts a failure's message short: the cell's own output
            // (the frames, the device's log and messages) goes out whole.
            std::printf("--- cell %s, its output:\n", qPrintable(state));
            std::fwrite(output.constData(), 1, size_t(output.size()), stdout);
            std::printf("--- end of the cell's output\n");
            std::fflush(stdout);
        }
        QVERIFY2(finished, "the cell does not finish (its output above)");
        QVERIFY2(passed, (shown + "(the cell's output above)").constData());
    }

private:
    const Fault m_fault;
};

int main(int argc, char **argv)
{
    const int cell = FaultMatrix::main(argc, argv);
    if (cell >= 0)
        return cell;
    Fault fault = Fault::Cancel;
    if (argc > 1 && !FaultMatrix::faultByName(QString::fromLocal8Bit(argv[1]), &fault)) {
        std::fprintf(stderr, "No fault %s\n", argv[1]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    TstFaultMatrix checks(fault);
    QStringList arguments {QCoreApplication::applicationFilePath()};
    for (int i = 2; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return QTest::qExec(&checks, arguments);
}

#include "tst_faultmatrix.moc"
