#pragma once
// The process environment as WebKit reads it at start.

namespace kova::gtk {

// Removes every variable through which whoever starts the program could
// reach into the page from outside (an inspector server, a library loaded
// into the web process). Call before WebKit starts. `driver_session`: an
// automation build started by WebKitWebDriver, which reaches its session
// through the inspector server; every other start clears that one too.
void clear_outside_control(bool driver_session);

// The window never draws with OpenGL: the web process paints the page (the
// acceleration policy is "never") and the window shows its images. On X11,
// GTK still probes GLX when it opens the display and WebKit opens an EGL
// display for the window, and either loads a GL driver (without a GPU, Mesa's
// software one with LLVM: a third of this process's memory and about 0.18 s
// of the time to the first paint). This keeps both probes from finding
// anything, in this process only.
//
// Call `begin` before gtk_init, `after_display` right after it (it puts GTK's
// variable back and, on X11, hides the EGL vendors until `end`), and `end` once
// WebKit's default context exists, before any web view: the web process needs
// EGL and must get the environment the program was started with.
namespace no_gl {
void begin();
void after_display();
void end();
}  // namespace no_gl

}  // namespace kova::gtk
