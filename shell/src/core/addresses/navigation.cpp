/*
 * Lets the view load only application pages, in place. The origin must be followed by the end,
 * "/", "?" or "#", so an origin followed by "." or ":" fails.
 */
#include "core/addresses/navigation.h"

namespace kova {

bool is_application_page(std::string_view uri, std::string_view app_origin) {
  // An empty origin admits nothing.
  if (app_origin.empty() || uri.substr(0, app_origin.size()) != app_origin) return false;
  if (uri.size() == app_origin.size()) return true;
  const char next = uri[app_origin.size()];
  return next == '/' || next == '?' || next == '#';
}

bool allow_navigation(NavigationKind kind, std::string_view uri, std::string_view app_origin) {
  return kind == NavigationKind::in_view && is_application_page(uri, app_origin);
}

}  // namespace kova
