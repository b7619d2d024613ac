#pragma once
// What the window's web view may load. The window shows the interface and
// nothing else: a link the page wants in the system browser is taken by the
// link interception before any navigation, and every other attempt to show
// something else (a dropped file or link, a script's location change, a
// request for a new window) is refused.
#include <string_view>

namespace kova {

// True exactly when `uri` is a page of `app_origin` ("<scheme>://localhost"):
// the origin followed by the end, "/", "?" or "#". No user info, no port,
// no other host, compared as text.
bool is_application_page(std::string_view uri, std::string_view app_origin);

enum class NavigationKind {
  in_view,     // the view itself would load the address
  new_window,  // the page asks for another window
};

// True when the view may go on to `uri`: a page of `app_origin`
// ("<scheme>://localhost") in the view itself; never a new window.
bool allow_navigation(NavigationKind kind, std::string_view uri, std::string_view app_origin);

// Drops that carry files or addresses: with the window's file-drop handling
// on, the shell takes them (and does nothing with them), so the web view
// never sees them; with it off, they are the web view's (which may not
// navigate anyway, above).
inline bool shell_takes_drop(bool file_drop_handling, bool carries_addresses) {
  return file_drop_handling && carries_addresses;
}

}  // namespace kova
