#pragma once

#include "ISegment.h"

#include <functional>

// The menu entry of the jog dial. Its picture is a strip of square frames
// as high as the image: [active][1 px][normal], twice for a toggle entry
// (first option, then second option).
class Segment : public ISegment
{
    Q_OBJECT

public:
    Segment(QObject *parent, int priority);

    QImage activeImage() const override;
    QImage normalImage() const override;
    QImage image() const override;
    QString displayText() const override;
    QString text() const override;
    bool isVisible() const override;
    bool isEnabled() const override;
    int priority() const override;
    bool isSelectable() const override;
    bool isSelected() const override;
    void click() override;
    int activeImageOffset() const override;
    int normalImageOffset() const override;
    void setSelectable(bool selectable) override;
    void setSubMenu(const QString &path) override;
    QString subMenu() const override;
    void setContext(const QString &context) override;
    virtual QString translatedText() const;
    // The picture as given, turned into the shown one by make when it is
    // first read: the dial scales its entries' pictures to the wheel, and
    // most entries of the menus are never shown. Toggle or plain is told by
    // the given picture's proportions.
    void setImageMadeOnUse(const QImage &image, std::function<QImage(const QImage &)> make);

signals:
    void updateMenu(const QString &path);

public slots:
    void setImage(const QImage &image) override;
    void setText(const QString &text) override;
    void setVisible(bool visible) override;
    void setEnabled(bool enabled) override;
    void languageChanged() override;

protected:
    int stripOffset() const override;
    int frameSize() const override;

private:
    // The shown picture, made first when setImageMadeOnUse left it to be.
    const QImage &readyImage() const;

    bool m_visible = true;
    bool m_enabled = true;
    const int m_priority;
    bool m_selectable = false;
    bool m_selected = false;
    QString m_text;
    QString m_displayText;
    mutable QImage m_image;
    // Turns m_image into the shown picture at its first read; empty once
    // done (or when the picture was given ready).
    mutable std::function<QImage(const QImage &)> m_makeImage;
    QString m_subMenu;
    QString m_context = QStringLiteral("Menu");
};
