// Costs of the configuration wizard: reading and checking a wizard file of
// about 1 MB with 2000 steps, then answering every step
// with next(). Prints figures only.
#include "../BenchSection.h"
#include "Wizard.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

// One wall-time figure. Nothing fails on time.
void report(const char *what, qint64 ns)
{
    std::printf("%-52s %10.2f ms\n", what, ns / 1e6);
}

// Yes/no and integer steps in turn, every fourth step in a group of two
// alternatives, each depending on the step before it; hints fill it to 1 MB.
QByteArray wizardFile(int steps)
{
    QByteArray file = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<wizard version=\"1.1\">\n";
    const QByteArray hint(360, 'h');
    for (int i = 0; i < steps; ++i) {
        const QByteArray id = "s" + QByteArray::number(i);
        const bool integer = i % 2 == 1;
        file += "<step id=\"" + id + "\"" + (integer ? " type=\"integer\"" : "") +
                "><question>Question " + id + "</question><hint>" + hint + "</hint><xpath>cfg/" +
                id + "=x</xpath>" + (integer ? "<interval min=\"0\" max=\"100\"/>" : "") +
                (i > 0 ? "<dependencies>s" + QByteArray::number(i - 1) + "[0;100]</dependencies>"
                       : QByteArray()) +
                "</step>\n";
    }
    return file + "</wizard>\n";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray content = wizardFile(2000);
    std::printf("wizard file: %lld bytes, 2000 steps\n", static_cast<long long>(content.size()));

    Wizard wizard;
    QElapsedTimer timer;
    {
        QBuffer buffer;
        buffer.setData(content);
        buffer.open(QIODevice::ReadOnly);
        BenchSection section("wizard_load_1mb", 1);
        timer.start();
        if (!wizard.load(&buffer)) {
            std::fprintf(stderr, "wizard file refused\n");
            return 1;
        }
        report("wizard load and check, 1 MB / 2000 steps", timer.nsecsElapsed());
    }
    {
        BenchSection section("wizard_next_2000", 2000);
        timer.start();
        wizard.next();
        int answered = 0;
        while (wizard.isValidPosition()) {
            const bool integer = wizard.questionType() == WizardQuestion::Integer;
            wizard.setAnswer(integer ? QStringLiteral("42") : QStringLiteral("1"));
            if (!wizard.next() && wizard.isValidPosition())
                break;
            ++answered;
        }
        report("wizard next over every step", timer.nsecsElapsed());
        std::printf("answered steps: %d, history entries: %d\n", answered,
                    int(wizard.history().size()));
    }
    return 0;
}
