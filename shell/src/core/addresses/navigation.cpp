#include "core/addresses/navigation.h"

#include "core/bridge/permissions.h"

namespace kova {

bool allow_navigation(NavigationKind kind, std::string_view uri, std::string_view app_origin) {
  return kind == NavigationKind::in_view && is_application_page(uri, app_origin);
}

}  // namespace kova
