#pragma once

#include <QLabel>

class QGridLayout;

// The power-supply display at the left of the top bar: a picture (mains or
// generator) and the voltage and current, one above the other.
class PSU : public QLabel
{
    Q_OBJECT
public:
    enum PSU_Mode { Toggle = -1, Mains = 0, Generator = 1 };

    explicit PSU(QWidget *parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QString voltageText() const;
    QString currentText() const;
    bool isGenerator() const { return m_generator != 0; }

public slots:
    void setMode(int mode);
    void setPSUValues(double voltage, double current);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QLabel *m_picture = nullptr;
    QLabel *m_voltage = nullptr;
    QLabel *m_current = nullptr;
    QGridLayout *m_layout = nullptr;
    int m_generator = 0;
};
