#pragma once
// Helpers of the result dialogs' tests: a layout check on a grab of the
// dialog, and a modal run that acts once the dialog's loop runs.

#include "VanuLineEdit.h"
#include "VanuWheelEdit.h"
#include "WaitFor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QTimer>
#include <QtTest>

namespace ResultsUiTest {

// Grabs the dialog (written to SCREENS_DIR for review only), checks the
// picture's size and that every visible label, button and editor lies inside
// the dialog, overlaps no other and is wide enough for its text (a wrapping
// label: in width and height once wrapped).
inline void checkLayout(QWidget *dialog, const QString &name, const QSize &size)
{
    QCoreApplication::processEvents();
    const QImage image = dialog->grab().toImage();
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), size);
    QDir().mkpath(QStringLiteral(SCREENS_DIR));
    image.save(QStringLiteral(SCREENS_DIR "/%1.png").arg(name));

    QList<QWidget *> items;
    for (QWidget *w : dialog->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(dialog))
            continue;
        if (qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w) ||
            qobject_cast<VanuWheelEdit *>(w) || qobject_cast<VanuLineEdit *>(w))
            items << w;
    }
    QVERIFY(!items.isEmpty());
    const QRect inside = dialog->rect();
    for (int i = 0; i < items.size(); ++i) {
        const QRect a(items[i]->mapTo(dialog, QPoint(0, 0)), items[i]->size());
        QVERIFY2(inside.contains(a), qPrintable(name + ": outside " + items[i]->objectName() +
                                                QStringLiteral(" %1,%2 %3x%4")
                                                        .arg(a.x())
                                                        .arg(a.y())
                                                        .arg(a.width())
                                                        .arg(a.height())));
        if (auto *label = qobject_cast<QLabel *>(items[i]); label && !label->text().isEmpty()) {
            const QFontMetrics metrics = label->fontMetrics();
            const int width = label->contentsRect().width();
            if (label->wordWrap()) {
                const QRect wrapped = metrics.boundingRect(QRect(0, 0, width, 10000),
                                                           Qt::TextWordWrap, label->text());
                QVERIFY2(wrapped.width() <= width &&
                                 wrapped.height() <= label->contentsRect().height(),
                         qPrintable(name + ": wrapped label cut: " + label->text()));
            } else {
                QVERIFY2(width >= metrics.horizontalAdvance(label->text()),
                         qPrintable(name + ": label cut: " + label->text()));
            }
        }
        if (auto *editor = qobject_cast<VanuLineEdit *>(items[i]))
            QVERIFY2(editor->width() >= editor->sizeHint().width(),
                     qPrintable(name + ": editor cut: " + editor->cells()));
        for (int j = i + 1; j < items.size(); ++j) {
            const QRect b(items[j]->mapTo(dialog, QPoint(0, 0)), items[j]->size());
            QVERIFY2(!a.intersects(b), qPrintable(name + ": overlap " + items[i]->objectName() +
                                                  " " + items[j]->objectName()));
        }
    }
}

// Runs the modal dialog; `act` runs once it is the active modal widget. A
// dialog that never becomes modal is ended, so the test fails instead of
// hanging in exec.
template<typename Act>
int runModal(QDialog &dialog, Act act)
{
    bool acted = false;
    QTimer::singleShot(0, [&] {
        if (!WAIT_FOR(QApplication::activeModalWidget() == &dialog, 10000)) {
            dialog.done(-2);
            return;
        }
        acted = true;
        act();
    });
    const int result = dialog.exec();
    return acted ? result : -1;
}

} // namespace ResultsUiTest
