/*
 * Drives VanuLineEdit with simulated key, mouse and wheel events and checks its text, cursor cell,
 * editing state and focus. Cells count from 1. PageUp and PageDown stand for the knob's steps and
 * Return for its push: while browsing a step moves the cursor, while editing it rolls the
 * character in the cell. Most tests put the field between two neighbours in a Chain, so a step off
 * either end shows up as focus on one of them. Tests that depend on focus first wait until the
 * field has it.
 */
#include "GuiTestSupport.h"
#include "VanuLineEdit.h"

#include <QSignalSpy>
#include <QVBoxLayout>

namespace {

// before, the field, after: a focus chain to pass the focus along.
struct Chain
{
    // The edit must come from new and must not be deleted by the test: setParent() hands it to the
    // window, which deletes its children when the chain goes out of scope.
    explicit Chain(VanuLineEdit *edit)
        : field(edit)
    {
        auto *layout = new QVBoxLayout(&window);
        // The focus chain follows the order the children join the window.
        before = new QWidget(&window);
        edit->setParent(&window);
        after = new QWidget(&window);
        // A plain QWidget takes no focus by default, so without this policy the focus chain would
        // pass over both neighbours.
        for (QWidget *w : {before, after})
            w->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(before);
        layout->addWidget(edit);
        layout->addWidget(after);
        window.resize(400, 200);
        window.show();
        // A widget gets keyboard focus only inside the active window. Activation may arrive late,
        // which is why tests wait for hasFocus() instead of checking it once.
        QApplication::setActiveWindow(&window);
        field->setFocus();
    }
    QWidget window;
    QWidget *before;
    QWidget *after;
    VanuLineEdit *field;
};

} // namespace

class tst_VanuLineEdit : public QObject
{
    Q_OBJECT

private slots:
    void construction()
    {
        VanuLineEdit edit(nullptr, 8, "01");
        QCOMPARE(edit.text(), QString());
        QCOMPARE(edit.cursorCell(), 1);
        QVERIFY(!edit.isEditing());
        QCOMPARE(edit.focusPolicy(), Qt::StrongFocus);
        // Ten characters go into a field of 8 cells whose set is "01", and all come back:
        // setText() neither cuts nor filters.
        edit.setText("1234567890");
        QCOMPARE(edit.text(), QStringLiteral("1234567890"));
        // Blanks at both ends are dropped from text(), the one between characters stays.
        edit.setText("  1 0 ");
        QCOMPARE(edit.text(), QStringLiteral("1 0"));
    }

    void charsetTypes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("charset");
        QTest::newRow("0")
                << 0 << " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz#+-_=";
        QTest::newRow("1") << 1 << " 0123456789-";
        QTest::newRow("2") << 2 << " 0123456789.-";
        QTest::newRow("3") << 3 << " 01";
        // A type outside 0 to 3 leaves the set given to the constructor untouched.
        QTest::newRow("other keeps") << 4 << "AB";
        QTest::newRow("negative keeps") << -1 << "AB";
    }
    void charsetTypes()
    {
        QFETCH(int, type);
        QFETCH(QString, charset);
        VanuLineEdit edit(nullptr, 4, "AB");
        edit.setCharsetType(type);
        QCOMPARE(edit.charset(), charset);
    }

    // Rolling the cell under the cursor while editing.
    void rolling_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("expected");
        // The set works as a ring that starts with the blank. In " 0123456789-" one step up from
        // the blank gives "0", one step down wraps round to "-".
        QTest::newRow("blank up: 0") << 1 << "" << int(Qt::Key_PageUp) << "0";
        QTest::newRow("blank down: minus") << 1 << "" << int(Qt::Key_PageDown) << "-";
        // A character that is not in the set counts as position -1. In the three characters of "
        // 01", up leads to 0, the blank, and down to -2, which wraps to 1, the "0".
        QTest::newRow("outside up: blank") << 3 << "x" << int(Qt::Key_PageUp) << "";
        QTest::newRow("outside down: 0") << 3 << "x" << int(Qt::Key_PageDown) << "0";
        QTest::newRow("last wraps to blank") << 3 << "1" << int(Qt::Key_PageUp) << "";
    }
    void rolling()
    {
        QFETCH(int, type);
        QFETCH(QString, start);
        QFETCH(int, key);
        QFETCH(QString, expected);
        auto *edit = new VanuLineEdit(nullptr, 4, QString());
        Chain chain(edit);
        edit->setCharsetType(type);
        edit->setText(start);
        // The push switches to editing. Without it the next key would move the cursor instead of
        // rolling the character.
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(edit->isEditing());
        QTest::keyClick(edit, Qt::Key(key));
        QCOMPARE(edit->text(), expected);
        QCOMPARE(edit->cursorCell(), 1);
    }

    // Browsing: the knob walks the cells and hands the focus on at the ends.
    void browsing()
    {
        auto *edit = new VanuLineEdit(nullptr, 3, " 01");
        Chain chain(edit);
        // All three cells are filled, so the steps below can reach the last one: 1 to 2 to 3.
        edit->setText(QStringLiteral("0 1"));
        QTRY_VERIFY(edit->hasFocus());
        QTest::keyClick(edit, Qt::Key_PageUp);
        QTest::keyClick(edit, Qt::Key_PageUp);
        QCOMPARE(edit->cursorCell(), 3);
        QTest::keyClick(edit, Qt::Key_PageUp);
        QVERIFY(chain.after->hasFocus());
        QCOMPARE(edit->cursorCell(), 3);

        // The cursor stayed on cell 3 when the focus left, so two steps back reach cell 1 and the
        // third leaves the field.
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_PageDown);
        QTest::keyClick(edit, Qt::Key_PageDown);
        QCOMPARE(edit->cursorCell(), 1);
        QTest::keyClick(edit, Qt::Key_PageDown);
        QVERIFY(chain.before->hasFocus());

        // Down and Up leave at once, whatever the cell: the cursor was last on cell 1, where
        // PageUp would only step to cell 2.
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Down);
        QVERIFY(chain.after->hasFocus());
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Up);
        QVERIFY(chain.before->hasFocus());
    }

    // Pushing on the last cell ends editing and hands the focus on, with one
    // finishedEdit().
    void pushOnTheLastCell()
    {
        auto *edit = new VanuLineEdit(nullptr, 2, " 01");
        Chain chain(edit);
        edit->setText(QStringLiteral("1"));
        QTRY_VERIFY(edit->hasFocus());
        QSignalSpy finished(edit, &VanuLineEdit::finishedEdit);
        QSignalSpy lost(edit, &VanuLineEdit::lostFocus);
        // The first step browses from "1" to the empty cell 2, the push starts editing there, the
        // next step rolls the blank to "0", and the second push confirms "10" on the last cell.
        QTest::keyClick(edit, Qt::Key_PageUp);
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClick(edit, Qt::Key_PageUp);
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(!edit->isEditing());
        QVERIFY(chain.after->hasFocus());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(lost.count(), 1);
        QCOMPARE(edit->text(), QStringLiteral("10"));
    }

    // After the last character the next knob step leaves the field (to OK):
    // the empty cells behind the text are not walked one by one.
    void emptyCellsAreSkipped_data()
    {
        QTest::addColumn<QString>("text");
        // The steps are the text's length plus one, for the empty cell behind it, but no more than
        // the 8 cells: "1 0" needs 3 + 1 = 4, a full field 8 and not 9.
        QTest::addColumn<int>("stepsToLeave"); // from cell 1
        QTest::newRow("empty field") << QString() << 1;
        QTest::newRow("one character") << "1" << 2;
        QTest::newRow("inner blank kept walkable") << "1 0" << 4;
        QTest::newRow("full field") << "10101010" << 8;
    }
    void emptyCellsAreSkipped()
    {
        QFETCH(QString, text);
        QFETCH(int, stepsToLeave);
        auto *edit = new VanuLineEdit(nullptr, 8, " 01");
        Chain chain(edit);
        edit->setText(text);
        QTRY_VERIFY(edit->hasFocus());
        // One step fewer than needed must still keep the focus, so that leaving too early fails as
        // well.
        for (int i = 1; i < stepsToLeave; ++i)
            QTest::keyClick(edit, Qt::Key_PageUp);
        QVERIFY(edit->hasFocus());
        QTest::keyClick(edit, Qt::Key_PageUp);
        QVERIFY(chain.after->hasFocus());
    }

    // Entering a character and confirming it leaves the cursor on the next
    // (empty) cell; one more step goes on.
    void afterTheLastEnteredCharacter()
    {
        auto *edit = new VanuLineEdit(nullptr, 8, " 01");
        Chain chain(edit);
        QTRY_VERIFY(edit->hasFocus());
        QSignalSpy finished(edit, &VanuLineEdit::finishedEdit);
        QTest::keyClick(edit, Qt::Key_Return);
        // Rolls the blank to "0" and then to "1".
        QTest::keyClick(edit, Qt::Key_PageUp);
        QTest::keyClick(edit, Qt::Key_PageUp); // "1"
        QTest::keyClick(edit, Qt::Key_Return);
        // The push ended editing although cell 1 is not the last, so the next PageUp browses
        // again. Cell 2 is the empty one behind the text, and the step leaves the field.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(edit->cursorCell(), 2);
        QVERIFY(edit->hasFocus());
        QTest::keyClick(edit, Qt::Key_PageUp);
        QVERIFY(chain.after->hasFocus());
        QCOMPARE(edit->text(), QStringLiteral("1"));
    }

    // Checked in both states: a repeated key must not start editing while browsing, nor confirm
    // while editing, which would move the cursor on to cell 2.
    void heldPushDoesNothing()
    {
        auto *edit = new VanuLineEdit(nullptr, 4, " 01");
        Chain chain(edit);
        GuiTestSupport::sendAutoRepeat(edit);
        QVERIFY(!edit->isEditing());
        QTest::keyClick(edit, Qt::Key_Return);
        GuiTestSupport::sendAutoRepeat(edit, Qt::Key_Enter);
        QVERIFY(edit->isEditing());
        QCOMPARE(edit->cursorCell(), 1);
    }

    void typingAndErasing()
    {
        auto *edit = new VanuLineEdit(nullptr, 6, QString());
        Chain chain(edit);
        edit->setCharsetType(1);
        // Typing starts editing without a push and moves the cursor on by one cell for each
        // character, here from 1 to 3.
        QTest::keyClicks(edit, "12");
        QVERIFY(edit->isEditing());
        QCOMPARE(edit->text(), QStringLiteral("12"));
        QCOMPARE(edit->cursorCell(), 3);
        // A character outside the set goes on to the parent.
        QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
        QApplication::sendEvent(edit, &letter);
        QVERIFY(!letter.isAccepted());
        QCOMPARE(edit->text(), QStringLiteral("12"));
        // Steps back first and then blanks: from cell 3 to cell 2, which removes the "2".
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(edit->text(), QStringLiteral("1"));
        QCOMPARE(edit->cursorCell(), 2);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClick(edit, Qt::Key_Backspace); // at the first cell: stays, blanks it
        QCOMPARE(edit->text(), QString());
        QCOMPARE(edit->cursorCell(), 1);
        QVERIFY(edit->hasFocus());

        edit->setText("987");
        // Delete takes the character under the cursor, the "9" in cell 1, and the rest moves up.
        QTest::keyClick(edit, Qt::Key_Delete);
        QCOMPARE(edit->text(), QStringLiteral("87"));
    }

    // Losing the focus in the middle of an edit ends it just as a push does, with one
    // finishedEdit().
    void leavingEndsEditing()
    {
        auto *edit = new VanuLineEdit(nullptr, 4, " 01");
        Chain chain(edit);
        QTRY_VERIFY(edit->hasFocus());
        QSignalSpy finished(edit, &VanuLineEdit::finishedEdit);
        QTest::keyClick(edit, Qt::Key_Return);
        chain.before->setFocus();
        QVERIFY(!edit->isEditing());
        QCOMPARE(finished.count(), 1);
    }

    // The cell under a press counts from where the row starts, centred or not.
    void pressPicksTheCell_data()
    {
        QTest::addColumn<bool>("centred");
        // Measured in cell widths from the row's start: 2.5 is the middle of the third cell.
        // Presses beside the row go to the nearest end, so -3 gives cell 1 and 40 gives cell 8.
        QTest::addColumn<double>("cellsFromStart");
        QTest::addColumn<int>("expected");
        QTest::newRow("centred, third cell") << true << 2.5 << 3;
        QTest::newRow("centred, first cell") << true << 0.2 << 1;
        QTest::newRow("centred, left of the row") << true << -3.0 << 1;
        QTest::newRow("centred, right of the row") << true << 40.0 << 8;
        QTest::newRow("left, fifth cell") << false << 4.5 << 5;
    }
    void pressPicksTheCell()
    {
        QFETCH(bool, centred);
        QFETCH(double, cellsFromStart);
        QFETCH(int, expected);
        auto *edit = new VanuLineEdit(nullptr, 8, " 01");
        Chain chain(edit);
        edit->setAlignment(centred ? Qt::AlignHCenter | Qt::AlignVCenter
                                   : Qt::AlignLeft | Qt::AlignVCenter);
        const int cell = QFontMetrics(edit->font()).horizontalAdvance(QLatin1Char(' '));
        if (centred)
            QVERIFY(edit->rowStartX() > 2 * cell); // the row really is centred
        else
            QCOMPARE(edit->rowStartX(), 0);
        const int x = edit->rowStartX() + int(cellsFromStart * cell);
        // Three cells left of a centred row can be a negative x, so the press is held at the
        // widget's left edge.
        QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(qMax(0, x), 5));
        QCOMPARE(edit->cursorCell(), expected);
        QVERIFY(edit->isEditing());
    }

    void wheelRolls()
    {
        auto *edit = new VanuLineEdit(nullptr, 4, QString());
        Chain chain(edit);
        edit->setCharsetType(1);
        // A turn of +120 steps back and starts editing by itself: from the blank the set wraps to
        // its last character, "-".
        QWheelEvent back(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(edit, &back);
        QVERIFY(edit->isEditing());
        QCOMPARE(edit->text(), QStringLiteral("-"));
        QWheelEvent forward(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton,
                            Qt::NoModifier, Qt::NoScrollPhase, false);
        // Two steps forward are needed: "-" wraps to the blank, then comes "0".
        QApplication::sendEvent(edit, &forward);
        QApplication::sendEvent(edit, &forward);
        QCOMPARE(edit->text(), QStringLiteral("0"));
    }

    // Filled cells show as stars, except the cell being edited.
    void passwordStars()
    {
        const QString star = QString(QChar(0x2731));
        // The chain deletes the edit on return, so callers may use only the picture afterwards.
        // That is why the charset is read before the first render.
        auto render = [](VanuLineEdit *edit, const QString &text, bool editFirst) -> QImage {
            Chain chain(edit);
            edit->setText(text);
            if (editFirst) {
                // QVERIFY cannot be used in a lambda that returns a value, so a missing focus is
                // reported as a null image, which the caller checks.
                if (!QTest::qWaitFor([edit] { return edit->hasFocus(); }))
                    return QImage();
                QTest::keyClick(edit, Qt::Key_Return);
            } else {
                chain.before->setFocus();
            }
            return edit->grab().toImage();
        };
        auto *password = new PasswordEdit(nullptr, 4, true);
        const QString charset = password->charset();
        const QImage hidden = render(password, "ab", false);
        const QImage stars = render(new VanuLineEdit(nullptr, 4, charset), star + star, false);
        QCOMPARE(hidden, stars);
        // Without this check the comparison above would also pass if characters and stars were
        // drawn alike.
        QVERIFY(hidden != render(new VanuLineEdit(nullptr, 4, charset), "ab", false));

        const QImage editing = render(new PasswordEdit(nullptr, 4, true), "ab", true);
        QVERIFY(!editing.isNull());
        // The expected look is an ordinary field holding "a" and a star, with its first cell being
        // edited as well.
        const QImage firstShown = render(new VanuLineEdit(nullptr, 4, charset), "a" + star, true);
        QCOMPARE(editing, firstShown);

        auto *plain = new PasswordEdit(nullptr, 4, false);
        QVERIFY(!plain->passwordMode());
        QCOMPARE(render(plain, "ab", false),
                 render(new VanuLineEdit(nullptr, 4, charset), "ab", false));
    }
};

CORVANE_GUI_TEST_MAIN(tst_VanuLineEdit)
#include "tst_vanulineedit.moc"
