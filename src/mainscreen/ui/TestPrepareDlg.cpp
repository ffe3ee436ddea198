/*
 * Lays out the dialog of a test's preparation as a grid, with status, countdown and Cancel in the
 * middle column and an HV-on picture on either side. setState() and setTimeoutMs() refresh its
 * content. The constructor computes the place from the parent, and showEvent() applies it again at
 * each showing.
 */
#include "TestPrepareDlg.h"

#include "ValueTexts.h"
#include "VanuButton.h"
#include "VanuImage.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

TestPrepareDlg::TestPrepareDlg(QWidget *parent)
    : VanuDialog(parent, false, true)
{
    m_status = new QLabel(this);
    m_status->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_countdown = new QLabel(this);
    m_countdown->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    const QPixmap hvOn =
            VanuImage(QStringLiteral("HVon.png"), VanuImage::PlatformBundle, true).toPixmap();
    m_hvOnLeft = new QLabel(this);
    m_hvOnLeft->setPixmap(hvOn);
    m_hvOnLeft->hide();
    m_hvOnRight = new QLabel(this);
    m_hvOnRight->setPixmap(hvOn);
    m_hvOnRight->hide();
    m_cancel = new VanuButton(VanuButton::BT_Cancel, this);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *grid = new QGridLayout;
    grid->addWidget(m_status, 0, 1);
    grid->addWidget(m_countdown, 1, 1);
    grid->addWidget(m_cancel, 2, 1, Qt::AlignCenter);
    grid->addWidget(m_hvOnLeft, 0, 0, 2, 1, Qt::AlignLeft);
    grid->addWidget(m_hvOnRight, 0, 2, 2, 1, Qt::AlignRight);
    mainLayout()->addLayout(grid);

    if (parent) {
        // Both sizes come from a tenth of the parent's width, and the halves are whole numbers.
        // For a parent of 640 x 480, u is 64, the left edge 639 / 2 - 256 = 63 and the top 479 / 2
        // - 64 = 175.
        const int u = parent->width() / 10;
        m_geometry = QRect((parent->width() - 1) / 2 - 4 * u, (parent->height() - 1) / 2 - u, 8 * u,
                           2 * u);
        // 8u x 2u is the dialog's least size: the title, two lines and the
        // Cancel button need more at the larger font sizes, and then it
        // grows downwards around the same centre instead of cutting them.
        setFixedWidth(m_geometry.width());
        setMinimumHeight(m_geometry.height());
        move(m_geometry.topLeft());
    }
    languageChanged();
}

void TestPrepareDlg::showEvent(QShowEvent *event)
{
    VanuDialog::showEvent(event);
    // Without a parent there is no computed place, and the one from the base class stays.
    if (m_geometry.isEmpty())
        return;
    // The centre stays put while the height grows. For a top of 175 and a height of 128 the centre
    // is at 238: a hint of 150 moves the top to 238 - 74 = 164.
    const int h = qMax(m_geometry.height(), sizeHint().height());
    if (h != height())
        resize(width(), h);
    move(m_geometry.left(), m_geometry.center().y() - (h - 1) / 2);
}

void TestPrepareDlg::setState(eAppState state)
{
    m_status->setText(testPrepareStatusText(state));
    const bool pressHvOn = state == eAppState::WaitConfirmOn;
    m_hvOnLeft->setVisible(pressHvOn);
    m_hvOnRight->setVisible(pressHvOn);
    // The dialog is used again for the next test, so the countdown left over from the last one has
    // to go.
    if (state == eAppState::InitTest)
        m_countdown->clear();
}

QString TestPrepareDlg::statusText() const
{
    return m_status->text();
}

QString TestPrepareDlg::countdownText() const
{
    return m_countdown->text();
}

bool TestPrepareDlg::hvOnPicturesVisible() const
{
    // isHidden() reports what setState() asked for, even while the dialog itself is not on the
    // screen; isVisible() would then be false.
    return !m_hvOnLeft->isHidden() && !m_hvOnRight->isHidden();
}

void TestPrepareDlg::languageChanged()
{
    setTitle(QCoreApplication::translate("Statemachine", "SystemPreparingMode"));
}

void TestPrepareDlg::setTimeoutMs(uint ms)
{
    m_countdown->setText(::countdownText(ms));
}
