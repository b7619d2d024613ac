#include "core/product.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "core/bridge/permissions.h"
#include "kova/build_config.h"

namespace kova::product {

std::string version_text(const SemVer& version) {
  return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
         std::to_string(version.patch);
}

const WindowConfig* find_window(std::string_view label) {
  const auto found = std::ranges::find(app.windows, label, &WindowConfig::label);
  return found == app.windows.end() ? nullptr : &*found;
}

std::string_view application_origin() { return build::app_origin; }

std::string window_address(const WindowConfig& window) {
  std::string address(application_origin());
  if (window.content != "index.html") {
    if (!window.content.starts_with('/')) address += '/';
    address += window.content;
  }
  return address;
}

std::string unsupported_setting(const WindowConfig& window) {
  struct Fixed {
    bool holds;
    const char* reason;
  };
  const std::array<Fixed, 8> fixed = {{
      {window.maximizable, "it cannot be made impossible to maximise"},
      {window.minimizable, "it cannot be made impossible to minimise"},
      {!window.transparent, "it cannot be transparent"},
      {window.shadow, "its shadow is the window manager's"},
      {!window.content_protected, "it cannot be hidden from screen capture"},
      {window.appearance == Appearance::follow_system, "its appearance follows the system"},
      {!window.data_store_identifier && !window.data_folder,
       "its website data is the default persistent store"},
      {!window.zoom_shortcuts, "it has no zoom shortcuts"},
  }};
  for (const auto& setting : fixed)
    if (!setting.holds)
      return "the window \"" + std::string(window.label) + "\" asks for what the shell " +
             "cannot do: " + setting.reason;
  return {};
}

namespace {

const nlohmann::json& all_plugin_settings() {
  // Parsed once; a malformed text is a build mistake and reads as "no settings".
  static const nlohmann::json settings =
      nlohmann::json::parse(app.plugin_settings, nullptr, /*allow_exceptions=*/false);
  return settings;
}

}  // namespace

const nlohmann::json& plugin_settings(std::string_view service) {
  static const nlohmann::json none;
  const auto& settings = all_plugin_settings();
  if (!settings.is_object()) return none;
  const auto found = settings.find(service);
  return found == settings.end() ? none : *found;
}

ContextResult build_context(AssetTable assets, IconPixels icon) {
  return build_context(assets, icon, build::opener);
}

ContextResult build_context(AssetTable assets, IconPixels icon, std::string_view opener) {
  const auto fail = [](std::string text) { return ContextResult{std::nullopt, std::move(text)}; };
  if (!std::ranges::any_of(assets, [](const AssetEntry& e) { return e.key == "/index.html"; }))
    return fail("the embedded asset table has no \"/index.html\"");
  if (!all_plugin_settings().is_object()) return fail("the plug-in settings are not a JSON object");
  if (find_window(main_window_label) == nullptr)
    return fail("the configuration has no window \"" + std::string(main_window_label) + "\"");
  for (const auto& window : app.windows)
    if (auto reason = unsupported_setting(window); !reason.empty()) return fail(std::move(reason));
  if (!opener.starts_with('/'))
    return fail("the opener \"" + std::string(opener) + "\" is not an absolute path");
  return {AppContext{
              .config = &app,
              .assets = assets,
              .default_icon = icon,
              .package = &package,
              .bridge_pattern = app.security.bridge_pattern,
              .permissions = &main_window_permissions(),
              .opener = opener,
          },
          {}};
}

}  // namespace kova::product
