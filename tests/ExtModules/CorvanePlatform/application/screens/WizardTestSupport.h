#pragma once
// Wizard files in memory and a message handler that keeps the diagnostics.
#include "Wizard.h"

#include <QBuffer>
#include <QStringList>
#include <QtGlobal>

namespace WizardTest {

// Every warning and critical message while it lives, as "W text" / "C text".
class Diagnostics
{
public:
    Diagnostics()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&Diagnostics::handle);
    }
    ~Diagnostics() { qInstallMessageHandler(m_previous); }
    QStringList lines() const { return s_lines; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        if (type == QtWarningMsg)
            s_lines << QStringLiteral("W ") + text;
        else if (type == QtCriticalMsg)
            s_lines << QStringLiteral("C ") + text;
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

inline QByteArray wizardFile(const QByteArray &body,
                             const QByteArray &rootAttributes = " version=\"1.1\"")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<wizard" + rootAttributes + ">\n" + body +
           "</wizard>\n";
}

inline bool loadInto(Wizard &wizard, const QByteArray &content)
{
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    return wizard.load(&buffer);
}

// A step element with the given attributes and children.
inline QByteArray step(const QByteArray &id, const QByteArray &children = "<question>q</question>",
                       const QByteArray &attributes = QByteArray())
{
    return "<step id=\"" + id + "\"" + attributes + ">" + children + "</step>\n";
}

} // namespace WizardTest
