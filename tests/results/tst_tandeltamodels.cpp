/*
 * Feeds hand-made settings and readings to the tan delta formatters, the text functions and the
 * table models, and compares the texts, roles and signals that come out. Most tests change the
 * data of a local RegisteredModelData first and then build a model, which finds its settings and
 * readings there; LevelsModel and ValuesModel get theirs through the constructor or later calls.
 * Tan delta readings are whole millionths, shown in units of E-3. No translator is installed here,
 * so translatable texts appear as their keys.
 */
#include "EvaluationModel.h"
#include "FakeModelData.h"
#include "LevelsModel.h"
#include "LogCapture.h"
#include "SummaryModel.h"
#include "TanDeltaFormat.h"
#include "ValuesModel.h"

#include <QSignalSpy>
#include <QTranslator>
#include <QtTest>

using namespace ResultsTest;
using namespace TanDelta;
using namespace TanDelta::evaluation;

namespace {

// The letter U followed by a subscript zero, as the row headers spell it.
const QString U0 = QStringLiteral("U") + QChar(0x2080);
const QString Sigma = QString(QChar(0x03C3));
// Stands in a reading for "no value": the formatters turn it into an empty text, and averages
// leave it out.
const quint32 Marker = 1000000000u;

// Answers every key with a marked copy, so a test sees which texts went
// through the given translator.
class MarkingTranslator : public QTranslator
{
public:
    // The disambiguation and the plural count are ignored, so a text depends on context and key
    // alone: TanDelta and ResultAged give "[TanDelta/ResultAged]".
    QString translate(const char *context, const char *key, const char *, int) const override
    {
        return QStringLiteral("[%1/%2]").arg(QLatin1String(context), QLatin1String(key));
    }
    // A QTranslator with no file loaded calls itself empty; this keeps code that asks from passing
    // it over.
    bool isEmpty() const override { return false; }
};

// An invalid variant also becomes an empty string here, so tests that must tell "nothing" from
// "empty text" call data() and check isValid() instead.
QString cell(const QAbstractItemModel &m, int row, int column, int role = Qt::DisplayRole)
{
    return m.data(m.index(row, column), role).toString();
}

// The list has one entry per row, so comparing it with an expected list checks the row count as
// well.
QStringList verticalHeaders(const QAbstractItemModel &m)
{
    QStringList headers;
    for (int r = 0; r < m.rowCount(); ++r)
        headers << m.headerData(r, Qt::Vertical).toString();
    return headers;
}

} // namespace

// The tests share no members. Each sets up its own data, and formattersWithoutModelData needs the
// registry to be empty, so no test may leave its model data registered.
class tst_TanDeltaModels : public QObject
{
    Q_OBJECT

private slots:
    // QSignalSpy can store the orientation argument of headerDataChanged only when its type is
    // known to the meta-type system; valuesRing reads it back.
    void initTestCase() { qRegisterMetaType<Qt::Orientation>(); }

    void formatters_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("decimals");
        // A signed 64-bit column holds both the negative tip-ups and the full unsigned 32-bit
        // range of tan delta.
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("expected");
        // 523 millionths are 0.523 E-3, cut to the two places that a setting of 4 decimals gives.
        QTest::newRow("tan 1e-4") << "tan" << 4 << qint64(523) << "0.52";
        // One step of resolution is 100 millionths at 4 decimals and 1000 at 3. A smaller tan
        // delta is shown as one whole step, so 50 reads 0.10 here and 523 reads 1.0 in the padded
        // row below.
        QTest::newRow("tan below resolution 1e-4") << "tan" << 4 << qint64(50) << "0.10";
        QTest::newRow("tan no value") << "tan" << 4 << qint64(Marker) << "";
        QTest::newRow("tan 1e-3 padded") << "tan" << 3 << qint64(523) << " 1.0";
        QTest::newRow("tan 1e-3") << "tan" << 3 << qint64(12345) << "12.3";
        // Zero decimals mean that there is no tan delta to show, and all three formatters then
        // return an empty text.
        QTest::newRow("tan without tan delta") << "tan" << 0 << qint64(523) << "";
        // 4294967295 / 1000 = 4294967.295. The value must stay unsigned all the way, as a signed
        // 32-bit step would turn it negative.
        QTest::newRow("tan largest") << "tan" << 3 << qint64(0xFFFFFFFFu) << "4294967.3";
        // The standard deviation gets one place more than tan delta at the same setting: three at
        // 4 decimals, two at 3.
        QTest::newRow("std 1e-4") << "std" << 4 << qint64(52) << "0.052";
        QTest::newRow("std 1e-3") << "std" << 3 << qint64(1500) << "1.50";
        QTest::newRow("std no value") << "std" << 3 << qint64(Marker) << "";
        QTest::newRow("std without tan delta") << "std" << 0 << qint64(52) << "";
        // The padding goes between the sign and the digits. Unlike tan delta, a tip-up smaller
        // than one step is not raised to it: 500 stays 0.5 at 3 decimals.
        QTest::newRow("tip-up falling") << "tip" << 3 << qint64(-500) << "- 0.5";
        QTest::newRow("tip-up rising 1e-4") << "tip" << 4 << qint64(1234) << "1.23";
        QTest::newRow("tip-up without tan delta") << "tip" << 0 << qint64(-500) << "";
    }

    void formatters()
    {
        QFETCH(QString, kind);
        QFETCH(int, decimals);
        QFETCH(qint64, value);
        QFETCH(QString, expected);
        RegisteredModelData reg;
        // Set after registration and still seen by the calls without a decimals argument, which
        // look the setting up when they run.
        reg.data.decimals = decimals;
        // The registered setting and the explicit one agree.
        if (kind == "tan") {
            QCOMPARE(formatTanDeltaValue(quint32(value)), expected);
            QCOMPARE(formatTanDeltaValue(quint32(value), decimals), expected);
        } else if (kind == "std") {
            QCOMPARE(formatStdDevValue(value), expected);
            QCOMPARE(formatStdDevValue(value, decimals), expected);
        } else {
            QCOMPARE(formatTipUpValue(value), expected);
            QCOMPARE(formatTipUpValue(value, decimals), expected);
        }
    }

    void formattersWithoutModelData()
    {
        // Messages logged by earlier tests would otherwise satisfy the count below.
        LogCapture::instance().clear();
        // Without registered data the formatter has no decimals to work with; it logs the fact and
        // returns an empty text.
        QCOMPARE(formatTanDeltaValue(523u), QString());
        QVERIFY(LogCapture::instance().count(QStringLiteral("No tan-delta model data")) >= 1);
    }

    void textFunctions()
    {
        QCOMPARE(criterionText(IEEE2001), QStringLiteral("IEEE 400.2 (2U0)"));
        QCOMPARE(criterionText(IEEE2013), QStringLiteral("IEEE 400.2 (1.5U0)"));
        QCOMPARE(criterionText(None), QStringLiteral("CriterionNone"));
        // The first number past the known criteria. Values outside a range give the internal error
        // text rather than an empty one, so they show up on screen.
        QCOMPARE(criterionText(3), QStringLiteral("InternalSWError"));
        QCOMPARE(insulationTypeText(EPR), QStringLiteral("InsulationEPR"));
        QCOMPARE(insulationTypeText(-1), QStringLiteral("InternalSWError"));
        QCOMPARE(preconditionText(0), QString());
        // The function takes one flag at a time; 3 is two flags combined and therefore unknown to
        // it.
        QCOMPARE(preconditionText(3), QStringLiteral("InternalSWError"));
        QCOMPARE(resultText(NoEvaluation), QStringLiteral("NoEvaluation"));
        QCOMPARE(resultText(Good), QStringLiteral("ResultGood"));
        // 6 and 10 lie inside the range of results but have no text, unlike -1 and 11, which lie
        // outside it and count as errors.
        QCOMPARE(resultText(6), QString());
        QCOMPARE(resultText(10), QString());
        QCOMPARE(resultText(-1), QStringLiteral("InternalSWError"));
        QCOMPARE(resultText(11), QStringLiteral("InternalSWError"));
        QCOMPARE(preconditionsText(0, QLatin1Char('\n')), QString());
        // Bit 1 stands for the voltage levels, 2 for the insulation and 4 for the frequency. The
        // general "not possible" line comes first whenever a bit is set, and the reasons follow in
        // bit order.
        QCOMPARE(preconditionsText(7, QLatin1Char('|')),
                 QStringLiteral("ResultEvaluationNotPossible|ResultVoltageLevelsNotSupported|"
                                "ResultInsulationNotSupported|ResultFrequencyNotSupported"));

        // Handed over as an argument and never installed, so only calls that pass it on give
        // marked texts.
        MarkingTranslator translator;
        QCOMPARE(resultText(Aged, &translator), QStringLiteral("[TanDelta/ResultAged]"));
        // The IEEE names are fixed texts and do not go through the translator, hence no mark.
        QCOMPARE(criterionText(IEEE2001, &translator), QStringLiteral("IEEE 400.2 (2U0)"));
        // The error text comes from a different translation context than the results.
        QCOMPARE(insulationTypeText(9, &translator),
                 QStringLiteral("[ErrorMessages/InternalSWError]"));
        QCOMPARE(preconditionsText(4, QLatin1Char(' '), &translator),
                 QStringLiteral("[TanDelta/ResultEvaluationNotPossible] "
                                "[TanDelta/ResultFrequencyNotSupported]"));
    }

    void evaluationPreconditions_data()
    {
        QTest::addColumn<int>("criterion");
        QTest::addColumn<int>("insulation");
        QTest::addColumn<QVector<quint16>>("levels");
        QTest::addColumn<int>("effective");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("text");
        // Reaches the 150 % that the 1.5U0 criterion needs, but not the 200 % of the 2U0 one.
        const QVector<quint16> three {50, 100, 150};
        QTest::newRow("insulation") << int(IEEE2013) << int(PVC) << three << 0 << 100 << 2
                                    << "ResultEvaluationNotPossible\nResultInsulationNotSupported";
        // Two faults add up: the missing 200 % level gives 1 and the frequency of 50 gives 4,
        // together 5.
        QTest::newRow("levels and frequency")
                << int(IEEE2001) << int(PE_XLPE) << three << 0 << 50 << 5
                << "ResultEvaluationNotPossible\nResultVoltageLevelsNotSupported\n"
                   "ResultFrequencyNotSupported";
        // Zero for both frequencies means that none is fixed yet, which is no reason to refuse.
        QTest::newRow("automatic frequency")
                << int(None) << int(PE_XLPE) << three << 0 << 0 << 0 << "";
        // The selected 100 alone would pass. The effective 50 takes precedence and fails, even
        // with no criterion chosen; the last row shows the opposite case.
        QTest::newRow("effective frequency first")
                << int(None) << int(PE_XLPE) << three << 50 << 100 << 4
                << "ResultEvaluationNotPossible\nResultFrequencyNotSupported";
        QTest::newRow("effective 0.1 Hz")
                << int(IEEE2013) << int(PE_XLPE) << three << 100 << 50 << 0 << "";
    }

    void evaluationPreconditions()
    {
        QFETCH(int, criterion);
        QFETCH(int, insulation);
        QFETCH(QVector<quint16>, levels);
        QFETCH(int, effective);
        QFETCH(int, selected);
        QFETCH(int, flags);
        QFETCH(QString, text);
        RegisteredModelData reg;
        reg.data.insulation = eInsulationType(insulation);
        reg.data.levels = levels;
        reg.data.effective = effective;
        reg.data.selected = selected;
        reg.data.phases = 0x3;
        // Braces are needed: with round brackets the line would declare a function taking a
        // parameter named criterion.
        EvaluationModel model {eEvalCriterions(criterion)};
        QCOMPARE(model.data(model.index(0, 0), PreconditionsRole).toUInt(), uint(flags));
        // The flags belong to the whole model, so a position outside the table gives the same
        // answer.
        QCOMPARE(model.data(model.index(5, 3), PreconditionsRole).toUInt(), uint(flags));
        // With all preconditions met there is a row for each of the two phases in the mask;
        // otherwise the table shrinks to a single cell that carries the message.
        if (flags == 0) {
            QCOMPARE(model.rowCount(), 2);
            return;
        }
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.columnCount(), 1);
        QCOMPARE(cell(model, 0, 0), text);
        QCOMPARE(model.data(model.index(0, 0), Qt::TextAlignmentRole).toInt(),
                 int(Qt::AlignCenter));
        QVERIFY(!model.data(model.index(0, 0), ResultRole).isValid());
        // The message cell has no phase to name, so its row header asks for almost no room and the
        // column header stays empty.
        QCOMPARE(model.headerData(0, Qt::Vertical, Qt::SizeHintRole).toSize(), QSize(1, 1));
        QVERIFY(!model.headerData(0, Qt::Horizontal).isValid());
    }

    void evaluationRows()
    {
        RegisteredModelData reg;
        reg.data.phases = 0x5; // L1 and L3
        reg.data.values[0] = {step(400), step(600), step(801)};
        EvaluationModel model(None);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.headerData(0, Qt::Vertical).toString(), QStringLiteral("L1"));
        QCOMPARE(model.headerData(1, Qt::Vertical).toString(), QStringLiteral("L3"));
        // Rows count only the selected phases. This role leads back from row 1 to phase index 2,
        // the place of L3 in the values array.
        QCOMPARE(model.headerData(1, Qt::Vertical, PhaseIndexRole).toInt(), 2);
        QVERIFY(!model.headerData(2, Qt::Vertical, PhaseIndexRole).isValid());
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("CriterionNone"));
        // Columns and rows beyond the table give a visible error text instead of an invalid
        // variant.
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("#ERROR!"));
        QCOMPARE(cell(model, 0, 0), QStringLiteral("NoEvaluation"));
        // L3 is selected but has no readings, and that is reported even when no criterion is set.
        QCOMPARE(cell(model, 1, 0), QStringLiteral("ResultNoData"));
        QCOMPARE(model.data(model.index(1, 0), ResultRole).toInt(), int(NoData));
        // (400 + 600 + 801) / 3 = 600.33, reported as the whole number 600.
        QCOMPARE(model.data(model.index(0, 0), AverageTanDeltaRole).toLongLong(), 600);
        QVERIFY(!model.data(model.index(1, 0), AverageTanDeltaRole).isValid());
        QCOMPARE(cell(model, 2, 0), QStringLiteral("#ERROR!"));
        QCOMPARE(cell(model, 3, 0), QStringLiteral("#ERROR!"));
        QVERIFY(!model.data(model.index(0, 0), Qt::ToolTipRole).isValid());
    }

    // A phase that cannot be evaluated says why, though the settings pass.
    void evaluationNotPossibleGivesItsReason_data()
    {
        QTest::addColumn<QVector<quint16>>("levels");
        QTest::addColumn<QVector<stTanDeltaStep>>("values");
        QTest::addColumn<QString>("text");
        const QVector<quint16> four {50, 100, 150, 200};
        // Three readings for four levels: the run ended before the level that the criterion needs.
        QTest::newRow("200 % level not reached")
                << four << QVector<stTanDeltaStep> {step(400), step(600), step(801)}
                << "ResultEvaluationNotPossible\nResultLevelsNotMeasured";
        // The fourth step exists but holds no value, which gives a different reason from a step
        // that was never reached.
        QTest::newRow("reading missing at 200 %")
                << four << QVector<stTanDeltaStep> {step(400), step(600), step(801), step(Marker)}
                << "ResultEvaluationNotPossible\nResultValuesMissing";
    }
    void evaluationNotPossibleGivesItsReason()
    {
        QFETCH(QVector<quint16>, levels);
        QFETCH(QVector<stTanDeltaStep>, values);
        QFETCH(QString, text);
        RegisteredModelData reg;
        reg.data.levels = levels;
        // The step count is kept equal to the level list, so a short list of readings is the only
        // thing missing.
        reg.data.steps = levels.size();
        reg.data.values[0] = values;
        EvaluationModel model(IEEE2001);
        // The settings list 200 % and pass; the refusal below comes from the readings of the phase
        // alone.
        QCOMPARE(model.data(model.index(0, 0), PreconditionsRole).toUInt(), 0u);
        QCOMPARE(model.data(model.index(0, 0), ResultRole).toInt(), int(EvaluationNotPossible));
        QCOMPARE(cell(model, 0, 0), text);
    }

    // The lines a message shows: one per phase, a reason with "not possible",
    // or the unmet preconditions alone.
    void evaluationLinesForAMessage()
    {
        RegisteredModelData reg;
        reg.data.levels = {50, 100, 150, 200};
        reg.data.steps = 4;
        reg.data.phases = 0x3;
        reg.data.values[0] = {step(400), step(600), step(801)};
        // Here the reason follows on the same line after a colon, while the table cell puts it on
        // a line of its own.
        QCOMPARE(evaluationLines(IEEE2001),
                 QStringLiteral("L1: ResultEvaluationNotPossible: ResultLevelsNotMeasured\n"
                                "L2: ResultNoData"));
        // The 1.5U0 criterion finds its level in the list, so only the insulation is unmet. The
        // phase lines then disappear, as no phase can be judged.
        reg.data.insulation = PVC;
        QCOMPARE(evaluationLines(IEEE2013),
                 QStringLiteral("ResultEvaluationNotPossible\nResultInsulationNotSupported"));
    }

    void evaluationAverageLeavesOutMissingValues()
    {
        RegisteredModelData reg;
        // (400 + 801) / 2 = 600.5, reported as 600. Had the marker been counted, the average would
        // be above 333 million.
        reg.data.values[0] = {step(400), step(Marker), step(801)};
        EvaluationModel withMarker(None);
        QCOMPARE(withMarker.data(withMarker.index(0, 0), AverageTanDeltaRole).toLongLong(), 600);
        reg.data.values[0] = {step(Marker), step(Marker)};
        EvaluationModel onlyMarkers(None);
        // With no reading left there is no average at all, which must not be mistaken for a tan
        // delta of zero.
        QVERIFY(!onlyMarkers.data(onlyMarkers.index(0, 0), AverageTanDeltaRole).isValid());
    }

    void summaryShapes_data()
    {
        QTest::addColumn<int>("criterion");
        QTest::addColumn<QVector<quint16>>("levels");
        QTest::addColumn<int>("steps");
        QTest::addColumn<QStringList>("headers");
        const QVector<quint16> three {50, 100, 150};
        const QString l50 = "0.50" + U0, l100 = "1.00" + U0, l150 = "1.50" + U0;
        // Each step takes two rows, its level and the deviation under it, so three steps make six.
        QTest::newRow("none") << int(None) << three << 3
                              << QStringList {l50, Sigma, l100, Sigma, l150, Sigma};
        // A criterion whose upper tip-up level is in the list adds one last row for the
        // difference: 2 * 3 + 1 = 7.
        QTest::newRow("tip-up")
                << int(IEEE2013) << three << 3
                << QStringList {l50, Sigma, l100, Sigma, l150, Sigma, "1.5" + U0 + " - 0.5" + U0};
        QTest::newRow("tip-up level missing") << int(IEEE2001) << three << 3
                                              << QStringList {l50, Sigma, l100, Sigma, l150, Sigma};
        // The step count decides the number of rows, and surplus levels are dropped.
        QTest::newRow("list cut to the steps")
                << int(None) << QVector<quint16> {50, 100, 150, 200, 250, 300} << 3
                << QStringList {l50, Sigma, l100, Sigma, l150, Sigma};
        // A step without a listed level still gets its two rows, with the level shown as zero.
        QTest::newRow("list extended")
                << int(None) << three << 4
                << QStringList {l50, Sigma, l100, Sigma, l150, Sigma, "0.00" + U0, Sigma};
        // Without steps the tip-up row goes too, although the criterion and its levels would allow
        // it.
        QTest::newRow("no steps") << int(IEEE2013) << three << 0 << QStringList {};
    }

    void summaryShapes()
    {
        QFETCH(int, criterion);
        QFETCH(QVector<quint16>, levels);
        QFETCH(int, steps);
        QFETCH(QStringList, headers);
        RegisteredModelData reg;
        // The summary takes its criterion from the registered data, while EvaluationModel is given
        // one when it is built.
        reg.data.criterionValue = eEvalCriterions(criterion);
        reg.data.levels = levels;
        reg.data.steps = steps;
        reg.data.phases = 0x7;
        SummaryModel model;
        QCOMPARE(verticalHeaders(model), headers);
        QCOMPARE(model.columnCount(), 3);
        QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("L3"));
        QCOMPARE(model.headerData(0, Qt::Vertical, Qt::TextAlignmentRole).toInt(),
                 int(Qt::AlignRight));
        QCOMPARE(cell(model, 0, 3), QStringLiteral("???"));
    }

    void summaryCells()
    {
        RegisteredModelData reg;
        reg.data.criterionValue = IEEE2013;
        reg.data.phases = 0x6; // L2, L3
        reg.data.decimals = 4;
        // The values are indexed by phase and not by column: with L1 left out, index 1 fills
        // column 0 and index 2 fills column 1.
        reg.data.values[1] = {step(1000, 52), step(1500, 60), step(2234, 70)};
        reg.data.values[2] = {step(3000, 40)};
        SummaryModel model;
        // Rows 0, 2 and 4 hold tan delta, rows 1, 3 and 5 the deviations, and row 6 the tip-up.
        QCOMPARE(model.rowCount(), 7);
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("L2"));
        QCOMPARE(cell(model, 0, 0), QStringLiteral("1.00"));
        QCOMPARE(cell(model, 1, 0), QStringLiteral("0.052"));
        QCOMPARE(cell(model, 6, 0), QStringLiteral("1.23")); // 2234 - 1000
        QCOMPARE(cell(model, 0, 1), QStringLiteral("3.00"));
        // L3 has only its first step. The cells of later steps are blank, and so is the tip-up,
        // which needs the reading at the upper level.
        QCOMPARE(cell(model, 2, 1), QStringLiteral("   "));
        QCOMPARE(cell(model, 5, 1), QStringLiteral("   "));
        QCOMPARE(cell(model, 6, 1), QStringLiteral("   "));
        QCOMPARE(model.data(model.index(0, 0), Qt::TextAlignmentRole).toInt(),
                 int(Qt::AlignCenter));

        // New records arrive through updateTable; a falling tan delta gives a
        // negative tip-up.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        reg.data.values[2] = {step(3000, 40), step(2800, 40), step(2500, 40)};
        model.updateTable();
        // One signal covers the whole table down to its last cell, so a view repaints once per
        // update.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(1).toModelIndex(), model.index(6, 1));
        // 2500 - 3000 = -500 millionths, with the sign directly before the digits at 4 decimals.
        QCOMPARE(cell(model, 6, 1), QStringLiteral("-0.50"));
        QCOMPARE(model.rowCount(), 7);
    }

    // The exported summary holds what the dialog shows, cell for cell, in a
    // form a spreadsheet splits into the same grid.
    void summaryCsv()
    {
        RegisteredModelData reg;
        reg.data.criterionValue = IEEE2013;
        reg.data.phases = 0x5; // L1, L3
        reg.data.decimals = 4;
        reg.data.values[0] = {step(1000, 52), step(1500, 60), step(2234, 70)};
        const SummaryModel model;
        const QByteArray csv = tableCsv(summaryTitle(QStringLiteral("Tan delta, \"E\"")), model);
        // The file opens with the three-byte UTF-8 mark, which is cut off before the text is split
        // into lines.
        QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
        const QStringList lines = QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n"));
        // The title contains a comma and quotes, so the whole field is quoted and the inner quotes
        // are doubled. L3 has no readings: its fields are empty, without the spaces the table
        // shows. The last entry is empty because the final line also ends with a line break.
        const QStringList expected {QStringLiteral("\"Tan delta, \"\"E\"\" (E-3) / ") + Sigma +
                                            QStringLiteral(" (E-3)\""),
                                    QStringLiteral(",L1,L3"),
                                    QStringLiteral("0.50") + U0 + QStringLiteral(",1.00,"),
                                    Sigma + QStringLiteral(",0.052,"),
                                    QStringLiteral("1.00") + U0 + QStringLiteral(",1.50,"),
                                    Sigma + QStringLiteral(",0.060,"),
                                    QStringLiteral("1.50") + U0 + QStringLiteral(",2.23,"),
                                    Sigma + QStringLiteral(",0.070,"),
                                    QStringLiteral("1.5") + U0 + QStringLiteral(" - 0.5") + U0 +
                                            QStringLiteral(",1.23,"),
                                    QString()};
        QCOMPARE(lines, expected);
    }

    void levelsModel()
    {
        LevelsModel model({50, 100, 150}, {6000000, 12000000});
        // There are two voltages for three levels, and the level without a voltage gets no row.
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.columnCount(), 1);
        QCOMPARE(verticalHeaders(model), QStringList({"Level 1:", "Level 2:"}));
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("   "));
        // 50 % becomes 0.50 and 6000000 mV become 6.0 kV, padded so that it lines up with 12.0.
        QCOMPARE(cell(model, 0, 0), "0.50" + U0 + " =  6.0 kV");
        QCOMPARE(cell(model, 1, 0), "1.00" + U0 + " = 12.0 kV");
        QVERIFY(!model.data(model.index(0, 0), Qt::ToolTipRole).isValid());
        QVERIFY(!model.data(model.index(2, 0)).isValid());
        QVERIFY(!model.headerData(0, Qt::Vertical, Qt::ToolTipRole).isValid());
    }

    void valuesRing_data()
    {
        QTest::addColumn<int>("readings");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QStringList>("voltages");
        QTest::newRow("two") << 2 << QStringList {" 1", " 2", "  ", "  "}
                             << QStringList {"1.0", "2.0", "   ", "   "};
        QTest::newRow("four") << 4 << QStringList {" 1", " 2", " 3", " 4"}
                              << QStringList {"1.0", "2.0", "3.0", "4.0"};
        // The model keeps four readings. The fifth and sixth push out the first two, and the rows
        // stay in order with the oldest on top.
        QTest::newRow("six") << 6 << QStringList {" 3", " 4", " 5", " 6"}
                             << QStringList {"3.0", "4.0", "5.0", "6.0"};
        // Reading numbers go on counting past the four rows and are padded to two characters.
        QTest::newRow("eleven") << 11 << QStringList {" 8", " 9", "10", "11"}
                                << QStringList {"8.0", "9.0", "10.0", "11.0"};
    }

    void valuesRing()
    {
        QFETCH(int, readings);
        QFETCH(QStringList, headers);
        QFETCH(QStringList, voltages);
        FakeModelData data;
        ValuesModel model(&data);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy headerChanged(&model, &QAbstractItemModel::headerDataChanged);
        // Starting at 1 makes the voltage in kV equal to the reading number, so a shifted row
        // shows at once.
        for (int i = 1; i <= readings; ++i)
            model.updatePeriodicMeasurementValues(periodicRecord(i * 1000000, 1000 + i));
        QCOMPARE(verticalHeaders(model), headers);
        QStringList shown;
        for (int r = 0; r < 4; ++r)
            shown << cell(model, r, 0);
        QCOMPARE(shown, voltages);
        QCOMPARE(cell(model, 0, 1), formatTanDeltaValue(model.entryAt(0).tanDelta, 3));
        // The row numbers move with the readings, so the headers are announced along with the
        // cells, once per reading.
        QCOMPARE(headerChanged.count(), readings);
        QCOMPARE(headerChanged.last().at(0).value<Qt::Orientation>(), Qt::Vertical);
        QCOMPARE(changed.count(), readings);
        QCOMPARE(changed.last().at(1).toModelIndex(), model.index(3, 1));
    }

    void valuesSkipMissingReadings()
    {
        FakeModelData data;
        ValuesModel normal(&data);
        // The flag switches to the development view, which keeps readings without a value and
        // shows raw numbers.
        ValuesModel development(&data, true);
        QCOMPARE(verticalHeaders(normal), QStringList({"  ", "  ", "  ", "  "}));
        for (const stPeriodicMeasurementValues &record :
             {periodicRecord(1000000, 523), periodicRecord(2000000, Marker),
              periodicRecord(3000000, 4000)}) {
            normal.updatePeriodicMeasurementValues(record);
            development.updatePeriodicMeasurementValues(record);
        }

        // The reading without a value is dropped before it is counted, so the third one becomes
        // number 2 and leaves no gap.
        QCOMPARE(verticalHeaders(normal), QStringList({" 1", " 2", "  ", "  "}));
        QCOMPARE(cell(normal, 1, 0), QStringLiteral("3.0"));
        QCOMPARE(cell(normal, 1, 1), QStringLiteral(" 4.0"));
        QCOMPARE(cell(normal, 3, 1), QStringLiteral("   "));
        QCOMPARE(normal.headerData(1, Qt::Horizontal).toString(), QStringLiteral("TanDelta[E-3]"));
        QCOMPARE(normal.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Voltage[kVrms]"));
        QCOMPARE(normal.headerData(2, Qt::Horizontal).toString(), QStringLiteral("???"));

        // Here all three are kept and numbered, and the one without a value says so in its cell.
        QCOMPARE(verticalHeaders(development), QStringList({" 1", " 2", " 3", "  "}));
        QCOMPARE(cell(development, 0, 0), QStringLiteral("1.00"));
        // The raw millionths, hence the E-6 in the column header, where the normal view would show
        // E-3.
        QCOMPARE(cell(development, 0, 1), QStringLiteral("523"));
        QCOMPARE(cell(development, 1, 1), QStringLiteral("InvalidValue"));
        QCOMPARE(development.headerData(1, Qt::Horizontal).toString(),
                 QStringLiteral("TanDelta[E-6]"));
    }

    void valuesNewTestEmptiesTheRing()
    {
        FakeModelData data;
        ValuesModel model(&data);
        model.updatePeriodicMeasurementValues(periodicRecord(1000000, 1000));
        model.updatePeriodicMeasurementValues(periodicRecord(2000000, 1000));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Changing to another state than InitTest leaves the readings alone.
        model.appStateChanged(eAppState::Idle, eAppState::WaitHVFree);
        QCOMPARE(model.entryAt(1).sequence, 2);
        model.appStateChanged(eAppState::Idle, eAppState::InitTest);
        // The spy was set up after both readings, so it would catch a signal from the emptying;
        // none is sent.
        QCOMPARE(changed.count(), 0);
        // Sequence 0 marks an unused entry, as real readings are numbered from 1.
        QCOMPARE(model.entryAt(0).sequence, 0);
        // The new test counts from 1 again.
        model.updatePeriodicMeasurementValues(periodicRecord(7000000, 1000));
        QCOMPARE(verticalHeaders(model), QStringList({" 1", "  ", "  ", "  "}));
        QCOMPARE(cell(model, 0, 0), QStringLiteral("7.0"));
    }
};

// The tests need no window system, only a core application. The class is declared in a source
// file, so its generated meta-object code must be included below.
QTEST_GUILESS_MAIN(tst_TanDeltaModels)
#include "tst_tandeltamodels.moc"
