/*
 * Checks the dial menu's data model: an entry (Segment) with its picture, text and state, and the
 * slots (SegmentArray) that hold entries and pass their signals on under the slot index. Each test
 * builds its own objects, drives them through public calls and compares getters with the signals
 * caught by a QSignalSpy. Spies are connected after the set-up steps, so their counts start at the
 * action under test. Entries taken out of a slot die through deferred deletion, so those tests
 * flush posted events before looking at a QPointer.
 */
#include "Segment.h"
#include "SegmentArray.h"

#include <QCoreApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace {

// A strip of 23-pixel frames, each filled with its own colour so that a cut
// frame shows where it came from. The 1-pixel gaps stay transparent.
QImage strip(int width)
{
    QImage image(width, 23, QImage::Format_ARGB32);
    // A QImage of a given size starts with undefined pixels, so this fill is what makes the gaps
    // reliably transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Step 24 is a 23-pixel frame plus its gap. Width 46 gives frames at 0 and 24, with red 10 and
    // 20, the second clipped to 22 columns. Width 92 gives frames at 0, 24, 48 and 72.
    for (int x = 0, n = 0; x < width; x += 24, ++n)
        painter.fillRect(x, 0, 23, 23, QColor(10 * (n + 1), 0, 0));
    return image;
}

// No event loop runs inside a test function, so objects passed to deleteLater() would stay alive.
// Sending the DeferredDelete events by hand destroys them now, for any receiver, and lets a
// QPointer turn null.
void deletePosted()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Knows a single translation, keyed by a context and a source that both contain non-ASCII letters.
// A match therefore also shows that both strings reached the translator as UTF-8.
class Translator : public QTranslator
{
public:
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        if (QString::fromUtf8(context) == QStringLiteral("Menü") &&
            QString::fromUtf8(source) == QStringLiteral("Prüfung"))
            return QStringLiteral("Test");
        // A null string means "not found", so Qt falls back to the source text.
        return QString();
    }
    // No file is loaded, so the base class would report an empty translator, and Qt does not
    // announce a language change for one.
    bool isEmpty() const override { return false; }
};

} // namespace

// Qt Test runs the private slots in order of declaration. A slot ending in _data fills the table
// for the test of the same name, which then runs once per row.
class TestSegmentModel : public QObject
{
    Q_OBJECT

private slots:
    void stripFrames_data();
    void stripFrames();
    void normalFrameBeyondThePlainStrip();
    void pictureMadeOnFirstRead_data();
    void pictureMadeOnFirstRead();
    void clicks();
    void hiddenSegmentIsSilent();
    void textsAndTranslation();
    void activeAndDefaultSlots();
    void placement();
    void keepingTheSameSegmentDeletesNothing();
    void moveRelaysUnderTheNewIndex();
    void menuIdsAreUnique();
};

void TestSegmentModel::stripFrames_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("clicks");
    // State is -1 for a plain picture, and 1 or 0 for a toggle, which starts at 1.
    QTest::addColumn<int>("state");
    // The last two columns are the x offsets where the active and normal frames are cut.
    QTest::addColumn<int>("active");
    QTest::addColumn<int>("normal");
    QTest::newRow("plain 46") << 46 << 0 << -1 << 0 << 24;
    QTest::newRow("plain 46 clicked") << 46 << 1 << -1 << 0 << 24;
    QTest::newRow("three times as wide is plain") << 69 << 1 << -1 << 0 << 24;
    QTest::newRow("toggle 92") << 92 << 0 << 1 << 0 << 24;
    // A picture four times as wide as high (92 = 4 * 23) is a toggle with two pairs of frames.
    // State 1 uses offsets 0 and 24; one click gives state 0 and moves to 47 and 71.
    QTest::newRow("toggle 92 one click") << 92 << 1 << 0 << 47 << 71;
    QTest::newRow("toggle 92 two clicks") << 92 << 2 << 1 << 0 << 24;
}

void TestSegmentModel::stripFrames()
{
    QFETCH(int, width);
    QFETCH(int, clicks);
    Segment segment(nullptr, 0);
    const QImage image = strip(width);
    segment.setImage(image);
    for (int i = 0; i < clicks; ++i)
        segment.click();
    QTEST(segment.state(), "state");
    QTEST(segment.activeImageOffset(), "active");
    QTEST(segment.normalImageOffset(), "normal");
    // Cutting the source at the reported offset ties picture and offset together. QImage::copy()
    // fills columns beyond the edge with transparent pixels, so a frame reaching past the strip
    // still compares equal at full size.
    QCOMPARE(segment.activeImage(), image.copy(segment.activeImageOffset(), 0, 23, 23));
    QCOMPARE(segment.normalImage(), image.copy(segment.normalImageOffset(), 0, 23, 23));
    QCOMPARE(segment.activeImage().size(), QSize(23, 23));
}

void TestSegmentModel::normalFrameBeyondThePlainStrip()
{
    Segment segment(nullptr, 0);
    segment.setImage(strip(46));
    const QImage normal = segment.normalImage();
    QCOMPARE(normal.size(), QSize(23, 23));
    QCOMPARE(normal.pixelColor(0, 5), QColor(20, 0, 0));
    // Column 21 of the frame is x = 24 + 21 = 45, the last column of the strip.
    QCOMPARE(normal.pixelColor(21, 5), QColor(20, 0, 0));
    QCOMPARE(normal.pixelColor(22, 5).alpha(), 0); // x = 46 lies outside the image
    // A plain picture given to a toggle entry ends the toggling.
    segment.setImage(strip(92));
    // The click moves the toggle from 1 to 0, so the -1 below must come from the new picture and
    // not from a leftover state.
    segment.click();
    QCOMPARE(segment.state(), 0);
    segment.setImage(strip(46));
    QCOMPARE(segment.state(), -1);
}

void TestSegmentModel::pictureMadeOnFirstRead_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("watched"); // a receiver of imageChanged is connected
    QTest::addColumn<int>("madeBeforeRead");
    QTest::newRow("plain") << 46 << -1 << false << 0;
    QTest::newRow("plain, watched") << 46 << -1 << true << 1;
    // The toggle's state change reports the picture.
    QTest::newRow("toggle") << 92 << 1 << false << 1;
}

// The dial hands its entries their pictures to be scaled when shown: made
// once, at the first read, or at once when someone watches the picture.
void TestSegmentModel::pictureMadeOnFirstRead()
{
    QFETCH(int, width);
    QFETCH(bool, watched);
    Segment segment(nullptr, 0);
    std::unique_ptr<QSignalSpy> images;
    if (watched)
        images = std::make_unique<QSignalSpy>(&segment, &Segment::imageChanged);
    int made = 0;
    const QImage source = strip(width);
    // The counter is captured by reference, so it shows how often the maker really ran, whether
    // during this call or at a later read.
    segment.setImageMadeOnUse(source, [&made](const QImage &image) {
        ++made;
        return image.scaled(image.width() * 2, image.height() * 2);
    });
    QTEST(made, "madeBeforeRead");
    QTEST(int(segment.state()), "state");
    QCOMPARE(segment.image().size(), QSize(2 * width, 46));
    QCOMPARE(segment.activeImage().size(), QSize(46, 46));
    // The gap stays one pixel after scaling because the offset follows from the height of the
    // finished picture: 46 + 1 = 47. Doubling the old offset of 24 would give 48.
    QCOMPARE(segment.normalImage(), segment.image().copy(47, 0, 46, 46));
    // Three getters have read the picture by now, so a count of 1 proves the result is kept.
    QCOMPARE(made, 1);
    if (watched)
        QCOMPARE(images->last().first().value<QImage>(), segment.image());
    // A picture given ready replaces one still to be made.
    segment.setImageMadeOnUse(source, [&made](const QImage &image) {
        ++made;
        return image.scaled(1, 1);
    });
    // Whether the second maker has already run depends on the row, so the count is sampled here
    // instead of being written as a fixed number.
    const int before = made;
    segment.setImage(source);
    QCOMPARE(segment.image(), source);
    QCOMPARE(made, before);
}

void TestSegmentModel::clicks()
{
    Segment segment(nullptr, 0);
    segment.setImage(strip(92));
    segment.setSelectable(true);
    segment.setSubMenu(QStringLiteral("/Settings/"));
    QSignalSpy selected(&segment, &Segment::segmentIsSelected);
    QSignalSpy menu(&segment, &Segment::updateMenu);
    QSignalSpy images(&segment, &Segment::imageChanged);

    // One click does three things here: it flips the toggle, selects the entry and asks for the
    // sub-menu by its path.
    segment.click();
    QCOMPARE(segment.state(), 0);
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).toBool(), true);
    QCOMPARE(menu.count(), 1);
    QCOMPARE(menu.at(0).at(0).toString(), QStringLiteral("/Settings/"));
    QCOMPARE(images.count(), 1);

    // A disabled entry ignores the click entirely.
    segment.setEnabled(false);
    segment.click();
    QCOMPARE(segment.state(), 0);
    QVERIFY(segment.isSelected());
    QCOMPARE(selected.count(), 1);
    QCOMPARE(menu.count(), 1);

    // Without a sub-menu path nothing asks for a menu.
    Segment plain(nullptr, 0);
    QSignalSpy plainMenu(&plain, &Segment::updateMenu);
    plain.click();
    QCOMPARE(plainMenu.count(), 0);
    QVERIFY(!plain.isSelected());
}

void TestSegmentModel::hiddenSegmentIsSilent()
{
    SegmentArray menu(QStringLiteral("/"), 8);
    auto *segment = new Segment(&menu, 1);
    QVERIFY(menu.setSegment(3, segment, false));
    QSignalSpy texts(&menu, &SegmentArray::textChanged);
    QSignalSpy visibility(&menu, &SegmentArray::visibilityChanged);
    QSignalSpy enabled(segment, &Segment::segmentIsEnabled);

    // Hiding disables the entry first and blocks its signals afterwards, which is why the spy on
    // the entry still sees one change. The array reports the visibility itself, with slot and new
    // value.
    menu.setSegmentVisible(3, false);
    QVERIFY(!segment->isEnabled());
    QVERIFY(!menu.isSegmentVisible(3));
    QCOMPARE(visibility.count(), 1);
    QCOMPARE(visibility.at(0).at(0).toInt(), 3);
    QCOMPARE(visibility.at(0).at(1).toBool(), false);
    QCOMPARE(enabled.count(), 1);

    // The text is stored while the entry is hidden; what is held back is the signal, and so the
    // array's relay of it.
    segment->setText(QStringLiteral("Hidden"));
    QCOMPARE(segment->displayText(), QStringLiteral("Hidden"));
    QCOMPARE(texts.count(), 0);

    menu.setSegmentVisible(3, true);
    QVERIFY(segment->isEnabled());
    QCOMPARE(enabled.count(), 1); // enabled while still blocked
    QCOMPARE(visibility.count(), 2);
    QCOMPARE(visibility.at(1).at(1).toBool(), true);
    segment->setText(QStringLiteral("Shown"));
    QCOMPARE(texts.count(), 1);
    QCOMPARE(texts.at(0).at(0).toInt(), 3);
}

void TestSegmentModel::textsAndTranslation()
{
    Translator translator;
    QCoreApplication::installTranslator(&translator);
    SegmentArray menu(QStringLiteral("/"), 6);
    auto *segment = new Segment(&menu, 0);
    menu.setSegment(0, segment, false);
    QSignalSpy texts(segment, &Segment::textChanged);

    segment->setText(QStringLiteral("Prüfung"));
    QCOMPARE(segment->displayText(), QStringLiteral("Prüfung")); // context "Menu"
    segment->setContext(QStringLiteral("Menü"));
    segment->setText(QStringLiteral("Prüfung"));
    QCOMPARE(texts.count(), 1); // the same text is not translated again
    // The array's signal reaches its entries, which look their text up again. This is the step
    // that makes the new context take effect, since setting an equal text did not.
    emit menu.languageChanged();
    QCOMPARE(segment->displayText(), QStringLiteral("Test"));
    QCOMPARE(segment->text(), QStringLiteral("Prüfung"));
    QCOMPARE(texts.count(), 2);

    segment->setTranslatable(false);
    segment->languageChanged();
    QCOMPARE(segment->displayText(), QStringLiteral("Prüfung"));
    QCoreApplication::removeTranslator(&translator);
}

void TestSegmentModel::activeAndDefaultSlots()
{
    SegmentArray menu(QStringLiteral("/"), 12);
    QSignalSpy active(&menu, &SegmentArray::activeSegmentChanged);
    // With 12 slots the valid indexes are 0 to 11. Values on either side are ignored without a
    // signal.
    menu.setActiveSegment(-1);
    menu.setActiveSegment(12);
    QCOMPARE(active.count(), 0);
    QCOMPARE(menu.activeSegment(), -1);
    menu.setActiveSegment(3);
    menu.setActiveSegment(3);
    QCOMPARE(active.count(), 2);
    QCOMPARE(active.at(0), (QList<QVariant> {3, -1}));
    // The arguments are the new and the previous slot. Choosing the active slot again still
    // signals, with both equal.
    QCOMPARE(active.at(1), (QList<QVariant> {3, 3}));

    menu.setDefaultSegment(5);
    menu.setDefaultSegment(12);
    QCOMPARE(menu.defaultSegment(), 5);
    // For the default slot -1 is accepted and clears it, while 12 above left the 5 in place.
    menu.setDefaultSegment(-1);
    QCOMPARE(menu.defaultSegment(), -1);
}

void TestSegmentModel::placement()
{
    SegmentArray menu(QStringLiteral("/Test/"), 8);
    QPointer<Segment> first = new Segment(&menu, 4);
    QPointer<Segment> second = new Segment(&menu, 7);
    QSignalSpy changed(&menu, &SegmentArray::segmentChanged);

    // The last argument allows replacing an occupant. It does not help against a null entry or an
    // index outside 0 to 7.
    QVERIFY(!menu.setSegment(2, nullptr, true));
    QVERIFY(!menu.setSegment(8, first, true));
    QVERIFY(!menu.setSegment(-1, first, true));
    QVERIFY(menu.setSegment(2, first, false));
    QCOMPARE(menu.count(), 1);
    QCOMPARE(menu.priority(2), 4);
    QCOMPARE(menu.priority(3), -1); // empty slot
    QCOMPARE(menu.priority(8), -1);
    QVERIFY(!menu.isFree(2));
    QVERIFY(menu.isFree(3));
    // An index outside the range counts as neither free nor occupied, so a caller looking for a
    // free slot cannot be sent there.
    QVERIFY(!menu.isFree(8));
    QVERIFY(menu.segment(12).isNull());
    QVERIFY(menu.segment(-1).isNull());
    QCOMPARE(menu.indexOf(first), 2);
    QCOMPARE(menu.indexOf(second), -1);
    QCOMPARE(menu.indexOf(nullptr), -1);

    QVERIFY(!menu.setSegment(2, second, false));
    QCOMPARE(menu.segment(2).data(), first.data());
    QVERIFY(menu.setSegment(2, second, true));
    QCOMPARE(menu.count(), 1);
    deletePosted();
    QVERIFY(first.isNull());
    QCOMPARE(menu.segment(2).data(), second.data());
    // Two placements succeeded, one signal each; the refused calls added none.
    QCOMPARE(changed.count(), 2);

    // State changes through the menu, with and without the entry's signals.
    second->setImage(strip(92));
    QSignalSpy images(&menu, &SegmentArray::imageChanged);
    // With false the state changes but the entry's own imageChanged is held back, so nothing is
    // relayed.
    menu.setSegmentState(2, 0, false);
    QCOMPARE(second->state(), 0);
    QCOMPARE(images.count(), 0);
    menu.setSegmentState(2, 1, true);
    QCOMPARE(images.count(), 1);
    QCOMPARE(changed.count(), 4);
    menu.setSegmentState(5, 1, true); // empty slot
    QCOMPARE(changed.count(), 4);

    menu.removeSegment(2);
    QCOMPARE(menu.count(), 0);
    deletePosted();
    QVERIFY(second.isNull());
}

void TestSegmentModel::keepingTheSameSegmentDeletesNothing()
{
    SegmentArray menu(QStringLiteral("/"), 8);
    QPointer<Segment> segment = new Segment(&menu, 1);
    QVERIFY(menu.setSegment(4, segment, false));
    // Replacing an entry by itself must not schedule it for deletion, or the slot would lose its
    // occupant at the next flush.
    QVERIFY(menu.setSegment(4, segment, true));
    QVERIFY(menu.moveSegment(4, 4, true));
    // Without permission to replace, the occupied target refuses the move, even though the
    // occupant is the entry itself.
    QVERIFY(!menu.moveSegment(4, 4, false));
    deletePosted();
    QVERIFY(!segment.isNull());
    QCOMPARE(menu.segment(4).data(), segment.data());
    QCOMPARE(menu.count(), 1);
    QSignalSpy texts(&menu, &SegmentArray::textChanged);
    segment->setText(QStringLiteral("Still here"));
    // A second connection made by the repeated placement would show up as a count of 2.
    QCOMPARE(texts.count(), 1); // still connected once
}

void TestSegmentModel::moveRelaysUnderTheNewIndex()
{
    SegmentArray menu(QStringLiteral("/"), 8);
    auto *moved = new Segment(&menu, 1);
    QPointer<Segment> target = new Segment(&menu, 2);
    menu.setSegment(2, moved, false);
    QSignalSpy changed(&menu, &SegmentArray::segmentChanged);
    QSignalSpy texts(&menu, &SegmentArray::textChanged);

    QVERIFY(!menu.moveSegment(2, 8, true));
    QVERIFY(menu.moveSegment(2, 5, false));
    QCOMPARE(changed.count(), 2);
    // The target slot is reported before the slot that became empty.
    QCOMPARE(changed.at(0).at(0).toInt(), 5);
    QCOMPARE(changed.at(1).at(0).toInt(), 2);
    QVERIFY(menu.isFree(2));
    moved->setText(QStringLiteral("Moved"));
    QCOMPARE(texts.count(), 1);
    // The relay must carry the current slot 5; an index remembered from the first placement would
    // still say 2.
    QCOMPARE(texts.at(0).at(0).toInt(), 5);

    menu.setSegment(6, target, false);
    QCOMPARE(menu.count(), 2);
    QVERIFY(!menu.moveSegment(5, 6, false));
    // Replacing destroys the former occupant of slot 6 and empties slot 5, so the count drops from
    // 2 to 1.
    QVERIFY(menu.moveSegment(5, 6, true));
    QCOMPARE(menu.count(), 1);
    deletePosted();
    QVERIFY(target.isNull());
    QCOMPARE(menu.segment(6).data(), moved);
}

void TestSegmentModel::menuIdsAreUnique()
{
    QSet<long> ids;
    // Keeping the menus alive together means the ids are compared among objects that exist at the
    // same time.
    std::vector<std::unique_ptr<SegmentArray>> menus;
    for (int i = 0; i < 200; ++i) {
        menus.emplace_back(new SegmentArray(QStringLiteral("/"), 8));
        ids.insert(menus.back()->id());
        QCOMPARE(menus.back()->property("id").value<long>(), menus.back()->id());
    }
    // A set drops duplicates, so one repeated id would leave fewer than 200.
    QCOMPARE(ids.size(), 200);
}

// Starts a QCoreApplication without a GUI, which is enough because the pictures are QImage objects
// and need no display.
QTEST_GUILESS_MAIN(TestSegmentModel)
#include "tst_segmentmodel.moc"
