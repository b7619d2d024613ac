#pragma once
// The process environment as WebKit reads it at start.

namespace kova::gtk {

// Removes every variable through which whoever starts the program could
// reach into the page from outside (an inspector server, a library loaded
// into the web process). Call before WebKit starts. `driver_session`: an
// automation build started by WebKitWebDriver, which reaches its session
// through the inspector server; every other start clears that one too.
void clear_outside_control(bool driver_session);

}  // namespace kova::gtk
