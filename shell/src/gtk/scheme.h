#pragma once
// The application scheme: every request of "<scheme>://localhost/…"
// is answered from the embedded asset table by the core.
#include <webkit2/webkit2.h>

#include "core/serving/assets.h"

namespace kova::gtk {

// Registers the handler on `context`, once, before the main view loads. The
// scheme is not registered as local (fetch responses would then
// stop exposing Access-Control-Allow-Origin).
void register_app_scheme(WebKitWebContext* context, AssetTable assets);

}  // namespace kova::gtk
