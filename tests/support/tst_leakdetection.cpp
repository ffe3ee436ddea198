// Checks the test set-up itself: a leak made by this project's code is
// reported although Qt's code calls that code (QtTest invokes the test
// functions, Qt's event loop delivers queued calls and timer signals). CTest
// passes this program only when LeakSanitizer reports exactly the three
// blocks leaked below; see tests/support/CMakeLists.txt.

#include <QTimer>
#include <QtTest>

namespace {

// A volatile store keeps the compiler from dropping the allocations.
void *volatile s_lastBlock = nullptr;

void leakBlock(int size)
{
    s_lastBlock = new char[size];
    s_lastBlock = nullptr;
}

} // namespace

class TestLeakDetection : public QObject
{
    Q_OBJECT

private slots:
    void leakInTestFunction();
    void leakInQueuedCall();
    void leakInTimerSlot();

private:
    void onTimeout();
};

void TestLeakDetection::leakInTestFunction()
{
    leakBlock(1001);
}

void TestLeakDetection::leakInQueuedCall()
{
    bool ran = false;
    QMetaObject::invokeMethod(
            this,
            [&ran] {
                leakBlock(1002);
                ran = true;
            },
            Qt::QueuedConnection);
    QTRY_VERIFY(ran);
}

void TestLeakDetection::leakInTimerSlot()
{
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &TestLeakDetection::onTimeout);
    QSignalSpy fired(&timer, &QTimer::timeout);
    timer.start(0);
    QVERIFY(fired.wait(5000));
}

void TestLeakDetection::onTimeout()
{
    leakBlock(1003);
}

QTEST_GUILESS_MAIN(TestLeakDetection)
#include "tst_leakdetection.moc"
