#pragma once

// The set-up every widget test needs, done once per test program by
// CORVANE_GUI_TEST_MAIN: the offscreen platform, a device root for the
// process whose fonts directory holds the bundled font (loaded first: fitted
// sizes and text widths depend on it), the picture bundle, the 640 x 480 font
// sizes, the C number locale and log capture. The program fails when Qt
// reports painting on a widget outside its paint event.

#include <QApplication>
#include <QString>
#include <QtTest>

namespace GuiTestSupport {

// Where Debian's fonts-dejavu-core puts the font the device carries.
QString hostFontFile();

// Copies the bundled font into the fonts directory below the device root.
bool installFont(const QString &deviceRoot);

// Everything above; false, with a message on stderr, when the font is missing.
bool prepare();

// Qt warnings counted as failures since prepare(); printed on stderr.
int paintWarnings();

template<typename TestClass>
int run(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!prepare())
        return 1;
    TestClass test;
    const int failed = QTest::qExec(&test, argc, argv);
    return failed + paintWarnings();
}

} // namespace GuiTestSupport

#define CORVANE_GUI_TEST_MAIN(TestClass) \
    int main(int argc, char **argv) \
    { \
        return GuiTestSupport::run<TestClass>(argc, argv); \
    }
