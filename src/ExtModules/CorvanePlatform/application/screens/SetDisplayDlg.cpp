/*
 * Builds a list with a Cancel row and one row for each display style, then writes the chosen style
 * to the data model. The constructor fills m_styles first, and each style row carries its index
 * into that list. changeSettings() uses that index to get from the activated row back to the
 * style's type, so the list must keep its order while the dialog lives.
 */
#include "SetDisplayDlg.h"

#include "DataModelBase.h"
#include "DisplayType.h"
#include "FontSizes.h"
#include "TVanu_ListItem.h"
#include "VanuListView.h"

#include <QCoreApplication>
#include <QVBoxLayout>

namespace {

// Display setting 0: the background style.
constexpr int kDisplayTypeSetting = 0;

} // namespace

SetDisplayDlg::SetDisplayDlg(QWidget *parent)
    : VanuDialog(parent, false, true)
{
    auto *layout = new QVBoxLayout;
    m_styles = {
            {QCoreApplication::translate("Settings", "Uniform"), DISPLAYTYPE_UNIFORM,
             VanuImage(QStringLiteral("Preview_Uniform.png"), VanuImage::PlatformBundle, true)},
            {QCoreApplication::translate("Settings", "Contrast"), DISPLAYTYPE_CONTRAST,
             VanuImage(QStringLiteral("Preview_Contrast.png"), VanuImage::PlatformBundle, true)},
    };

    m_pListView = new VanuListView(this, 1);
    QListWidgetItem *candidate = new TVanu_ListItem(TVanu_ListItem::CancelItem, m_pListView, 0);
    const DataModelBase *model = getDataModel();
    // Without a data model the value stays invalid, no style matches, and the highlight remains on
    // the Cancel row. The same happens when the stored value is neither style's type.
    const QVariant current = model ? model->getDisplaySetting(kDisplayTypeSetting) : QVariant();
    for (int i = 0; i < m_styles.size(); ++i) {
        auto *item = new TVanu_ListItem(m_styles.at(i).name, m_pListView, 0);
        item->setIcon(m_styles.at(i).preview.toIcon());
        item->setSecondValue(i);
        if (current.isValid() && current == QVariant(m_styles.at(i).type))
            candidate = item;
    }
    m_pListView->setCurrentItem(candidate);
    connect(m_pListView, &QListWidget::itemActivated, this, &SetDisplayDlg::changeSettings);

    FontSizes::setFont(2, m_pListView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pListView);
    mainLayout()->addLayout(layout);
}

SetDisplayDlg::~SetDisplayDlg() = default;

void SetDisplayDlg::changeSettings(QListWidgetItem *item)
{
    if (!item)
        return;
    const int kind = item->data(TVanu_ListItem::TypeRole).toInt();
    if (kind == TVanu_ListItem::Separator)
        return;
    // The dialog is accepted before the row is examined, so Cancel takes this path too and the
    // dialog's result does not tell whether a style was chosen.
    accept();
    if (kind == TVanu_ListItem::CancelItem)
        return;
    const int index = item->data(TVanu_ListItem::SecondValueRole).toInt();
    if (index < 0 || index >= m_styles.size())
        return;
    // The model is fetched again and may be null, in which case the choice is dropped silently.
    if (DataModelBase *model = getDataModel())
        model->setDisplaySetting(kDisplayTypeSetting, m_styles.at(index).type);
}
