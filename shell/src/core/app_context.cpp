#include "core/app_context.h"

#include <algorithm>

namespace kova {

Result<AppContext> build_context(AssetTable assets, product::IconPixels icon) {
  if (!std::ranges::any_of(assets, [](const AssetEntry& e) { return e.key == "/index.html"; }))
    return Failure{"the embedded asset table has no \"/index.html\""};
  return AppContext{
      .config = &product::app,
      .assets = assets,
      .default_icon = icon,
      .package = &product::package,
      .bridge_pattern = product::app.security.bridge_pattern,
      .permissions = &main_window_permissions(),
  };
}

}  // namespace kova
