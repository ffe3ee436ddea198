// Checks result files from outside the device program, with the program's own
// reader: a full read whose three section checks match. One line a file:
//   whole <path> <set-up time of its first capture>
//   broken <path> <what the reader found>
// Exit code 0 when every file is whole, 1 otherwise, 2 without a file.
// The kill soak (scripts/kill-soak.sh) runs it on the card after each round.

#include "ResultFileInfo.h"
#include "VLF.h"

#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <result file>...\n", argv[0]);
        return 2;
    }
    int rc = 0;
    for (int i = 1; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        TestChart::VLF::TestData record;
        TestChart::VLF::ReadStatus status;
        if (!TestChart::VLF::read(path, record, true, &status) ||
            !TestChart::VLF::verify(path, &status)) {
            std::printf("broken %s %s\n", argv[i], qPrintable(status.describe()));
            rc = 1;
            continue;
        }
        QString setup;
        for (const TestChart::VLF::stInfoEntry &entry : record.infoTable) {
            if (entry.key == resultfile::FirstCaptureKey && entry.subKey == resultfile::CI_DateTime)
                setup = entry.text;
        }
        std::printf("whole %s %s\n", argv[i],
                    qPrintable(setup.isEmpty() ? QStringLiteral("?") : setup));
    }
    return rc;
}
