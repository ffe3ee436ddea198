#include "FirmwareInfoDlg.h"

#include "DataModelBase.h"
#include "FontSizes.h"
#include "VanuButton.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Version detail asked of the system information: 1 adds the build date and
// time (the application's row only).
constexpr int kPlainVersion = 0;
constexpr int kLongVersion = 1;

} // namespace

FirmwareInfoDlg::FirmwareInfoDlg(QWidget *parent)
    : VanuDialog(parent, false, true)
{
    FontSizes::setFont(2, this);
    m_pGrid = new QGridLayout;
    // Room for the long versions (the application's carries its build time)
    // within the 640 px of the panel.
    m_pGrid->setHorizontalSpacing(12);
    mainLayout()->addLayout(m_pGrid);
}

FirmwareInfoDlg::~FirmwareInfoDlg() = default;

void FirmwareInfoDlg::buildContent(const QString &title)
{
    setTitle(title);
    while (QLayoutItem *item = m_pGrid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    addVersionRows();
    auto *ok = new VanuButton(VanuButton::BT_Ok, this);
    m_pGrid->addWidget(ok, nextFreeRow(), 0, 1, 2, Qt::AlignCenter);
    ok->setFocus();
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

int FirmwareInfoDlg::nextFreeRow() const
{
    return m_pGrid->rowCount() == 1 && m_pGrid->count() == 0 && !m_pGrid->itemAtPosition(0, 0)
                   ? 0
                   : m_pGrid->rowCount();
}

void FirmwareInfoDlg::addRow(int row, const QString &name, const QString &version)
{
    m_pGrid->addWidget(new QLabel(name, this), row, 0);
    // A version too long for the panel wraps at its blanks instead of
    // pushing the dialog over the screen's edges.
    auto *value = new QLabel(version, this);
    value->setWordWrap(true);
    m_pGrid->addWidget(value, row, 1);
}

void FirmwareInfoDlg::addVersionRows()
{
    static const char *const kParts[] = {"bootloader",  "kernel",  "rootfs",
                                         "application", "appdata", "fonts"};
    const int first = nextFreeRow();
    DataModelBase *model = getDataModel();
    for (int i = 0; i < 6; ++i) {
        const QString name = QString::fromLatin1(kParts[i]);
        const int detail = name == QLatin1String("application") ? kLongVersion : kPlainVersion;
        addRow(first + i, name, model ? model->getVersionByName(name, detail) : QString());
    }
}
