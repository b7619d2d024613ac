#pragma once
// What the shell is built from: the product's records, the embedded assets
// and icon, and the bridge's permission set, gathered once at start and
// read-only after.
#include "core/bridge/permissions.h"
#include "core/product.h"
#include "core/result.h"
#include "core/serving/assets.h"

namespace kova {

struct AppContext {
  const product::AppConfig* config;
  AssetTable assets;
  product::IconPixels default_icon;
  const product::PackageIdentity* package;
  product::BridgePattern bridge_pattern;
  const PermissionSet* permissions;
};

// Bundles the compiled inputs. Fails when the asset table has no
// "/index.html", the document every request falls back to.
Result<AppContext> build_context(AssetTable assets, product::IconPixels icon);

}  // namespace kova
