#pragma once

#include <QFont>
#include <QHash>
#include <QFontMetrics>
#include <QPixmap>
#include <QRegion>
#include <QStaticText>
#include <QWidget>

// A horizontal bar meter of a voltage (or, in power mode, a power) in tenths
// of the unit: value text above, a 24-pixel bar with a two-line scale and
// nine ticks, a grey reference band, the fill up to the value and the scale
// numbers below. Ordinary changes repaint only the fill strip and the text.
class VoltageBar : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int voltage READ voltage WRITE setVoltage)
    Q_PROPERTY(QPixmap barpixmap READ barPixmap WRITE setBarPixmap)
    Q_PROPERTY(QPixmap powerpixmap READ powerPixmap WRITE setPowerPixmap)
    Q_PROPERTY(int maximumvoltage READ maximumVoltage WRITE setMaximumVoltage)
    Q_PROPERTY(int barfontpointsize READ barFontPointSize WRITE setBarFontPointSize)
    Q_PROPERTY(int barfontpixelsize READ barFontPixelSize WRITE setBarFontPixelSize)
    Q_PROPERTY(int margin READ margin WRITE setMargin)
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(QFont barfont READ barFont)
    Q_PROPERTY(bool powermode READ powerMode WRITE setPowerMode)

public:
    explicit VoltageBar(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    int voltage() const { return m_shown; }
    int value() const { return m_value; }
    int minimumVoltage() const { return m_minimum; }
    int maximumVoltage() const { return m_maximum; }
    int minReferenceVoltage() const { return m_minReference; }
    int maxReferenceVoltage() const { return m_maxReference; }
    QPixmap barPixmap() const { return m_barPixmap; }
    void setBarPixmap(const QPixmap &pixmap);
    QPixmap powerPixmap() const { return m_powerPixmap; }
    void setPowerPixmap(const QPixmap &pixmap);
    int barFontPointSize() const { return m_barFont.pointSize(); }
    int barFontPixelSize() const { return m_barFont.pixelSize(); }
    int margin() const { return m_margin; }
    QString text() const { return m_text; }
    QFont barFont() const { return m_barFont; }
    bool powerMode() const { return m_powerMode; }
    QString unit() const { return m_unit; }

    // The regions ordinary changes repaint (empty until first shown).
    QRegion barRegion() const { return m_barRegion; }
    QRegion textRegion() const { return m_textRegion; }
    // x of the nominal zone's ends (left end, right end).
    int nominalLeft() const;
    int nominalRight() const;
    // Room for the bar, the scale numbers of the current range (a space apart
    // where they are drawn) and the reference texts in the bar font.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    // With shrinking on, the scale numbers and reference texts take the
    // largest font, down to SmallestScalePixels, that fits the width the bar
    // is given, and the minimum width is what they need at that smallest size;
    // off (the default), they always show in the bar font.
    void setScaleShrinks(bool on);
    bool scaleShrinks() const { return m_scaleShrinks; }
    // The font the scale numbers and reference texts are drawn in at the
    // bar's present width.
    QFont scaleFont() const { return scaleFontAt(width()); }
    static constexpr int SmallestScalePixels = 9;

public slots:
    void setVoltage(int value);
    void setMinimumVoltage(int value);
    void setMaximumVoltage(int value);
    void setBarFontPointSize(int size);
    void setBarFontPixelSize(int size);
    void setMargin(int margin);
    void setMaxReferenceVoltage(int value);
    void setMinReferenceVoltage(int value);
    void setText(const QString &text);
    void setPowerMode(bool on);
    void languageChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct ScaleTexts
    {
        QString left;
        QString middle;
        QString right;
    };
    struct ScaleLabelX
    {
        int left = 0;
        int middle = 0;
        int right = 0;
    };
    ScaleTexts scaleTexts() const;
    // Where the scale numbers of the given widths start on a bar that wide.
    ScaleLabelX scaleLabelX(int barWidth, int lw, int mw, int rw) const;
    int referenceTextWidth(const QFontMetrics &fm) const;
    // Whether the scale numbers keep their gaps and the reference texts fit
    // on a bar that wide in that font.
    bool scaleFits(int barWidth, const QFont &font) const;
    QFont scaleFontAt(int barWidth) const;
    QFont smallestScaleFont() const;
    int nominalLeftAt(int barWidth) const;
    int nominalRightAt(int barWidth) const;
    void updateTexts();
    void updateRegions();
    void repaintRegions();
    int span() const;
    int total() const;
    bool crossing() const;
    int barTop() const;
    int scaleLabelBaseline() const;
    int referenceBaseline() const;
    void geometryChanged();
    QString valueText(int value, bool withUnit) const;
    void drawScale(QPainter &p);
    void drawScaleLabels(QPainter &p);
    void drawReference(QPainter &p);
    void drawValue(QPainter &p);
    void drawValueText(QPainter &p, const QRect &area, const QString &text);
    // The cached scale, numbers and reference are drawn again at the next paint.
    void staticPartsChanged();

    int m_maximum = 0;
    int m_minimum = 0;
    int m_minReference = 0;
    int m_maxReference = 0;
    int m_shown = 0;
    int m_value = 0;
    int m_margin = 1;
    QPixmap m_barPixmap;
    QPixmap m_powerPixmap;
    QString m_pattern;
    QString m_unit;
    QString m_text;
    // The value texts drawn so far, laid out in the bar font (m_valueTextFont)
    // they were drawn in; emptied when the font changes or when full.
    static constexpr int MaxKeptValueTexts = 256;
    QHash<QString, QStaticText> m_valueTexts;
    QFont m_valueTextFont;
    bool m_powerMode = false;
    bool m_scaleShrinks = false;
    QRegion m_barRegion;
    QRegion m_textRegion;
    QFont m_barFont;
    QPixmap m_static; // scale, scale numbers and reference, transparent elsewhere
    bool m_staticValid = false;
};
