#include "GlobalInstances.h"

#include <QtTest>

// Built twice: once with core's default link and once with the program asking
// for the emulator. Each program must see the answer it was linked with.
class TestEmulation : public QObject
{
    Q_OBJECT

private slots:
    void answerFollowsTheProgramsLink() { QCOMPARE(::isEmulation(), EXPECT_EMULATION); }
};

QTEST_GUILESS_MAIN(TestEmulation)
#include "tst_emulation.moc"
