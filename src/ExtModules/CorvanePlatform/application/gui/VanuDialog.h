#pragma once

#include <QDialog>

class QLabel;
class QVBoxLayout;

// The base of every dialog of the front panel: frameless, pale yellow, a
// 2-pixel frame of its own, an optional title line, and on request centred on
// the main window each time it is shown.
class VanuDialog : public QDialog
{
    Q_OBJECT

public:
    VanuDialog(QWidget *parent, bool deleteOnClose, bool centre);

    virtual void setTitle(const QString &text);
    virtual QString title() const;

    void setBackgroundColor(const QString &colorName);

    // The geometry a dialog of this size takes centred on the rectangle
    // (left, top, right, bottom with right = left + width - 1).
    static QPoint centredPosition(const QRect &area, const QSize &size);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

    // Centres now when the centre flag is set (shows do it by themselves).
    void centre();

    QVBoxLayout *mainLayout() const { return m_mainLayout; }
    QLabel *titleLabel() const { return m_titleLabel; }

private:
    QVBoxLayout *m_mainLayout = nullptr; // owned by the dialog
    QLabel *m_titleLabel = nullptr;      // child
    bool m_centre = false;
};
