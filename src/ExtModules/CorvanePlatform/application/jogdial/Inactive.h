#pragma once

#include "JogDialElement.h"

#include <QImage>

// The overlay picture shown while the knob serves another dialog.
class Inactive : public JogDialElement
{
    Q_OBJECT
    Q_PROPERTY(ValueModes valueMode READ valueMode WRITE setValueMode NOTIFY modeChanged)

public:
    enum ValueModes {
        VM_None = 0,
        VM_Phase = 1,
        VM_Help = 2,
        VM_Quick = 3,
        VM_History = 4,
        VM_Error = 5,
        numValueModes = 6
    };
    Q_ENUM(ValueModes)

    Inactive(QWidget *parent, int size);

    void click() override;
    QRegion region() const override;
    ValueModes valueMode() const;
    void setValueMode(ValueModes mode);

signals:
    void modeChanged(Inactive::ValueModes mode);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const QImage &picture(int mode);

    // Decoded and scaled when a mode is first shown; null until then.
    QImage m_pictures[numValueModes];
    int m_valueMode = -1;
};
