#include "gtk/process.h"

#include <gdk/gdk.h>
#include <glib.h>
#include <sys/stat.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/product.h"
#include "gtk/opener.h"

namespace kova::gtk {
namespace {

struct OutsideControl {
  const char* name;
  bool driver_needs_it;  // the automation driver's own channel into the session
};

// WebKitGTK's documented variables that open the page to another program.
constexpr std::array<OutsideControl, 3> outside_control = {{
    // The remote inspector: a listening socket with full script access to
    // the page (and WebKitWebDriver's way into an automation session).
    {"WEBKIT_INSPECTOR_SERVER", true},
    // The same inspector served over HTTP to any browser.
    {"WEBKIT_INSPECTOR_HTTP_SERVER", false},
    // A library of the caller's choice loaded into the web process.
    {"WEBKIT_INJECTED_BUNDLE_PATH", false},
}};

}  // namespace

void clear_outside_control(bool driver_session) {
  for (const auto& variable : outside_control)
    if (!(driver_session && variable.driver_needs_it)) g_unsetenv(variable.name);
}

void keep_data_private() {
  set_started_umask(umask(077));
  const std::string id(product::app.identity.bundle_identifier);
  for (const char* base : {g_get_user_data_dir(), g_get_user_cache_dir()}) {
    const std::string dir = std::string(base) + "/" + id;
    struct stat info {};
    if (lstat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & 077) != 0)
      chmod(dir.c_str(), info.st_mode & 0700);
  }
}

}  // namespace kova::gtk

namespace kova::gtk::no_gl {
namespace {

// A variable set for a while and then put back as it was started.
class Override {
 public:
  explicit Override(const char* name) : name_(name) {}

  void set(const char* value) {
    if (active_) return;
    if (const char* old = g_getenv(name_)) before_ = old;
    g_setenv(name_, value, TRUE);
    active_ = true;
  }

  void restore() {
    if (!active_) return;
    if (before_)
      g_setenv(name_, before_->c_str(), TRUE);
    else
      g_unsetenv(name_);
    before_.reset();
    active_ = false;
  }

 private:
  const char* name_;
  std::optional<std::string> before_;
  bool active_ = false;
};

// GTK 3 reads it once, when it opens the display.
Override gdk_gl("GDK_GL");
// libglvnd reads it once, at the process's first EGL call: an empty list
// names no vendor, so WebKit's display for the window fails at once.
Override egl_vendors("__EGL_VENDOR_LIBRARY_FILENAMES");

// Whether GTK is going to open an X11 display. Nothing changes on Wayland:
// GTK sets its GL up only on demand there, WebKit warns when it cannot, and
// without EGL in the window the web process uses more memory, not less.
bool x11_expected() {
  const char* backend = g_getenv("GDK_BACKEND");
  if (backend != nullptr && *backend != '\0') return g_str_has_prefix(backend, "x11");
  const char* wayland = g_getenv("WAYLAND_DISPLAY");
  const char* x11 = g_getenv("DISPLAY");
  return (wayland == nullptr || *wayland == '\0') && x11 != nullptr && *x11 != '\0';
}

}  // namespace

void begin() {
  if (x11_expected()) gdk_gl.set("disable");
}

void after_display() {
  gdk_gl.restore();
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (display != nullptr && GDK_IS_X11_DISPLAY(display)) egl_vendors.set("");
#endif
}

void end() { egl_vendors.restore(); }

}  // namespace kova::gtk::no_gl
