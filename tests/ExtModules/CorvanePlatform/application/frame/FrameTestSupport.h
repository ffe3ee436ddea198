#pragma once

// Stand-ins for the neighbours of the application frame in its tests: icons
// that say which file they came from, an in-memory settings store, a wizard
// model and a GUI object that records what the phase selection tells it.

#include "FrameSettingsStore.h"
#include "ICoreGUI.h"
#include "IPhaseSelect.h"
#include "IWizardModel.h"
#include "MenuIcons.h"

#include <QIODevice>
#include <QImage>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>

namespace FrameTest {

// A 1x1 picture carrying its file name as the text "file".
inline QImage taggedIcon(const QString &fileName)
{
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    image.setText(QStringLiteral("file"), fileName);
    return image;
}

inline QString iconFile(const QImage &image)
{
    return image.text(QStringLiteral("file"));
}

inline void installTaggedIcons()
{
    MenuIcons::setLoader(&taggedIcon);
}

// The settings database as the frame sees it; thread-safe so the stress
// tests can share it.
class MemoryStore : public IFrameSettingsStore
{
public:
    MemoryStore()
    {
        passwords.insert(QStringLiteral("service_menu"),
                         QStringLiteral("servicesalt00000:") + QString(40, QLatin1Char('a')));
        passwords.insert(QStringLiteral("admin_menu"),
                         QStringLiteral("adminsalt0000000:") + QString(40, QLatin1Char('b')));
        passwords.insert(QStringLiteral("qrx_menu"),
                         QStringLiteral("qrxsalt000000000:") + QString(40, QLatin1Char('c')));
    }

    QString getDefaultValue(const QString &category, const QString &feature) override
    {
        QMutexLocker locker(&mutex);
        return defaults.value(qMakePair(category, feature));
    }
    bool setDefaultValue(const QString &category, const QString &feature,
                         const QString &value) override
    {
        QMutexLocker locker(&mutex);
        if (failWrites)
            return false;
        defaults.insert(qMakePair(category, feature), value);
        return true;
    }
    QString getPassword(const QString &menuType) override
    {
        QMutexLocker locker(&mutex);
        ++passwordReads;
        return passwords.value(menuType);
    }
    bool setPassword(const QString &menuType, const QString &record) override
    {
        QMutexLocker locker(&mutex);
        if (failWrites)
            return false;
        passwords.insert(menuType, record);
        return true;
    }

    QMutex mutex; // guards every member below
    QMap<QPair<QString, QString>, QString> defaults;
    QMap<QString, QString> passwords;
    bool failWrites = false;
    int passwordReads = 0;
};

// A wizard model whose answers the test sets; load() accepts any file that
// starts with "<wizard" and then holds one question.
class FakeWizard : public IWizardModel
{
public:
    bool isEmpty() const override { return !loaded; }
    bool load(QIODevice *device) override
    {
        ++loadCalls;
        loaded = device->readAll().startsWith("<wizard");
        return loaded;
    }
    QMap<QString, QString> answerMap(bool all) const override
    {
        lastAll = all;
        return answers;
    }

    bool loaded = false;
    int loadCalls = 0;
    mutable bool lastAll = true;
    QMap<QString, QString> answers;
};

class FakeGUI : public ICoreGUI, public IPhaseSelectGUI
{
public:
    QSharedPointer<MsgDialogObserver> showMessageDlg(int, const QString &, const QString &, bool,
                                                     bool, QWidget **) override
    {
        return {};
    }
    void setSelectablePhases(int phases) override { selectable.append(phases); }

    QList<int> selectable;
};

} // namespace FrameTest
