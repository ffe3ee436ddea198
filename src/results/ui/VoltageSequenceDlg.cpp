/*
 * Offers six rows for a step test's levels, where the first row at 0 ends the sequence and the
 * rows after it are zeroed and hidden. The editors hold the levels; updateVoltageSteps() derives
 * visibility and state text from them after a finished edit, so code that sets values itself has
 * to call it afterwards. The list passed in is not written to: the caller reads the result through
 * voltageSteps().
 */
#include "VoltageSequenceDlg.h"

#include "FontSizes.h"
#include "TanDeltaFormat.h"
#include "VanuButton.h"
#include "VanuWheelEdit.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

namespace TanDelta {

VoltageSequenceDlg::VoltageSequenceDlg(const QVector<quint16> &steps, QWidget *parent)
    : VanuDialog(parent, false, true)
{
    auto *grid = new QGridLayout();
    const QString levelText = QCoreApplication::translate("TanDelta", "Level",
                                                          "label for present voltage levels table");
    for (int j = 0; j < StepCount; ++j) {
        auto *label = new QLabel(QStringLiteral("%1 %2:").arg(levelText).arg(j + 1), this);
        Step &step = m_steps[j];
        step.editor = new VanuWheelEdit(this, 50 * (j + 1), j == 0 ? 25 : 0, 300, 25, 100);
        step.state = new QLabel(uZeroText(), this);
        grid->addWidget(label, j, 0, Qt::AlignLeft);
        grid->addWidget(step.editor, j, 1, Qt::AlignRight);
        grid->addWidget(step.state, j, 2, Qt::AlignLeft);
        connect(step.editor, &VanuWheelEdit::finishedEdit, this,
                &VoltageSequenceDlg::updateVoltageSteps);
    }
    for (int i = 0; i < steps.size() && i < StepCount; ++i)
        setStepValue(i, steps[i]);
    // A shorter list is closed with a 0 in the first unused row, and the update clears the
    // creation values behind it. For {50, 100, 150} the row at index 3 gets 0 and stays visible,
    // while 4 and 5 drop from 250 and 300 to 0 and are hidden.
    if (steps.size() < StepCount) {
        setStepValue(steps.size(), 0);
        updateVoltageSteps();
    }

    auto *buttons = new QHBoxLayout();
    auto *ok = new VanuButton(VanuButton::BT_Ok, this);
    auto *defaults = new VanuButton(QCoreApplication::translate("Dialog", "DefaultValues"), this);
    auto *cancel = new VanuButton(VanuButton::BT_Cancel, this);
    connect(ok, &VanuButton::clicked, this, &QDialog::accept);
    connect(defaults, &VanuButton::clicked, this, &VoltageSequenceDlg::defaultVoltageSequence);
    connect(cancel, &VanuButton::clicked, this, &QDialog::reject);
    buttons->addWidget(ok);
    buttons->addWidget(defaults);
    buttons->addWidget(cancel);

    mainLayout()->addLayout(grid);
    mainLayout()->addLayout(buttons);
    // The contents in the smaller font class: at the default class the
    // longer texts do not fit the dialog's 448 pixels.
    for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        // Reaches the labels, editors and buttons as direct children of the dialog, so the loop
        // has to come after their creation. The title keeps its own font.
        if (child != titleLabel())
            FontSizes::setFont(1, child);
    }
}

VoltageSequenceDlg::~VoltageSequenceDlg() = default;

VanuWheelEdit *VoltageSequenceDlg::stepEditor(int index) const
{
    return index >= 0 && index < StepCount ? m_steps[index].editor : nullptr;
}

QLabel *VoltageSequenceDlg::stepStateLabel(int index) const
{
    return index >= 0 && index < StepCount ? m_steps[index].state : nullptr;
}

QVector<quint16> VoltageSequenceDlg::voltageSteps() const
{
    QVector<quint16> steps;
    for (int i = 0; i < StepCount; ++i) {
        const int value = stepValue(i);
        if (value <= 0)
            break;
        steps.append(quint16(value));
    }
    return steps;
}

// One pass downwards; off turns true at the first 0 and stays so. A row is shown or hidden before
// its own value counts, so the row that ends the sequence can still be turned up again. With 50,
// 100, 0, 200 index 2 stays visible but reads as disabled, and index 3 is set to 0 and hidden.
void VoltageSequenceDlg::updateVoltageSteps()
{
    setStepDisabled(0, false);
    bool off = stepValue(0) == 0;
    setStepStateText(0, off);
    for (int i = 1; i < StepCount; ++i) {
        if (off)
            setStepValue(i, 0);
        setStepDisabled(i, off);
        off = off || stepValue(i) == 0;
        setStepStateText(i, off);
    }
}

void VoltageSequenceDlg::defaultVoltageSequence()
{
    for (int i = 0; i < StepCount; ++i)
        setStepValue(i, 50 * (i + 1));
    // Shows rows again that an earlier 0 had hidden.
    updateVoltageSteps();
}

void VoltageSequenceDlg::setStepDisabled(int index, bool disabled)
{
    m_steps[index].editor->setEnabled(!disabled);
    m_steps[index].editor->setHidden(disabled);
}

void VoltageSequenceDlg::setStepValue(int index, int value)
{
    m_steps[index].editor->setValue(value);
}

int VoltageSequenceDlg::stepValue(int index) const
{
    return m_steps[index].editor->value();
}

void VoltageSequenceDlg::setStepStateText(int index, bool disabled)
{
    m_steps[index].state->setText(
            disabled ? QCoreApplication::translate("ConfigfileManager", "disabled",
                                                   "e.g. function xyz : disabled")
                     : uZeroText());
}

} // namespace TanDelta
