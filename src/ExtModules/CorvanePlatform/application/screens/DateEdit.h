#pragma once

#include "SystemHelpers.h"

#include <QDate>
#include <QWidget>

// Edits a calendar date as day, month and year with the knob: a turn changes
// the current part (the day wraps within the month, the month within the
// year, the day is clamped to the month's length), a push moves to the next
// part and, after the last, to the next widget. The year stays within
// kMinYear..kMaxYear, the range of the real-time clock.
class DateEdit : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QDate date READ date WRITE setDate)

public:
    enum EditedParts { EP_Month = 0, EP_Day = 1, EP_Year = 2 };
    Q_ENUM(EditedParts)

    static constexpr int kMinYear = ClockMinYear;
    static constexpr int kMaxYear = ClockMaxYear;

    explicit DateEdit(QWidget *parent);
    ~DateEdit() override;

    QDate date() const { return m_date; }
    int currentPart() const { return m_currentPart; }
    EditedParts currentEditedPart() const { return m_parts[m_currentPart].part; }
    QString text() const { return m_date.toString(m_format); }
    QSize sizeHint() const override;

    static int daysInMonth(int year, int month);
    // The date after one step of the part; the year never leaves the range.
    static QDate stepped(const QDate &date, EditedParts part, int step);

public slots:
    // An invalid date or one outside the year range is ignored.
    void setDate(QDate date);
    bool updateSystemDate();

public:
    virtual bool focusPreviousPart();
    virtual bool focusNextPart();
    virtual bool focusFirstPart();
    virtual bool focusLastPart();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Entered backward by the knob (from the control after it), the last
    // part is current; entered forward, the first.
    void focusInEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Part
    {
        EditedParts part;
        int begin;
        int end;
    };
    void stepPart(int step);
    int direction() const;
    int textX() const;
    // Sets the current part to the one under x; false when none is.
    bool partAt(int x);

    QString m_format = QStringLiteral("dd/MM/yyyy");
    QDate m_date;
    Part m_parts[3];
    int m_currentPart = 0;
};
