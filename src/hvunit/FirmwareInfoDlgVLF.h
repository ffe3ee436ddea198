#pragma once

#include "FirmwareInfoDlg.h"

#include <QList>
#include <QPair>
#include <QString>

// The firmware information of the VLF device: the platform's version rows,
// then the HV unit's own (name, version) rows given by the main window.
class FirmwareInfoDlgVLF : public FirmwareInfoDlg
{
    Q_OBJECT

public:
    using VersionRows = QList<QPair<QString, QString>>;

    FirmwareInfoDlgVLF(QWidget *parent, const VersionRows &hvUnitRows);
    ~FirmwareInfoDlgVLF() override;

    VersionRows hvUnitRows() const { return m_hvUnitRows; }
    void setHvUnitRows(const VersionRows &rows) { m_hvUnitRows = rows; }

protected:
    // Rows with an empty name or version are left out (no blank rows).
    void addVersionRows() override;

private:
    VersionRows m_hvUnitRows;
};
