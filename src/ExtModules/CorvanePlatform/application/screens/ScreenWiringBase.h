#pragma once

class DataModelBase;
class IGUIBase;

// The frame's data model announcements that its screen follows (the operating
// mode, the display type, the USB state), connected to the GUI facade: one
// wiring for the application frame and the screens' tests. A device adds its
// own announcements beside these.
namespace ScreenWiringBase {

void followDataModel(DataModelBase *model, IGUIBase *gui);

} // namespace ScreenWiringBase
