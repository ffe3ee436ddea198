// Costs of the widget set that screens pay often: loading a jog-dial picture
// (nothing is cached, so every construction decodes the PNG), fitting a text
// of one and three lines, and adding a message to an error list that already
// holds 100 open rows (each addition searches the rows for the same text).
// Prints figures only; nothing here passes or fails on time.
#include "BenchFont.h"
#include "BenchSection.h"
#include "ErrorMsgDialog.h"
#include "FontSizes.h"
#include "GuiToolkit.h"
#include "VanuImage.h"
#include "VanuListView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>

#include <algorithm>
#include <cstdio>

namespace {

// Each measurement is a section of its own under callgrind, at two lengths of
// a tenth of the rounds (the counts need no repetition).
template<typename Work>
void measure(const char *what, int rounds, Work work)
{
    if (BenchSection::underValgrind())
        rounds = std::max(1, rounds / 10);
    QElapsedTimer timer;
    timer.start();
    int calls = 0;
    for (BenchSection s : BenchSection::lengths(what, rounds))
        for (long long i = 0; i < s.ops(); ++i)
            work(calls++);
    const double us = timer.nsecsElapsed() / 1000.0 / calls;
    std::printf("%-44s %10.1f us per call (%d calls)\n", what, us, calls);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    GuiToolkit::init();
    installBenchFont();
    FontSizes::init(640, 480);

    int sink = 0;
    measure("VanuImage 173x173 \"ListChanger.png\"", 500, [&sink](int) {
        sink += VanuImage("ListChanger.png", VanuImage::PlatformBundle, true).width();
    });

    QFont font = QApplication::font();
    font.setPointSize(52);
    measure("fitPointSize, one line", 2000, [&](int) {
        sink += FontSizes::fitPointSize("Measurement running", font, QSize(200, 60), 2, 12, false);
    });
    measure("fitPointSize, three lines", 2000, [&](int) {
        sink += FontSizes::fitPointSize("Test voltage\n12.5 kV\nRunning", font, QSize(200, 120), 2,
                                        12, true);
    });

    ErrorMsgDialog list(nullptr);
    for (int i = 0; i < 100; ++i)
        list.addMessage(MC_Warning, {TransObject("Bench", QStringLiteral("Open row %1").arg(i))});
    measure("addMessage, text of an open row (of 100)", 2000, [&](int i) {
        const QString key = QStringLiteral("Open row %1").arg(i % 100);
        sink += list.addMessage(MC_Warning, {TransObject("Bench", key)}) ? 1 : 0;
    });
    // A new row on top of the 100, acknowledged again so the list keeps its size.
    measure("addMessage, new row (on 100), acknowledged", 2000, [&](int i) {
        sink += list.addMessage(MC_Warning, {TransObject("Bench", QStringLiteral("New %1").arg(i))})
                        ? 1
                        : 0;
        emit list.list()->itemActivated(list.list()->item(0));
    });
    std::printf("(open rows at the end: %d)\n", list.list()->count());
    std::printf("(checksum %d)\n", sink);
    return 0;
}
