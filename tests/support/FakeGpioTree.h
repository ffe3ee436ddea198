#pragma once

// A sysfs GPIO tree under a test device root: the export files and, per line,
// the directory the kernel would create on export, so that a GPIOManager made
// afterwards picks the sysfs back end. Inputs are set by rewriting a line's
// value file; a value file left empty reads as an error.

#include "TestDeviceRoot.h"

#include <QByteArray>
#include <QFile>
#include <QString>

class FakeGpioTree
{
public:
    explicit FakeGpioTree(const TestDeviceRoot &root)
        : m_root(root)
    {
        m_valid = m_root.writeFile(QStringLiteral("/sys/class/gpio/export"), QByteArray()) &&
                  m_root.writeFile(QStringLiteral("/sys/class/gpio/unexport"), QByteArray());
    }

    bool addLine(int pin) const
    {
        return m_root.writeFile(dir(pin) + QStringLiteral("direction"), "in") &&
               m_root.writeFile(dir(pin) + QStringLiteral("value"), QByteArray());
    }
    // A line that holds one level takes the new one in place: truncated
    // first, a reader that came in between would find it empty, which reads
    // as an error (an unreadable sample the real line never gives).
    bool setInput(int pin, bool high) const
    {
        const QByteArray level = high ? "1\n" : "0\n";
        QFile value(m_root.path(dir(pin) + QStringLiteral("value")));
        if (value.size() == level.size() && value.open(QIODevice::ReadWrite))
            return value.write(level) == level.size() && value.flush();
        return m_root.writeFile(dir(pin) + QStringLiteral("value"), level);
    }
    bool breakLine(int pin) const
    {
        return m_root.writeFile(dir(pin) + QStringLiteral("value"), QByteArray());
    }
    QByteArray direction(int pin) const
    {
        return m_root.readFile(dir(pin) + QStringLiteral("direction"));
    }
    // Every level written to an output, in order ("10" for on, then off).
    QByteArray written(int pin) const
    {
        return m_root.readFile(dir(pin) + QStringLiteral("value"));
    }
    bool isValid() const { return m_valid; }

private:
    static QString dir(int pin) { return QStringLiteral("/sys/class/gpio/gpio%1/").arg(pin); }

    const TestDeviceRoot &m_root;
    bool m_valid = false;
};
