#pragma once

#include "LoggingInterface.h"

#include <QString>

#include <iosfwd>

// The console sink: short, column-aligned lines on standard output, plain
// text without colours. Only the dispatcher thread calls it.
class LoggingConsole : public LoggingInterface
{
public:
    LoggingConsole(int minLevel, int maxLevel);

    bool write(const LoggingData &record) override;
    void setMaxLevel(int level) override;
    void setMinLevel(int level) override;
    int maxLevel() const override;
    int minLevel() const override;
    const char *name() const override;

    // The console line; widens the origin column to the longest origin seen.
    virtual QString format(const LoggingData &record);

    // Where the lines go; standard output unless a test points it elsewhere.
    // Not owned.
    void setStream(std::ostream *stream);

private:
    int m_nameWidth = 0;
    int m_minLevel;
    int m_maxLevel;
    std::ostream *m_pStream; // not owned
};
