#pragma once

// The device root a benchmark runs below: the folder that DEVICE_ROOT names
// (scripts/bench.sh gives each run a fresh one), or else a temporary folder
// that lives as long as this object and is named in DEVICE_ROOT meanwhile.
// Either way the benchmark also gets a scratch folder of its own for its
// input files; and its settings from the environment.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

class BenchDeviceRoot
{
public:
    BenchDeviceRoot()
    {
        if (!qEnvironmentVariableIsSet("DEVICE_ROOT"))
            qputenv("DEVICE_ROOT", m_scratch.path().toLocal8Bit());
        m_root = QString::fromLocal8Bit(qgetenv("DEVICE_ROOT"));
    }
    BenchDeviceRoot(const BenchDeviceRoot &) = delete;
    BenchDeviceRoot &operator=(const BenchDeviceRoot &) = delete;

    QString path() const { return m_root; }
    QString scratch() const { return m_scratch.path(); }

private:
    QTemporaryDir m_scratch;
    QString m_root;
};

// A positive whole number from the environment, or the fallback.
inline int benchSetting(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// A file below the device root (or anywhere), its folders made first;
// executable for the stand-ins of the device's programs.
inline void writeBenchFile(const QString &path, const QByteArray &content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}
