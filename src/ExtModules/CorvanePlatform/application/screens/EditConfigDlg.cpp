/*
 * Browses the configuration's XML tree as a list and edits single values in place. showFolder()
 * rebuilds the rows for one folder, activateItem() goes into a folder, back out or on to
 * editValue(), and m_rowStack holds the row to return to for each level entered. editValue() runs
 * a nested editor dialog, writes the answer to the store, saves it and rebuilds the list. Tree
 * accesses run under lockStore(), but the lock is not held while an editor or a message is open.
 * Values that isSecretValue() recognises appear only as a mask.
 */
#include "EditConfigDlg.h"

#include "FontSizes.h"

#include "ConfigAccessXML.h"
#include "DataModelBase.h"
#include "DeviceSecrets.h"
#include "EditValue.h"
#include "FontSizes.h"
#include "GlobalInstances.h"
#include "IConfigBase.h"
#include "IKey.h"
#include "IToolkitGUI.h"
#include "MsgDialogObserver.h"
#include "TVanu_ListItem.h"
#include "VanuImage.h"
#include "VanuListView.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMap>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QString kTagValue = QStringLiteral("value");
const QString kAttrName = QStringLiteral("name");

bool isReadonly(const QDomElement &element)
{
    return element.attribute(QStringLiteral("readonly")) == QLatin1String("true");
}

struct KeyDeleter
{
    // The results of rootKey() are wrapped in this, so each caller here owns its key and frees it
    // at the end of the scope.
    void operator()(IKey *key) const { delete key; }
};
using KeyPtr = std::unique_ptr<IKey, KeyDeleter>;

// The value's element sits in the key "General" right below the root.
bool isGeneralValue(const QDomElement &value)
{
    const QDomElement parent = value.parentNode().toElement();
    return !parent.isNull() && parent.attribute(kAttrName) == QLatin1String("General") &&
           parent.parentNode() == value.ownerDocument().documentElement();
}

// The store path ("/" + key names + "/" + value name) of an element below
// the document element.
QString storePath(const QDomElement &element)
{
    QStringList names;
    const QDomElement root = element.ownerDocument().documentElement();
    // The walk stops before the document element, whose name is not part of the path: the value
    // "StealthBoot" in the key "General" gives "/General/StealthBoot".
    for (QDomElement e = element; !e.isNull() && e != root; e = e.parentNode().toElement())
        names.prepend(e.attribute(kAttrName));
    return QLatin1Char('/') + names.join(QLatin1Char('/'));
}

} // namespace

bool EditConfigDlg::isSecretValue(const QDomElement &value)
{
    // A folder is not secret itself, even if its path matches; only value elements count.
    return value.tagName() == kTagValue && DeviceSecrets::isSecretPath(storePath(value));
}

EditConfigDlg::EditConfigDlg(QWidget *parent)
    : VanuDialog(parent, true, true)
{
    if (IConfigBase *config = getConfig()) {
        // Copying a QDomDocument copies a handle, not the tree, so the nodes in the rows belong to
        // the store's own document. Without a configuration m_document stays null and the list
        // holds just the exit row.
        if (QDomDocument *document = config->document())
            m_document = *document;
    }
    m_pListView = new VanuListView(this, 1);
    // A row holds 32 columns (name, value and the blanks between): at the
    // dialog's default size class the longest names ("HvGeneratorCharacteristics:")
    // are wider than the row and lose their ends; one class smaller they fit.
    FontSizes::setFont(1, m_pListView);
    auto *box = new QVBoxLayout;
    box->addWidget(m_pListView, 1, Qt::AlignTop);
    mainLayout()->addLayout(box);
    {
        auto lock = lockStore();
        showFolder(m_document.documentElement(), 0);
    }
    connect(m_pListView, &QListWidget::itemActivated, this, &EditConfigDlg::activateItem);
    if (IToolkitGUI *gui = toolkitGUI("EditConfigDlg", "EditConfigDlg")) {
        // Four fifths of the main window, with fractions cut off: a width of 1024 gives 819.
        setFixedSize(static_cast<int>(gui->mainWindowWidth() * 0.8),
                     static_cast<int>(gui->mainWindowHeight() * 0.8));
    }
    m_pListView->setFocus();
}

EditConfigDlg::~EditConfigDlg() = default;

std::unique_lock<std::recursive_mutex> EditConfigDlg::lockStore() const
{
    if (auto *store = dynamic_cast<ConfigAccessXML *>(getConfig()))
        return store->lockDocument();
    // For any other store, or none, the returned lock owns no mutex, so callers can hold it in the
    // same way without a check.
    return std::unique_lock<std::recursive_mutex>();
}

QString EditConfigDlg::rowText(const QString &name, const QString &suffix)
{
    // Pads the row to 32 characters: a name of 13 and a suffix of 8 get 11 blanks. At least 5
    // blanks remain, so long texts make the row longer than 32 instead of running together.
    const int blanks = qMax(5, 32 - name.size() - suffix.size());
    return name + QString(blanks, QLatin1Char(' ')) + suffix;
}

QString EditConfigDlg::normalised(const QString &answer, int type)
{
    bool ok = false;
    // Brings numbers to one spelling before they are stored: "007" becomes "7" as a long and
    // "2.50" becomes "2.5" as a double. Text that does not parse, a long outside the int range and
    // a double that is not finite are returned as typed.
    switch (type) {
    case IConfigBase::VT_Long: {
        const int number = answer.toInt(&ok, 10); // read back as signed 32-bit
        return ok ? QString::number(number) : answer;
    }
    case IConfigBase::VT_Double: {
        const double number = answer.toDouble(&ok);
        return ok && std::isfinite(number)
                       ? QLocale::c().toString(number, 'g', QLocale::FloatingPointShortest)
                       : answer;
    }
    default:
        return answer;
    }
}

void EditConfigDlg::showFolder(const QDomNode &folder, int row)
{
    // Deletes the old row items, so no pointer to one may be used after this call.
    m_pListView->clear();
    if (folder == m_document.documentElement()) {
        m_pListView->addItem(new VanuDomListItem(TVanu_ListItem::ExitItem));
    } else {
        auto *item = new VanuDomListItem(TVanu_ListItem::ReturnItem);
        item->setNode(folder.parentNode());
        m_pListView->addItem(item);
    }
    addChildRows(folder);
    // The exit or return row is there in every folder, so the count is at least 1 and the upper
    // bound is never negative.
    m_pListView->setCurrentRow(qBound(0, row, m_pListView->count() - 1));
    m_pListView->updateGeometry();
}

void EditConfigDlg::addChildRows(const QDomNode &folder)
{
    using RowMap = QMap<QString, VanuDomListItem *>;
    // Three maps give the order of the list: folders, then writable values, then read-only ones.
    // Within a map QMap sorts by the lower-case name, so case does not affect the order.
    RowMap folders;
    RowMap writable;
    RowMap readonly;
    const auto put = [](RowMap &map, const QString &key, VanuDomListItem *item) {
        auto it = map.find(key);
        if (it != map.end()) {
            // Names that differ only in case share a key; the later element replaces the earlier
            // one within the same map. The replaced item is not in the list yet and has no other
            // owner, so it is deleted here.
            delete it.value();
            it.value() = item;
        } else {
            map.insert(key, item);
        }
    };
    IConfigBase *config = getConfig();
    // Without a configuration the key is null, and the values are then listed with an unknown type
    // as plain text.
    KeyPtr key(config ? config->rootKey() : nullptr);
    const QIcon folderIcon =
            VanuImage(QStringLiteral("subfolder.png"), VanuImage::PlatformBundle, true).toIcon();
    const QIcon readonlyIcon =
            VanuImage(VanuImage(QStringLiteral("pwd.png"), VanuImage::PlatformBundle, false), 0)
                    .toIcon();
    const QIcon valueIcon = VanuImage(VanuImage(QStringLiteral("hardwareoptions.png"),
                                                VanuImage::PlatformBundle, false),
                                      0)
                                    .toIcon();

    for (QDomElement child = folder.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        auto *item = new VanuDomListItem(QString());
        item->setNode(child);
        QString name = child.attribute(kAttrName);
        // Taken before the colon is added, so that the sort key is the bare name.
        const QString mapKey = name.toLower();
        QString suffix;
        if (child.tagName() == kTagValue) {
            name += QStringLiteral(": ");
            const int type = key ? key->typeOf(child) : IConfigBase::VT_Unknown;
            if (type == IConfigBase::VT_Bool) {
                // Only the exact text "true" counts as enabled; an empty text or "1" is shown as
                // disabled.
                suffix = child.text() == QLatin1String("true")
                                 ? QCoreApplication::translate("ConfigfileManager", "enabled",
                                                               "e.g. function xyz : enabled")
                                 : QCoreApplication::translate("ConfigfileManager", "disabled",
                                                               "e.g. function xyz : disabled");
            } else if (isSecretValue(child)) {
                // Never on screen (nor in a screenshot): whether one is set.
                suffix = child.text().isEmpty() ? QString()
                                                : QString::fromLatin1(DeviceSecrets::Mask);
            } else {
                suffix = child.text();
            }
            const bool locked = isReadonly(child);
            item->setIcon(locked ? readonlyIcon : valueIcon);
            put(locked ? readonly : writable, mapKey, item);
        } else {
            // A folder's row also shows the text of one of its children: the one named by the
            // "preview" attribute, or "description" when the attribute is absent.
            const QString preview =
                    child.attribute(QStringLiteral("preview"), QStringLiteral("description"));
            for (QDomElement inner = child.firstChildElement(); !inner.isNull();
                 inner = inner.nextSiblingElement()) {
                if (inner.attribute(kAttrName) == preview) {
                    suffix = inner.text();
                    break;
                }
            }
            item->setIcon(folderIcon);
            put(folders, mapKey, item);
        }
        // The item is already in a map here but still valid, since put() deletes only the older of
        // two items.
        item->setText(rowText(name, suffix));
    }
    for (const RowMap *map : {&folders, &writable, &readonly}) {
        for (VanuDomListItem *item : *map)
            m_pListView->addItem(item);
    }
}

void EditConfigDlg::activateItem(QListWidgetItem *item)
{
    auto *row = dynamic_cast<VanuDomListItem *>(item);
    if (!row)
        return;
    switch (row->type()) {
    case TVanu_ListItem::ExitItem:
        accept(); // closes and, being delete-on-close, deletes the dialog
        return;
    case TVanu_ListItem::ReturnItem: {
        // The matching row was pushed when this folder was entered; an empty stack falls back to
        // the first row.
        const int previous = m_rowStack.isEmpty() ? 0 : m_rowStack.takeLast();
        auto lock = lockStore();
        showFolder(row->node(), previous);
        return;
    }
    default:
        break;
    }
    // A copy of the handle, because showFolder() deletes the row it came from.
    const QDomElement element = row->node().toElement();
    if (element.tagName() == kTagValue) {
        if (!isReadonly(element))
            editValue(element);
        return;
    }
    // Has to be read before showFolder() clears the list, or the way back would lose its row.
    m_rowStack.append(m_pListView->currentRow());
    auto lock = lockStore();
    showFolder(element, 0);
}

QDialog *EditConfigDlg::createEditor(const QDomElement &value)
{
    QString name;
    QString text;
    QString min;
    QString max;
    QString step;
    QStringList list;
    int type = IConfigBase::VT_Unknown;
    {
        // The lock covers only the reading. The texts are copied out, so the editor is built and
        // later run without holding up other users of the store.
        auto lock = lockStore();
        name = value.attribute(kAttrName);
        // A secret is entered anew; the editor never shows the old one.
        text = isSecretValue(value) ? QString() : value.text();
        IConfigBase *config = getConfig();
        KeyPtr key(config ? config->rootKey() : nullptr);
        if (key) {
            type = key->typeOf(value);
            key->getRange(value, min, max);
            key->getStep(value, step);
            list = key->getList(value);
        }
    }
    // A range needs both limits and takes precedence over a list. With only one limit, both limits
    // and the step are dropped, and the list or free entry is used.
    if (!min.isEmpty() && !max.isEmpty())
        return new EditValue(name, text, type, min, max, step, this);
    if (list.isEmpty())
        return new EditValue(name, text, type, this);
    return new EditValue(name, text, type, list, this);
}

void EditConfigDlg::editValue(QDomElement value)
{
    hide();
    QString name;
    int type = IConfigBase::VT_Unknown;
    bool secret = false;
    bool controlKey = false;
    {
        auto lock = lockStore();
        name = value.attribute(kAttrName);
        secret = isSecretValue(value);
        // Decided before the editor opens, so that the answer can be checked against the key's
        // minimum length afterwards.
        controlKey = secret && storePath(value) == DeviceSecrets::controlKeyPath();
        IConfigBase *config = getConfig();
        KeyPtr key(config ? config->rootKey() : nullptr);
        if (key)
            type = key->typeOf(value);
    }
    // exec() runs its own event loop, in which this dialog can be deleted. The guard turns null
    // then, and no member may be touched after that.
    QPointer<EditConfigDlg> self(this);
    QDialog *editor = createEditor(value);
    const int result = editor->exec();
    if (!self)
        return; // closed meanwhile; the editor went with it
    bool accepted = false;
    QString answer;
    if (result == QDialog::Accepted) {
        if (auto *edit = qobject_cast<EditValue *>(editor)) {
            answer = normalised(edit->value(), type);
            // The editor of a secret starts empty: Ok on nothing, or on the
            // mask, keeps the secret as it is.
            accepted = !secret || (!answer.isEmpty() && !DeviceSecrets::isMask(answer));
        }
    }
    // A control key too short to stand a guesser is refused, and the
    // operator is told the shortest length.
    const bool keyTooShort =
            accepted && controlKey && !DeviceSecrets::isAcceptableControlKey(answer);
    if (keyTooShort)
        accepted = false;
    delete editor;

    IConfigBase *config = getConfig();
    // Stays at this value when there is no configuration, so the save error is reported in that
    // case too.
    int rc = IConfigBase::RC_NotLoaded;
    bool general = false;
    {
        auto lock = lockStore();
        if (accepted && config) {
            KeyPtr key(config->rootKey());
            if (key)
                key->setText(value, answer);
        }
        general = isGeneralValue(value);
        if (config)
            rc = config->save();
    }
    if (accepted) {
        DataModelBase *model = getDataModel();
        // These two settings take effect in the running model at once, and only when they sit in
        // the key "General"; a value of the same name elsewhere is just stored.
        if (model && general && name == QLatin1String("StealthBoot"))
            model->enableStealthBoot(answer == QLatin1String("true"));
        if (model && general && name == QLatin1String("ScreenshotFunction"))
            model->setScreenshotsEnabled(answer == QLatin1String("true"), false);
        // Emitted after the lock is released. A connected slot may delete this dialog, hence the
        // second look at the guard before going on.
        emit changedValue(name);
        if (!self)
            return;
    }
    if (keyTooShort) {
        if (IToolkitGUI *gui = toolkitGUI("EditConfigDlg", "editValue")) {
            gui->showMessageDlg(
                    MC_Warning,
                    {TransObject(QStringLiteral("ErrorMessages"),
                                 QStringLiteral("ControlKeyTooShort"),
                                 {QString::number(DeviceSecrets::MinControlKeyLength)})},
                    false, true);
        }
    }
    if (rc != IConfigBase::RC_Ok) {
        if (IToolkitGUI *gui = toolkitGUI("EditConfigDlg", "editValue")) {
            gui->showMessageDlg(
                    MC_Error,
                    {TransObject(QStringLiteral("ErrorMessages"), QStringLiteral("ConfigSaveFaild"),
                                 {QString::number(rc)})},
                    false, true);
        }
    }
    {
        auto lock = lockStore();
        // Rebuilds the same folder so that the row shows the stored text. The row stack is
        // unchanged because the level is, and the selection goes back to the first row.
        showFolder(value.parentNode(), 0);
    }
    show();
}
