#pragma once

#include <QDialog>

#include <functional>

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

    // The geometry of a dialog wanting the rectangle wanted (its size and
    // place as laid out) on the panel area: no wider or higher than the area,
    // at least heightForWidth high where the contents wrap (0: none), centred
    // when centre is set, else moved inside the area.
    static QRect fittedGeometry(const QRect &area, const QRect &wanted, int heightForWidth,
                                bool centre);

    // The rectangle every dialog lies within: the main window on its screen
    // (the panel), else the screen of the dialog.
    QRect panelArea() const;

    // The part of the panel the dialog takes when its contents fit there
    // (global coordinates, asked at every show); else the whole panel. A
    // screen keeps what must stay in sight free this way (the cable's
    // voltage under a notice at the end of a test).
    void setPreferredArea(std::function<QRect()> area) { m_preferredArea = std::move(area); }
    // The area the dialog is fitted to now: the preferred one where the
    // contents fit, else the panel.
    QRect placementArea() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

    // Fits the dialog to the panel (see fittedGeometry) and centres it when
    // the centre flag is set; every show does it by itself.
    void centre();

    // The dialog takes the whole panel area at every show.
    void setFillsPanel(bool fills) { m_fillsPanel = fills; }

    QVBoxLayout *mainLayout() const { return m_mainLayout; }
    QLabel *titleLabel() const { return m_titleLabel; }

private:
    // Gives back the paint buffer and the native window of a dialog that
    // stays hidden; the next show makes both again.
    void releaseWindow();

    QVBoxLayout *m_mainLayout = nullptr; // owned by the dialog
    QLabel *m_titleLabel = nullptr;      // child
    bool m_centre = false;
    bool m_fillsPanel = false;
    std::function<QRect()> m_preferredArea;
};
