#include "ChartLabel.h"
#include "MainWindowFixture.h"
#include "MeasurementParamsLabel.h"
#include "MeasurementValuesLabel.h"

#include <QtTest>

using MainScreenTest::MainWindowFixture;

class tst_MainWindowFrame : public QObject
{
    Q_OBJECT
private slots:
    void builtOnTheDataModel();
};

void tst_MainWindowFrame::builtOnTheDataModel()
{
    MainWindowFixture f;
    MainWindow *window = f.window();
    QVERIFY(window);
    QCOMPARE(window->dataModel(), &f.dm());
    QCOMPARE(window->size(), QSize(640, 480));
    QCOMPARE(window->paramsLabel()->width(), 140);
    QCOMPARE(window->valuesLabel()->width(), 140);
    QVERIFY(!window->isModeReady());
    QVERIFY(!window->isSetupRunning());
    QVERIFY(window->measurementHistoryDlg());
}

CORVANE_GUI_TEST_MAIN(tst_MainWindowFrame)
#include "tst_mainwindowframe.moc"
