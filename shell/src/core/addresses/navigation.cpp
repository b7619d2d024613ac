#include "core/addresses/navigation.h"

#include "core/product.h"

namespace kova {

bool allow_navigation(NavigationKind kind, std::string_view uri, std::string_view app_origin) {
  return kind == NavigationKind::in_view && product::is_application_page(uri, app_origin);
}

}  // namespace kova
