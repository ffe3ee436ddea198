/*
 * Fills a list with a Cancel row and one row per language, and turns the activated row into a
 * language name. Each language row carries its index into the caller's list as second value;
 * changeLanguage() checks that index and looks the name up there only when the row is chosen. Each
 * language is a map with the keys "name" and "native".
 */
#include "SelectLanguageDlg.h"

#include "DataModelBase.h"
#include "DevicePath.h"
#include "FontSizes.h"
#include "Logging.h"
#include "PackageFlag.h"
#include "TVanu_ListItem.h"
#include "VanuListView.h"

#include <QImage>
#include <QPixmap>
#include <QVBoxLayout>

namespace {

const char *const kFontsDirectory = "/usr/local/qtopia/lib/fonts";

QString languageValue(const QVariant &language, const char *key)
{
    // A value that is no map, or a missing key, gives an empty string.
    return language.toMap().value(QLatin1String(key)).toString();
}

} // namespace

SelectLanguageDlg::SelectLanguageDlg(QWidget *parent, const QList<QVariant> *languages)
    : VanuDialog(parent, false, true)
    , m_pLanguages(languages)
{
    auto *layout = new QVBoxLayout;
    // m_pListView stays null on this path and nothing is connected, so no choice can be made.
    if (!m_pLanguages) {
        logRecord(LL_Fatal, "FATAL", QStringLiteral("Language list is empty"), -1, "", "");
        mainLayout()->addLayout(layout);
        return;
    }

    m_pListView = new VanuListView(this, 1);
    // Cancel is highlighted unless a language below matches the one in use.
    QListWidgetItem *candidate = new TVanu_ListItem(TVanu_ListItem::CancelItem, m_pListView, 0);
    const DataModelBase *model = getDataModel();
    const QVariant current = model ? QVariant(model->getCurrentLanguage()) : QVariant();

    for (int i = 0; i < m_pLanguages->size(); ++i) {
        const QString native = languageValue(m_pLanguages->at(i), "native");
        // The flag is looked up through the native name: two languages of the
        // same native text show the first one's flag.
        const QString name = nameForNative(native);
        auto *item = new TVanu_ListItem(native, m_pListView, 0);
        // The flag came with a language package: read and decoded within
        // the bounds of a flag, never opened when it is no regular file.
        const QImage flag =
                name.isEmpty() ? QImage() : PackageFlag::loadInstalledFlag(flagPath(name));
        if (!flag.isNull())
            item->setIcon(QIcon(QPixmap::fromImage(flag)));
        item->setSecondValue(i);
        const QVariant own = m_pLanguages->at(i).toMap().value(QStringLiteral("name"));
        // Both must be valid, as two invalid variants would compare equal and mark a language
        // without a name.
        if (current.isValid() && own.isValid() && own == current)
            candidate = item;
    }
    m_pListView->setCurrentItem(candidate);
    connect(m_pListView, &QListWidget::itemActivated, this,
            qOverload<QListWidgetItem *>(&SelectLanguageDlg::changeLanguage));

    FontSizes::setFont(2, m_pListView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pListView);
    mainLayout()->addLayout(layout);
}

SelectLanguageDlg::~SelectLanguageDlg() = default;

QString SelectLanguageDlg::nameForNative(const QString &native) const
{
    if (!m_pLanguages)
        return QString();
    for (const QVariant &language : *m_pLanguages) {
        const QVariantMap map = language.toMap();
        if (map.value(QStringLiteral("native")).toString() == native)
            return map.value(QStringLiteral("name")).toString();
    }
    return QString();
}

QString SelectLanguageDlg::flagPath(const QString &name)
{
    const QString directory = QStringLiteral("%1/languages/")
                                      .arg(DevicePath::devicePath(QLatin1String(kFontsDirectory)));
    // Both parts are filled in by one arg() call, so a percent sign and digit in the directory are
    // not taken for a placeholder; the name "de" gives a file "de_flag".
    return QStringLiteral("%1%2_flag").arg(directory, name);
}

void SelectLanguageDlg::changeLanguage(QListWidgetItem *item)
{
    if (!item)
        return;
    const int kind = item->data(TVanu_ListItem::TypeRole).toInt();
    if (kind == TVanu_ListItem::Separator)
        return;
    // Cancel also ends in accept(), so the dialog's result does not tell a choice from a cancel;
    // only the signal does.
    accept();
    if (kind == TVanu_ListItem::CancelItem || !m_pLanguages)
        return;
    const int index = item->data(TVanu_ListItem::SecondValueRole).toInt();
    if (index < 0 || index >= m_pLanguages->size())
        return;
    emit changeLanguage(languageValue(m_pLanguages->at(index), "name"));
}
