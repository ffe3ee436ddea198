#pragma once
// Neighbours of the platform screens in their tests: a data model on an
// in-memory settings store with fixed versions, a main window that records
// the messages raised, tar archives made in memory, and a helper that acts
// on a modal dialog once its loop runs; for input from outside, a watch on
// the files it must never open, a FIFO that cannot hang a reader that opens
// it wrongly, and the peak resident size.
#include "DataModelBase.h"
#include "FrameSettingsStore.h"
#include "GuiTestSupport.h"
#include "InfoMsgDialog.h"
#include "OutsideSvg.h"
#include "SystemInfo.h"
#include "TestFrame.h"
#include "ViewLogFileDlg.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace ScreensTest {

using namespace OutsideSvg;

// What a dialog shows wrongly on the panel: the dialog reaching past the
// panel's rectangle, a label reaching past the dialog, a label's text wider
// (or, wrapped, taller) than the label. Empty when all is shown whole.
inline QStringList cutOnPanel(QWidget *dialog, const QRect &panel)
{
    QCoreApplication::processEvents();
    QStringList cut;
    const QString name = QString::fromLatin1(dialog->metaObject()->className());
    if (!panel.contains(dialog->geometry()))
        cut << QStringLiteral("%1 at %2,%3 %4x%5")
                        .arg(name)
                        .arg(dialog->x())
                        .arg(dialog->y())
                        .arg(dialog->width())
                        .arg(dialog->height());
    for (QLabel *label : dialog->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(dialog) || label->text().isEmpty())
            continue;
        const QRect shown(label->mapTo(dialog, QPoint(0, 0)), label->size());
        const bool whole = label->wordWrap()
                                   ? label->height() >= label->heightForWidth(label->width())
                                   : label->contentsRect().width() >=
                                             label->fontMetrics().horizontalAdvance(label->text());
        // A row of a scrolled list lies below the list until scrolled to: it
        // need only fit the list's width.
        bool inside = dialog->rect().contains(shown);
        for (QWidget *up = label->parentWidget(); up && up != dialog; up = up->parentWidget()) {
            auto *area = qobject_cast<QAbstractScrollArea *>(up);
            if (!area || !area->isAncestorOf(label) || area->viewport() == label)
                continue;
            const QRect view(area->viewport()->mapTo(dialog, QPoint(0, 0)),
                             area->viewport()->size());
            inside = dialog->rect().contains(view) && shown.left() >= view.left() &&
                     shown.right() <= view.right();
            break;
        }
        if (!inside || !whole)
            cut << name + QStringLiteral(": '") + label->text() + QLatin1Char('\'');
    }
    return cut;
}

// Looks at each dialog once as it appears on the panel, while it lives:
// records its class, what it shows cut (cutOnPanel) and a notice's text,
// then cancels it, so an entry chosen in turn deletes, resets or writes
// nothing. A waiting notice (no button) is left to the work it waits for, a
// log viewer is looked at once its file is loaded.
class EachNewDialogOnce
{
public:
    explicit EachNewDialogOnce(const QRect &panel)
        : m_panel(panel)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] { lookAtNewDialogs(); });
        m_poll.start(10);
    }

    // No dialog is shown (the one an entry opened, and all it opened, have gone).
    static bool noDialogShown()
    {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog *>(top) && top->isVisible())
                return false;
        return true;
    }

    QStringList cut;      // what the dialogs showed cut, one line each
    QSet<QString> seen;   // class names of the dialogs looked at
    QStringList messages; // the texts of the notices looked at

private:
    void lookAtNewDialogs()
    {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QDialog *>(top);
            // Marked once looked at (an address may come back for a new
            // dialog once the old one is deleted).
            if (!dialog || !dialog->isVisible() || dialog->property("looked").toBool())
                continue;
            auto *viewer = qobject_cast<ViewLogFileDlg *>(dialog);
            if (viewer && !viewer->isLoaded())
                continue;
            dialog->setProperty("looked", true);
            seen << QString::fromLatin1(dialog->metaObject()->className());
            cut << cutOnPanel(dialog, m_panel);
            auto *notice = qobject_cast<InfoMsgDialog *>(dialog);
            if (notice)
                messages << notice->text();
            if (notice && !notice->okButton() && !notice->cancelButton())
                continue;
            QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
        }
    }

    QRect m_panel;
    QTimer m_poll;
};

class MemoryStore : public IFrameSettingsStore
{
public:
    QString getDefaultValue(const QString &category, const QString &feature) override
    {
        return values.value(qMakePair(category, feature));
    }
    bool setDefaultValue(const QString &category, const QString &feature,
                         const QString &value) override
    {
        values.insert(qMakePair(category, feature), value);
        return true;
    }
    QString getPassword(const QString &) override { return QString(); }
    bool setPassword(const QString &, const QString &) override { return true; }
    QMap<QPair<QString, QString>, QString> values;
};

// "<part> v<detail>" for every part.
class FixedVersions : public SystemInfo
{
public:
    QString getVersion(const QString &component, int detail) override
    {
        return QStringLiteral("%1 v%2").arg(component).arg(detail);
    }
};

// A platform data model registered for the fixture's lifetime.
struct Model
{
    Model()
    {
        model.setSystemInfo(new FixedVersions);
        setCoreDataModel(&model);
    }
    ~Model() { setCoreDataModel(nullptr); }
    MemoryStore store;
    DataModelBase model {&store};
};

// The stand-in main window, recording every message raised with texts.
class RecordingFrame : public TestFrame
{
public:
    using TestFrame::showMessageDlg;
    QSharedPointer<MsgDialogObserver> showMessageDlg(MessageCategories category,
                                                     const QList<TransObject> &texts,
                                                     bool cancelButton, bool okButton,
                                                     QWidget **window = nullptr) override
    {
        messages << qMakePair(int(category), texts);
        return TestFrame::showMessageDlg(category, texts, cancelButton, okButton, window);
    }
    // "<category> <context>/<key> <arguments joined by ,>" of each message.
    QStringList messageLines() const
    {
        QStringList lines;
        for (const auto &message : messages) {
            for (const TransObject &text : message.second) {
                lines << QStringLiteral("%1 %2/%3 %4")
                                 .arg(message.first)
                                 .arg(text.context(), text.sourceText(),
                                      text.arguments().join(QLatin1Char(',')));
            }
        }
        return lines;
    }
    QList<QPair<int, QList<TransObject>>> messages;
};

// Acts on a modal dialog once its loop runs (10 s at the most).
using GuiTestSupport::whenModal;

// One member of a tar archive.
struct TarMember
{
    TarMember(const QByteArray &name, const QByteArray &data, char type = '0',
              const QByteArray &link = QByteArray())
        : name(name)
        , data(data)
        , type(type)
        , link(link)
    { }
    QByteArray name;
    QByteArray data;
    char type = '0'; // '0' file, '2' symlink, '1' hard link, '5' directory
    QByteArray link;
};

inline QByteArray tarArchive(const QList<TarMember> &members)
{
    QByteArray archive;
    for (const TarMember &member : members) {
        QByteArray header(512, '\0');
        const auto put = [&header](int offset, const QByteArray &text) {
            std::copy(text.begin(), text.end(), header.begin() + offset);
        };
        const auto octal = [](qint64 value, int width) {
            return QByteArray::number(value, 8).rightJustified(width - 1, '0');
        };
        put(0, member.name.left(100));
        put(100, octal(0644, 8));
        put(108, octal(0, 8));
        put(116, octal(0, 8));
        put(124, octal(member.type == '0' ? member.data.size() : 0, 12));
        put(136, octal(1700000000, 12));
        put(148, QByteArray(8, ' '));
        header[156] = member.type;
        put(157, member.link.left(100));
        put(257, QByteArray("ustar\0", 6));
        put(263, "00");
        int sum = 0;
        for (const char c : header)
            sum += static_cast<unsigned char>(c);
        put(148, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
        archive += header;
        if (member.type == '0') {
            archive += member.data;
            archive += QByteArray((512 - member.data.size() % 512) % 512, '\0');
        }
    }
    archive += QByteArray(1024, '\0');
    return archive;
}

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A small PNG of one colour.
inline QByteArray pngData(const QColor &colour, int size = 8)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// Opens of the files watched, as the kernel reports them: known as soon as
// the open returned.
class OpenWatch
{
public:
    OpenWatch()
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    { }
    ~OpenWatch() { ::close(m_fd); }
    bool watch(const QString &path)
    {
        return ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(),
                                   IN_OPEN | IN_DONT_FOLLOW) >= 0;
    }
    bool opened() const
    {
        char events[4096];
        return ::read(m_fd, events, sizeof events) > 0;
    }

private:
    int m_fd;
};

// A writer that waits at a FIFO for a reader to open it and then closes
// again, so that a reader that should never have opened it does not hang.
class FifoReleaser
{
public:
    explicit FifoReleaser(const QString &path)
        : m_path(QFile::encodeName(path))
        , m_thread([this] {
            const int fd = ::open(m_path.constData(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        })
    { }
    ~FifoReleaser()
    {
        // Opened by nobody: this end lets the writer's open return.
        const int fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        m_thread.join();
        if (fd >= 0)
            ::close(fd);
    }

private:
    QByteArray m_path;
    std::thread m_thread;
};

// The peak resident size since resetPeak(), in kB.
inline qint64 peakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
inline bool resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

} // namespace ScreensTest
