/*
 * Shows one line per phase with a state picture, a name and a Yes or No mark, or a single external
 * line in place of them. updatePhases() turns a phase mask into active lines, and the
 * setGrounded() calls set the earthing separately. Both meet in the state bits of a PhaseWidget,
 * from which showState() picks the picture, so it must run after each change of those bits.
 */
#include "PhaseStateWidget.h"

#include "DataModelBase.h"
#include "OperatingModes.h"
#include "VanuImage.h"
#include "VanuTextLabel.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>

#include <algorithm>

namespace {

QPixmap linePicture(const QString &name)
{
    return VanuImage(name, 1, true).toPixmap().scaledToHeight(16, Qt::SmoothTransformation);
}

QString externalName()
{
    return QCoreApplication::translate("PhaseSelect", "external", "external Phase in PhaseWidget");
}

// Without registered operating modes the answer is false, and the state bits alone decide the
// picture.
bool currentModeIsPhaseFree()
{
    OperatingModes *modes = ISingleton<OperatingModes>::instance();
    return modes && modes->isPhaseFreeMode(OperatingModes::OM_Current);
}

} // namespace

PhaseStateWidget::PhaseWidget::PhaseWidget(QWidget *parent, const QString &name)
    : QWidget(parent)
    , m_name(name)
    , m_grounded(linePicture(QStringLiteral("Phase_Grounded.png")))
    , m_active(linePicture(QStringLiteral("Phase_Active.png")))
    , m_free(linePicture(QStringLiteral("Phase_Free.png")))
    , m_no(linePicture(QStringLiteral("No.png")))
    , m_yes(linePicture(QStringLiteral("Yes.png")))
{
    m_check = new QLabel(this);
    m_check->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_nameLabel = new VanuTextLabel(name, this);
    m_nameLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_stateLabel = new QLabel(this);
    m_stateLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    showState();
    m_check->setPixmap(m_no);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stateLabel, 2);
    layout->addWidget(m_nameLabel, 3);
    layout->addWidget(m_check, 1);
}

// Keeps Free apart from the other two bits: an ungrounded line is either Active or Free, and a
// grounded one is not Free. A grounded line still remembers Active, so its check mark is right and
// the active picture returns when the earth is removed.
void PhaseStateWidget::PhaseWidget::setActive(bool active)
{
    if (active) {
        m_state |= Active;
        if (!isGrounded())
            m_state &= ~Free;
    } else {
        m_state &= ~Active;
        if (!isGrounded())
            m_state |= Free;
    }
    showState();
    m_yesShown = isActive();
    m_check->setPixmap(m_yesShown ? m_yes : m_no);
}

void PhaseStateWidget::PhaseWidget::setGrounded(bool grounded)
{
    if (grounded) {
        m_state |= Grounded;
        m_state &= ~Free;
    } else {
        // Free is not set here. An inactive line gets it from the next setActive(), which the
        // setGrounded() for the whole widget calls on each line for this purpose.
        m_state &= ~Grounded;
    }
    showState();
}

void PhaseStateWidget::PhaseWidget::showState()
{
    // Grounded outranks Active. In a phase-free operating mode an ungrounded, inactive line shows
    // as free even without the Free bit.
    if (isActive() && !isGrounded()) {
        m_statePicture = QStringLiteral("active");
        m_stateLabel->setPixmap(m_active);
    } else if (isFree() || (!isGrounded() && currentModeIsPhaseFree())) {
        m_statePicture = QStringLiteral("free");
        m_stateLabel->setPixmap(m_free);
    } else {
        m_statePicture = QStringLiteral("grounded");
        m_stateLabel->setPixmap(m_grounded);
    }
}

void PhaseStateWidget::PhaseWidget::setGroundPixmap(const QPixmap &pixmap)
{
    m_grounded = pixmap;
    update();
}

void PhaseStateWidget::PhaseWidget::setText(const QString &text)
{
    // The qualified call goes directly to QLabel, past any setText() that VanuTextLabel declares.
    m_nameLabel->QLabel::setText(text);
}

PhaseStateWidget::PhaseStateWidget(QWidget *parent, unsigned phases)
    : VanuLabel(parent)
{
    setLineWidth(0);
    // At least one line is made, 0 being raised to 1, so the modulo by the line count in
    // updatePhases() cannot divide by zero; 5 is cut to 3.
    const int n = static_cast<int>(std::clamp(phases, 1u, 3u));
    auto *grid = new QGridLayout();
    for (int i = 0; i < n; ++i) {
        auto *line = new PhaseWidget(this, QStringLiteral("L%L1").arg(i + 1));
        grid->addWidget(line, i, 0);
        line->setActive(false);
        line->setGrounded(true);
        m_lines.append(line);
    }
    m_external = new PhaseWidget(this, externalName());
    m_external->hide();
    m_external->setActive(true);
    // Over the phase lines, which are hidden while it shows; row 0 for one line.
    grid->addWidget(m_external, std::max(0, n / 2 - 1), 0);
    setLayout(grid);
}

void PhaseStateWidget::setGrounded(int index, bool grounded)
{
    // An index outside the lines changes nothing, not even the external line, which otherwise
    // follows the latest call for whichever line.
    if (index < 0 || index >= m_lines.size())
        return;
    m_lines[index]->setGrounded(grounded);
    m_external->setGrounded(grounded);
}

void PhaseStateWidget::setGrounded(bool grounded)
{
    for (PhaseWidget *line : qAsConst(m_lines))
        line->setGrounded(grounded);
    m_external->setGrounded(grounded);
    if (!grounded) {
        // Each line shows its own state at once: an inactive line is free.
        for (PhaseWidget *line : qAsConst(m_lines))
            line->setActive(line->isActive());
        m_external->setActive(m_external->isActive());
    }
}

void PhaseStateWidget::updatePhases(IPhaseSelect::Phases phases)
{
    const int p = phases;
    // isHidden() reports the line's own setting; isVisible() would also be false while a parent is
    // not shown, and externalPhase() would then be sent without a change.
    const bool wasVisible = !m_external->isHidden();
    const bool external = p & IPhaseSelect::EXTERNAL;
    for (PhaseWidget *line : qAsConst(m_lines))
        line->setActive(false);
    m_external->setActive(external);
    for (PhaseWidget *line : qAsConst(m_lines))
        line->setVisible(!external);
    m_external->setVisible(external);

    const int n = m_lines.size();
    for (int c : {1, 2, 4}) {
        const int d = c / 2;
        PhaseWidget *first = m_lines[d % n];
        PhaseWidget *next = m_lines[(d + 1) % n];
        if (p & c) {
            first->setActive(true);
            if (p & (c << 4))
                next->setActive(true);
        } else if (p & (c << 4)) {
            first->setActive(true);
            next->setActive(true);
        } else if (!first->isActive()) {
            first->setActive(false);
        }
    }
    if (external != wasVisible)
        emit externalPhase(external);
}

void PhaseStateWidget::setGroundSymbol(PhaseStateWidget::GroundSymbols symbol)
{
    // Returns before the picture is loaded again for a symbol already in use.
    if (symbol == m_groundSymbol)
        return;
    m_groundSymbol = symbol;
    const QPixmap picture = VanuImage(symbol == GS_Inactive ? QStringLiteral("Phase_Inactive.png")
                                                            : QStringLiteral("Phase_Grounded.png"),
                                      1, true)
                                    .toPixmap();
    for (PhaseWidget *line : qAsConst(m_lines))
        line->setGroundPixmap(picture);
    m_external->setGroundPixmap(picture);
}

void PhaseStateWidget::languageChanged()
{
    // The external line's name is the one translated text here; the phase names are built from
    // numbers.
    m_external->setText(externalName());
    VanuLabel::languageChanged();
}
