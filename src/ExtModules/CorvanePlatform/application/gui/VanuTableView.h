#pragma once

#include <QTableView>

// A table of whole-row selection for the knob: PageUp (the knob's forward
// step) and Right select the next row, PageDown and Left the previous one (no
// wrap-around), a push activates the current row. Up, Down and every other key
// go to the parent.
class VanuTableView : public QTableView
{
public:
    explicit VanuTableView(QWidget *parent);
    ~VanuTableView() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
