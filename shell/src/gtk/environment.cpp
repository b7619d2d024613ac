#include "gtk/environment.h"

#include <glib.h>

#include <array>
#include <string_view>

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

}  // namespace kova::gtk
