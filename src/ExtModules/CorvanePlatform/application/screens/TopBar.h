#pragma once

#include "TransObject.h"
#include "VanuLabel.h"

#include <QList>
#include <QVector>

class QHBoxLayout;
class VanuTextLabel;

// The status line along the top of the main screen: one line of messages,
// coloured by the most urgent category that has text (or rotating over the
// fatal, error and warning categories every 5 s), between a widget on the
// left (the power-supply display or the owner's) and one on the right (the
// clock). GUI thread only.
class TopBar : public VanuLabel
{
    Q_OBJECT
public:
    static constexpr int kCategories = 12;
    static constexpr int kRotationMs = 5000;

    TopBar(QWidget *parent, bool withoutPSU, bool withoutClock, bool rotate);

    // The old widget is detached (parent cleared), not deleted; null empties.
    void setLeftWidget(QWidget *widget);
    void setRightWidget(QWidget *widget);
    QWidget *leftWidget() const { return m_left; }
    QWidget *rightWidget() const { return m_right; }

    // An empty list changes nothing; a category outside 0..11 is refused with
    // a log line.
    void setMessage(int category, const QList<TransObject> &texts);
    void setMessage(int category, const TransObject &text);
    void setMessage(const QString &context, const QString &key, int category, const QString &arg1,
                    const QString &arg2, const QString &arg3, const QString &arg4);
    void clearMessages(int first, int last);
    void setSideWidgetMode(int mode);

    QString messageText() const { return m_text; }
    int shownCategory() const { return m_shown; }
    bool isRotating() const { return m_timer != 0; }

    // One composition step: the most urgent category with text, or with
    // rotation the next of 1..3 that has text.
    void updateMessage(bool rotate);

public slots:
    void languageChanged() override;

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void setCategoryColor(int category);
    void setSide(QWidget *&slot, QWidget *widget, int position);

    QHBoxLayout *m_layout = nullptr;
    QWidget *m_right = nullptr;
    QWidget *m_left = nullptr;
    VanuTextLabel *m_label = nullptr;
    QVector<QList<TransObject>> m_slots;
    QString m_text;
    int m_shown = 0;
    int m_sideWidgetMode = 2;
    int m_timer = 0;
};
