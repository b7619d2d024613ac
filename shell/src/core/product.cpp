#include "core/product.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace kova::product {
namespace {

// What this shell does, held against the delivered values when the program is
// built: a record that asks for something else does not compile.
constexpr bool windows_are_supported() {
  for (const WindowConfig& window : app.application.windows)
    if (!unsupported_setting(window).empty()) return false;
  return true;
}
static_assert(windows_are_supported(),
              "a window asks for what GTK and WebKitGTK cannot do (see unsupported_setting)");
static_assert(find_window(main_window_label) != nullptr,
              "the configuration holds no window labelled \"main\" (main_window_label)");
static_assert(std::ranges::any_of(windows, &WindowConfig::created_at_startup),
              "a window must be created at start-up");
static_assert(app.security.bridge_pattern == BridgePattern::direct,
              "the shell's bridge is the direct one (gtk/script_calls.cpp)");
static_assert(!app.security.content_security_policy && !app.security.dev_content_security_policy &&
                  !app.security.extra_response_headers,
              "the serving answers with a fixed set of headers (core/serving/answer.cpp)");
static_assert(!app.security.freeze_prototype && !app.application.global_script_api,
              "the page scripts freeze nothing and offer no global API (gtk/page/)");
static_assert(
    !app.security.local_file_scheme && app.security.listed_capabilities == 0 &&
        !app.application.tray_icon,
    "the shell serves no files, takes the compiled permission set and shows no tray icon");

const nlohmann::json& all_plugin_settings() {
  // Parsed once; a malformed text reads as "no settings" (a product test reads it).
  static const nlohmann::json settings =
      nlohmann::json::parse(app.plugin_settings, nullptr, /*allow_exceptions=*/false);
  return settings;
}

}  // namespace

std::string version_text(const SemVer& version) {
  return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
         std::to_string(version.patch);
}

std::string window_address(const WindowConfig& window) {
  std::string address(application_origin);
  if (window.content != "index.html") {
    if (!window.content.starts_with('/')) address += '/';
    address += window.content;
  }
  return address;
}

const nlohmann::json& plugin_settings(std::string_view service) {
  static const nlohmann::json none;
  const auto& settings = all_plugin_settings();
  if (!settings.is_object()) return none;
  const auto found = settings.find(service);
  return found == settings.end() ? none : *found;
}

}  // namespace kova::product
