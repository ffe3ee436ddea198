/*
 * Composes the closing notice of a test from one stTestResultInfo. The constructor first settles
 * the texts and the optional cable values, then stacks the rows from top to bottom, leaving out
 * those without a value. Nothing is updated afterwards; showTimed() shows the dialog and, if
 * asked, starts the timer that accepts it.
 */
#include "TestResultDlg.h"

#include "TestData.h"
#include "TestResultCode.h"
#include "ValueTexts.h"
#include "VanuButton.h"
#include "VanuImage.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int kTextMargin = 12;

// The object name lets a label be looked up with findChild(); the layout does not depend on it.
QLabel *namedLabel(const QString &text, const char *name, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

TestResultDlg::TestResultDlg(QWidget *parent, const stTestResultInfo &info)
    : VanuDialog(parent, true, true)
{
    // Input for TestData::testErrorMessage(), which words the result when there is no evaluation
    // text.
    stTestErrorInfo error;
    error.result = info.result;
    error.operatingMode = info.operatingMode;
    error.safetyCircuitBits = static_cast<unsigned int>(info.safetyElements);
    error.hasLoadDetection = info.hasLoadDetection;
    error.cableResistance = info.resistance;
    error.cableCapacitance = info.capacitance;
    error.is62kVUnit = info.is62kV;
    error.hvSourceStatus = info.sourceStatus;

    auto *box = new QVBoxLayout;
    box->setObjectName(QStringLiteral("resultBox"));
    // A long result (the safety circuit's) widens the dialog to the panel:
    // its text keeps clear of the frame, which is then the panel's edge.
    box->setContentsMargins(kTextMargin, 0, kTextMargin, 0);

    QLabel *resistance = nullptr;
    QLabel *capacitance = nullptr;
    // Cable values belong to an overload found with load detection; for other results both
    // pointers stay null and their rows are left out below.
    if (info.result == testresult::Overload && info.hasLoadDetection) {
        if (info.resistance != 0)
            resistance = namedLabel(QStringLiteral("R: ") + formatResistance(info.resistance),
                                    "resistance", this);
        // A value of 0 gives no row. A negative one passes this test and is raised to 0 before the
        // cast, because -1 as quint64 would print as a huge capacitance.
        if (info.capacitance != 0)
            capacitance =
                    namedLabel(QStringLiteral("C: ") + formatCapacitance(static_cast<quint64>(
                                                               qMax<qint32>(info.capacitance, 0))),
                               "capacitance", this);
    }

    // A finished step test: completed, and what its evaluation says (the
    // success text alone would stand over an evaluation that asks for action).
    const QString resultText =
            info.evaluation.isEmpty()
                    ? TestData::testErrorMessage(error, false)
                    : QCoreApplication::translate("TestData", "TestCompletedEvaluation") +
                              QLatin1Char('\n') + info.evaluation;
    auto *text = namedLabel(resultText, "result", this);
    text->setWordWrap(true);
    auto *ok = new VanuButton(VanuButton::BT_Ok, this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto *icon = new QLabel(this);
    icon->setPixmap(categoryIcon(TestData::resultCategory(info.result)).toPixmap());

    auto *top = new QHBoxLayout;
    top->addWidget(icon);
    top->addWidget(text);
    box->addLayout(top);
    if (resistance)
        box->addWidget(resistance);
    if (capacitance)
        box->addWidget(capacitance);
    // Here -1 stands for no value, so a fault time or voltage of 0 is still shown. With both at -1
    // the spacing is left out as well, and the dialog keeps no empty gap.
    if (info.faultTime != -1 || info.faultVoltage != -1) {
        box->addSpacing(20);
        if (info.faultTime != -1)
            box->addWidget(namedLabel(QCoreApplication::translate("TestData", "FaulTime") +
                                              QStringLiteral(": ") + faultTimeText(info.faultTime),
                                      "faultTime", this));
        if (info.faultVoltage != -1)
            box->addWidget(namedLabel(QCoreApplication::translate("TestData", "FaultVoltage") +
                                              QStringLiteral(": ") +
                                              faultVoltageText(info.faultVoltage),
                                      "faultVoltage", this));
        box->addSpacing(20);
    }
    if (info.showStateWord) {
        box->addWidget(namedLabel(QStringLiteral("Stateword = ") + hexRegisterText(info.stateWord),
                                  "stateWord", this));
        // The source status row needs both conditions: showStateWord and a 62 kV unit.
        if (info.is62kV)
            box->addWidget(namedLabel(QStringLiteral("SourceStatus = ") +
                                              hexRegisterText(info.sourceStatus),
                                      "sourceStatus", this));
    }
    box->addWidget(ok, 0, Qt::AlignCenter);
    // Focus given to the dialog goes on to Ok, so the keyboard can answer at once.
    setFocusProxy(ok);
    mainLayout()->addLayout(box);
}

void TestResultDlg::showTimed(int ms)
{
    // With 0 or less the dialog stays until it is answered. Meant for one call per dialog, since a
    // second call with a time would make the connections again.
    if (ms > 0) {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &QDialog::accept);
        // An Ok before the time-out stops the timer; otherwise it would call accept() again on a
        // dialog that has already been answered.
        connect(this, &QDialog::finished, &m_timer, &QTimer::stop);
        m_timer.start(ms);
    }
    show();
}
