// Costs of the platform screens that the operator waits for: the help file
// read once per language, a page from the cache and a knob step; entering a
// configuration folder of 500 values and an edit that saves a 1 MB document;
// the history model's first batch of a 10000-entry listing and fetching the
// rest while a table view scrolls; the help's pages of 500 small pictures and
// of 50 drawings, and Back to the drawings. Prints figures only.
#include "../BenchSection.h"
#include "ConfigAccessXML.h"
#include "DataModelBase.h"
#include "EditConfigDlg.h"
#include "FontSizes.h"
#include "FrameSettingsStore.h"
#include "GuiToolkit.h"
#include "HelpFile.h"
#include "IKey.h"
#include "MeasurementHistoryModel.h"
#include "PictureDrawer.h"
#include "VanuHelpBrowser.h"
#include "VanuListView.h"
#include "VanuTableView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QKeyEvent>

#include <cstdio>

namespace {

// Settings store that keeps nothing: every default value reads as "German", whatever is asked for,
// passwords read empty, and writes report success and are dropped. main() creates it before the
// data model that holds its address, so it is destroyed after the model.
class MemoryStore : public IFrameSettingsStore
{
public:
    QString getDefaultValue(const QString &, const QString &) override
    {
        return QStringLiteral("German");
    }
    bool setDefaultValue(const QString &, const QString &, const QString &) override
    {
        return true;
    }
    QString getPassword(const QString &) override { return QString(); }
    bool setPassword(const QString &, const QString &) override { return true; }
};

// One wall-time figure. Nothing fails on time.
void report(const char *what, qint64 ns)
{
    // Dividing by 1e6 is done in floating point, so 1500000 ns prints as 1.50 and not as 1.
    std::printf("%-52s %10.2f ms\n", what, ns / 1e6);
}

// Builds 500 pages of five paragraphs, each paragraph in five languages. The filler alone makes
// 500 * 5 * 5 * 110 = 1375000 bytes and the tags come on top, so raising any of these counts moves
// the file towards the size limit.
QByteArray helpFile()
{
    static const char *const languages[] = {"en", "de", "fr", "no", "es"};
    QByteArray file = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<help>\n";
    // Just below the largest help file the device reads (HelpFile::kMaxFileSize):
    // a larger one is refused unread, and its figure would time the refusal.
    const QByteArray filler(110, 'x');
    for (int page = 0; page < 500; ++page) {
        file += "<page id=\"p" + QByteArray::number(page) + "\">";
        for (int lang = 0; lang < 5; ++lang)
            file += QByteArray("<title lang=\"") + languages[lang] + "\">Title</title>";
        for (int paragraph = 0; paragraph < 5; ++paragraph) {
            file += "<p>";
            for (int lang = 0; lang < 5; ++lang)
                file += QByteArray("<text lang=\"") + languages[lang] + "\">" + filler + "</text>";
            // The modulo links page 499 back to p0, so every link names a page that exists.
            file += "<a href=\"p" + QByteArray::number((page + 1) % 500) + "\">next</a></p>";
        }
        file += "</page>\n";
    }
    return file + "</help>\n";
}

// Writes the help file below the work folder, then times loading, cached pages and scrolling in
// that order. Returns false, with no figures, when a load fails or the file does not yield exactly
// 500 pages.
bool benchHelp(const QString &work)
{
    QDir().mkpath(work + QStringLiteral("/help"));
    const QByteArray content = helpFile();
    QFile out(work + QStringLiteral("/help/help.xml"));
    out.open(QIODevice::WriteOnly);
    out.write(content);
    out.close();
    std::printf("help file: %.1f MB\n", content.size() / 1e6);
    // The load below uses the relative path help/help.xml, so the work folder must be current
    // before it.
    QDir::setCurrent(work);

    QElapsedTimer timer;
    HelpFile file;
    timer.start();
    bool loaded = true;
    // load() stands before the && so that each round really reads the file, even after an earlier
    // one failed; a single failure still leaves loaded false.
    for (BenchSection section : BenchSection::lengths("help_load", 1))
        for (long long i = 0; i < section.ops(); ++i)
            loaded = file.load(QStringLiteral("help/help.xml"), QStringLiteral("de")) && loaded;
    if (!loaded || file.pageIds().size() != 500) {
        std::fprintf(stderr, "help file not read (%d pages): %s\n", int(file.pageIds().size()),
                     qPrintable(file.errorText()));
        return false;
    }
    report("help: read, select language, cut 500 pages", timer.nsecsElapsed());

    VanuHelpBrowser browser(nullptr);
    browser.resize(600, 400);
    browser.show();
    browser.setPage(QStringLiteral("p0")); // fills the cache
    // Restarted only after p0 is shown, so filling the cache stays out of the figure.
    timer.restart();
    // Counts up with every call, so no call asks for the page already shown. Ids run to p499,
    // which gives 250 different pages from here.
    int page = 250;
    for (BenchSection section : BenchSection::lengths("help_cached_page", 1))
        for (long long i = 0; i < section.ops(); ++i)
            browser.setPage(QStringLiteral("p%1").arg(page++));
    report("help: cached setPage", timer.nsecsElapsed());
    timer.restart();
    for (BenchSection section : BenchSection::lengths("help_knob_step", 1))
        for (long long i = 0; i < section.ops(); ++i)
            browser.scrollDown();
    report("help: one knob step", timer.nsecsElapsed());
    return true;
}

void benchEditor(const QString &root)
{
    // Matches the name of bench.cfg.xml written below. ConfigAccessXML is given no path, so name
    // and file are both in place before it is constructed.
    QCoreApplication::setApplicationName(QStringLiteral("bench"));
    QByteArray config = "<!DOCTYPE XML-Configuration>\n<config>\n<key name=\"Big\">\n";
    for (int i = 0; i < 500; ++i) {
        config += "<value name=\"Value" + QByteArray::number(i) + "\" type=\"long\">" +
                  QByteArray::number(i) + "</value>\n";
    }
    config += "</key>\n<key name=\"Filler\">\n";
    const QByteArray text(900, 'f');
    // The size is tested before each value of about 940 bytes is added, so the document ends
    // slightly above 1048576 bytes, never below.
    for (int i = 0; config.size() < 1024 * 1024; ++i)
        config += "<value name=\"F" + QByteArray::number(i) + "\" type=\"string\">" + text +
                  "</value>\n";
    config += "</key>\n</config>\n";
    QDir().mkpath(root + QStringLiteral("/appdata/config"));
    QFile out(root + QStringLiteral("/appdata/config/bench.cfg.xml"));
    out.open(QIODevice::WriteOnly);
    out.write(config);
    out.close();

    ConfigAccessXML store;
    setConfig(&store);
    auto *dialog = new EditConfigDlg(nullptr);
    dialog->show();
    VanuListView *list = dialog->listView();
    list->setCurrentRow(1); // "Big"
    QElapsedTimer timer;
    timer.start();
    {
        BenchSection section("editor_folder_500", 1);
        // Return acts on the row made current above. sendEvent() delivers the key before it
        // returns and does not take ownership, so the handler's work falls inside the section and
        // the event may live on the stack.
        QKeyEvent push(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(list, &push);
    }
    report("editor: showFolder of 500 values", timer.nsecsElapsed());

    // The edit's own work after the editor closes: the text and the save.
    QDomElement value = store.document()->documentElement().firstChildElement().firstChildElement();
    timer.restart();
    // Counts up from 4711, so each round stores a text that differs from the one before. The
    // element edited is Value0 in "Big"; a QDomElement refers to its node instead of copying it,
    // so the change reaches the document that is saved.
    int stored = 4711;
    for (BenchSection section : BenchSection::lengths("editor_save_1mb", 1)) {
        for (long long i = 0; i < section.ops(); ++i) {
            // Held to the end of the round, so the change of text and the save happen under one
            // lock.
            auto lock = store.lockDocument();
            // The caller owns the key returned here and deletes it in each round.
            IKey *key = store.rootKey();
            key->setText(value, QString::number(stored++));
            delete key;
            store.save();
        }
    }
    report("editor: setText and save of a 1 MB document", timer.nsecsElapsed());
    dialog->close();
    // The store is a local object, so the global pointer is cleared before it goes out of scope.
    setConfig(nullptr);
}

void benchHistory()
{
    QList<MeasurementHistoryModel::stMeasurementHistoryEntry> entries;
    for (int i = 0; i < 10000; ++i) {
        MeasurementHistoryModel::stMeasurementHistoryEntry e;
        e.type = 1;
        e.dateTime = QStringLiteral("01.02.2026 10:%1").arg(i % 60);
        e.testMode = QStringLiteral("VLF");
        e.voltage = QStringLiteral("12.0 kV");
        e.comment = QStringLiteral("cable %1").arg(i);
        entries << e;
    }
    MeasurementHistoryModel model(nullptr, 0);
    VanuTableView view(nullptr);
    view.setModel(&model);
    view.resize(600, 400);
    view.show();
    QElapsedTimer timer;
    timer.start();
    // Each op on an empty model (emptied outside the count, in this thread).
    for (BenchSection section : BenchSection::lengths("history_first_batch", 1)) {
        for (long long i = 0; i < section.ops(); ++i) {
            if (model.rowCount() > 0) {
                // The pause affects the section's count only. The wall timer runs on, so the
                // printed time includes the emptying.
                BenchSection::Paused untimed;
                model.clear();
                QCoreApplication::processEvents();
            }
            model.insertEntries(entries);
            // Runs the events that the insertion queued, such as the view's repaint, so that they
            // belong to the measured round.
            QCoreApplication::processEvents();
        }
    }
    report("history: insertEntries(10000), first batch shown", timer.nsecsElapsed());
    timer.restart();
    int steps = 0;
    // Fetched rows lengthen the scroll range, so the maximum is read anew in each step. The limit
    // of 100000 steps ends the loop if fetching stalls, and the printed row count then shows it.
    while (model.rowCount() < 10000 && steps < 100000) {
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        ++steps;
    }
    std::printf("%-52s %10.2f ms   (%d scroll steps, %d rows)\n",
                "history: fetched to the end while scrolling", timer.nsecsElapsed() / 1e6, steps,
                model.rowCount());
}

// Runs the event loop until the help's drawings are drawn (a minute at most).
bool drawingsDone(const VanuHelpBrowser &browser)
{
    QElapsedTimer limit;
    limit.start();
    while (browser.drawingsPending() > 0 && limit.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Asks for the count and not the clock, so drawings finished in the last pass at the limit
    // still count as done.
    return browser.drawingsPending() == 0;
}

// The help's pictures: a page of 500 small raster pictures (the page's
// picture bound shows the first ones), a page of 50 drawings to the last one
// drawn (by the drawing process, started with the first), and Back to it.
bool benchHelpPictures(const QString &work)
{
    QDir().mkpath(work + QStringLiteral("/help"));
    QImage white(8, 8, QImage::Format_RGB32);
    white.fill(Qt::white);
    QByteArray pictures = "<page id=\"pictures\"><p>";
    for (int i = 0; i < 500; ++i) {
        const QString name = QStringLiteral("p%1.png").arg(i);
        white.save(work + QStringLiteral("/help/") + name, "PNG");
        pictures += "<img src=\"" + name.toUtf8() + "\"/>";
    }
    QByteArray drawings = "<page id=\"drawings\"><p>";
    for (int i = 0; i < 50; ++i) {
        const QString name = QStringLiteral("d%1.svg").arg(i);
        QFile svg(work + QStringLiteral("/help/") + name);
        svg.open(QIODevice::WriteOnly);
        // The radius runs from 4 to 23 and so stays inside the height of 48 around y = 24.
        // Drawings 0 and 20 share a radius, but the figure number in the text makes every file
        // different.
        svg.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"48\">"
                  "<circle cx=\"32\" cy=\"24\" r=\"" +
                  QByteArray::number(4 + i % 20) +
                  "\" fill=\"red\"/><text x=\"2\" y=\"12\" font-size=\"10\">Figure " +
                  QByteArray::number(i) + "</text></svg>");
        drawings += "<img src=\"" + name.toUtf8() + "\"/>";
    }
    QFile out(work + QStringLiteral("/help/help.xml"));
    out.open(QIODevice::WriteOnly);
    // Closes the two pages left open above and adds "other", the page that the Back measurement
    // goes to first.
    out.write("<help>" + pictures + "</p></page>" + drawings +
              "</p></page><page id=\"other\"><p>other</p></page></help>");
    out.close();
    // The folder of benchHelp() is current until here. The browser is given no path, so the change
    // comes before it is created.
    QDir::setCurrent(work);

    VanuHelpBrowser browser(nullptr);
    browser.resize(600, 400);
    browser.show();
    QElapsedTimer timer;
    timer.start();
    {
        BenchSection section("help_500_small_pictures", 1);
        browser.setPage(QStringLiteral("pictures"));
        // grab() renders the viewport at once, so the painting is part of the figure without
        // waiting for a paint event.
        browser.textBrowser()->viewport()->grab();
    }
    report("help: page of 500 small pictures", timer.nsecsElapsed());

    timer.restart();
    bool drawn = false;
    {
        BenchSection section("help_50_drawings", 1);
        browser.setPage(QStringLiteral("drawings"));
        drawn = drawingsDone(browser);
        browser.textBrowser()->viewport()->grab();
    }
    report("help: page of 50 drawings, all drawn", timer.nsecsElapsed());
    timer.restart();
    {
        BenchSection section("help_back_to_50_drawings", 1);
        // Leaves the drawings page first, so that goBack() has it to return to.
        browser.setPage(QStringLiteral("other"));
        browser.goBack();
        // The wait stands before the && and so takes place even if the first drawing failed, while
        // that failure still decides the result.
        drawn = drawingsDone(browser) && drawn;
        browser.textBrowser()->viewport()->grab();
    }
    report("help: Back to the page of 50 drawings", timer.nsecsElapsed());
    std::printf("help: drawing processes started: %d\n", browser.drawer()->processesStarted());
    if (!drawn)
        std::fprintf(stderr, "help: drawings not drawn within a minute\n");
    return drawn;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir root;
    // Set before the application and the data model exist. benchEditor() writes its configuration
    // below the same folder.
    qputenv("DEVICE_ROOT", QFile::encodeName(root.path()));
    QApplication app(argc, argv);
    GuiToolkit::init();
    FontSizes::init(640, 480);
    MemoryStore settings;
    DataModelBase model(&settings);
    setCoreDataModel(&model);

    QTemporaryDir work;
    if (!benchHelp(work.path()))
        return 1;
    // A folder of its own, because both help measurements write help/help.xml.
    QTemporaryDir pictures;
    if (!benchHelpPictures(pictures.path()))
        return 1;
    benchEditor(root.path());
    benchHistory();
    // Clears the global pointer while the model, a local object, still exists.
    setCoreDataModel(nullptr);
    return 0;
}
