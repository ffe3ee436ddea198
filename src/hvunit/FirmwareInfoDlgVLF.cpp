/*
 * Appends the HV unit's rows to the version table after the base dialog has filled in its own.
 */
#include "FirmwareInfoDlgVLF.h"

FirmwareInfoDlgVLF::FirmwareInfoDlgVLF(QWidget *parent, const VersionRows &hvUnitRows)
    : FirmwareInfoDlg(parent)
    , m_hvUnitRows(hvUnitRows)
{ }

FirmwareInfoDlgVLF::~FirmwareInfoDlgVLF() = default;

void FirmwareInfoDlgVLF::addVersionRows()
{
    FirmwareInfoDlg::addVersionRows();
    int row = nextFreeRow();
    for (const auto &entry : qAsConst(m_hvUnitRows)) {
        if (entry.first.isEmpty() || entry.second.isEmpty())
            continue;
        // The row number advances only here, so skipped entries leave no gap.
        addRow(row++, entry.first, entry.second);
    }
}
