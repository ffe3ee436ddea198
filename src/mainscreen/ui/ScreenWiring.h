#pragma once

#include "DataModell.h"
#include "IGUI.h"

#include <QObject>

// The data model's announcements that the main screen follows, connected to
// the GUI object: one wiring for the program (Application) and the screen's
// tests (their fixture), so that both run the screen on the same timing.
//
// The application state reaches the screen through a relay: the relay hears
// the data model's change after a turn of its own thread's event loop (on the
// device the data model has a thread of its own; the queued connection gives a
// test's data model, in the test's thread, the same timing), does its part
// with it (the program supervises the test first) and announces it on; the
// screen follows the announcement. Everything else goes from the data model to
// the screen directly. The platform's announcements (operating mode, display
// type, USB state) are the frame's: IGUIBase::followDataModel.
namespace ScreenWiring {

// The values and states that the screen shows, from the data model.
void followDataModel(DataModell *dm, IGUI *gui);

template<typename Relay>
void connect(DataModell *model, IGUI *gui, Relay *relay,
             void (Relay::*hear)(eAppState oldState, eAppState newState),
             void (Relay::*announce)(eAppState oldState, eAppState newState))
{
    QObject::connect(model, &DataModell::appStateChanged, relay, hear, Qt::QueuedConnection);
    QObject::connect(relay, announce, gui, &IGUI::appStateChanged);
    followDataModel(model, gui);
}

} // namespace ScreenWiring
