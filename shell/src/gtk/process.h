#pragma once
// The process's own settings, made once by the start-up (gtk/run.cpp)
// before GTK and WebKit run: the allocator, the environment WebKit reads, the
// privacy of the data it keeps, and the avoidance of OpenGL.
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kova::gtk {

// Lets freed request buffers stay with the allocator. Each request of the
// application scheme decodes into a new buffer of up to a few hundred kB; by
// default glibc gives such pages back to the kernel on free, and faulting them
// in again on the next request costs more than the decoding itself (about 1.1
// of 1.7 ms for the largest asset). First thing in the process. (Inline: the
// asset benchmark measures with it as the shell runs.)
inline void keep_freed_buffers() {
#if defined(__GLIBC__)
  // Up to 1 MiB of freed memory is kept for reuse, and blocks below 1 MiB
  // come from the heap.
  constexpr int kept = 1 << 20;
  mallopt(M_MMAP_THRESHOLD, kept);
  mallopt(M_TRIM_THRESHOLD, kept);
#endif
}

// Removes every variable through which whoever starts the program could
// reach into the page from outside (an inspector server, a library loaded
// into the web process). Call before WebKit starts. `driver_session`: an
// automation build started by WebKitWebDriver, which reaches its session
// through the inspector server; every other start clears that one too.
void clear_outside_control(bool driver_session);

// The stored sign-in token lives in the web view's local storage: what the
// shell and WebKit create is the user's alone (directories 0700, files
// 0600), and data directories an earlier version left open are closed.
// Programs the shell starts get the mask it was started with back.
void keep_data_private();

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
