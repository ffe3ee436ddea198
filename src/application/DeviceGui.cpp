#include "DeviceGui.h"

#include "GlobalInstances.h"
#include "IGUIBase.h"
#include "JogDial.h"
#include "MainWindowBase.h"

#include <QVBoxLayout>

namespace {

// The jog dial on the whole 640 x 480 window.
class DeviceMainWindow : public MainWindowBase
{
public:
    DeviceMainWindow()
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(jogDial(), 1);
    }
};

class DeviceGUI : public IGUIBase
{
public:
    DeviceGUI() { setMainWindow(new DeviceMainWindow); }
    MainWindowBase *mainWindow() const override { return mainWindowBase(); }
};

} // namespace

void createDeviceGui()
{
    setGUI(new DeviceGUI);
}
