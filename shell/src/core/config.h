#pragma once
// The application configuration and the package identity: read-only
// records compiled into the program. Every value is
// written here once, as data; the platform layer reads these records and does
// not restate them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/assets.h"
#include "core/permissions.h"
#include "kova/build_config.h"

namespace kova::config {

// --- application configuration ------------------------------------------------

struct Identity {
  std::string_view product_name;
  std::string_view version;
  std::string_view bundle_identifier;
  std::optional<std::string_view> main_executable_name;  // none
};

struct ApplicationSection {
  std::size_t window_count;        // exactly one: the main window
  bool tray_icon;                  // status-bar icon
  bool private_window_interfaces;  // macOS private API
  bool global_script_api;          // a global API object for pages
};

enum class BridgePattern { direct, isolated };

struct SecuritySection {
  std::optional<std::string_view> content_security_policy;
  std::optional<std::string_view> dev_content_security_policy;
  bool extra_response_headers;
  bool freeze_prototype;
  bool suppress_policy_rewriting;
  bool local_file_scheme;
  BridgePattern bridge_pattern;
  std::size_t listed_capabilities;  // the permission set is the compiled one
};

struct BuildSection {
  std::string_view frontend_dist;  // relative to the shell's source folder
  std::string_view dev_url;        // consulted only by development builds (never here)
};

struct BundleSection {
  std::array<std::string_view, 5> icons;  // in this order
  std::string_view publisher;             // empty: none configured
  std::string_view copyright;             // empty: none configured
};

struct Size {
  int width;
  int height;
};

enum class Appearance { follow_system, light, dark };

struct WindowConfig {
  std::string_view label;
  std::string_view content;  // an embedded document of the asset table
  std::string_view title;
  Size inner_size;
  Size min_inner_size;
  std::optional<Size> max_inner_size;
  bool centred;  // no position given: centred on the screen
  bool created_at_startup;
  bool visible;
  bool focused;
  bool focusable;
  bool resizable;
  bool maximizable;
  bool minimizable;
  bool closable;
  bool maximized;
  bool fullscreen;
  bool decorations;
  bool transparent;
  bool shadow;
  bool always_on_top;
  bool always_on_bottom;
  bool visible_on_all_workspaces;
  bool content_protected;
  bool accept_first_mouse;
  Appearance appearance;
  // Web-view settings of the window.
  bool private_browsing;  // non-persistent website data
  std::optional<std::string_view> data_store_identifier;
  std::optional<std::string_view> data_folder;
  std::optional<std::string_view> user_agent;  // none: the web view's default
  bool scripts_enabled;
  std::optional<std::string_view> proxy;
  bool zoom_shortcuts;
  bool link_previews;
  bool developer_tools;
  bool file_drop_handling;
};

struct AppConfig {
  Identity identity;
  ApplicationSection app;
  SecuritySection security;
  BuildSection build;
  BundleSection bundle;
  std::span<const WindowConfig> windows;
  std::string_view plugin_settings;  // JSON text, keyed by service name
};

// --- package identity ------------------------------------------------------------

struct SemVer {
  int major;
  int minor;
  int patch;
};

struct PackageIdentity {
  std::string_view name;
  SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

// --- the delivered values -------------------------------------------------------

inline constexpr std::array<WindowConfig, 1> windows = {{
    {
        .label = main_window_label,
        .content = "index.html",
        .title = "Kova",
        .inner_size = {1280, 820},
        .min_inner_size = {1040, 700},
        .max_inner_size = std::nullopt,
        .centred = true,
        .created_at_startup = true,
        .visible = true,
        .focused = true,
        .focusable = true,
        .resizable = true,
        .maximizable = true,
        .minimizable = true,
        .closable = true,
        .maximized = false,
        .fullscreen = false,
        .decorations = true,
        .transparent = false,
        .shadow = true,
        .always_on_top = false,
        .always_on_bottom = false,
        .visible_on_all_workspaces = false,
        .content_protected = false,
        .accept_first_mouse = false,
        .appearance = Appearance::follow_system,
        .private_browsing = false,
        .data_store_identifier = std::nullopt,
        .data_folder = std::nullopt,
        .user_agent = std::nullopt,
        .scripts_enabled = true,
        .proxy = std::nullopt,
        .zoom_shortcuts = false,
        .link_previews = true,
        .developer_tools = false,
        .file_drop_handling = true,
    },
}};

inline constexpr AppConfig app = {
    .identity =
        {
            .product_name = "Kova",
            .version = build::version,
            .bundle_identifier = "com.tqharbor.desktop",
            .main_executable_name = std::nullopt,
        },
    .app =
        {
            .window_count = windows.size(),
            .tray_icon = false,
            .private_window_interfaces = false,
            .global_script_api = false,
        },
    .security =
        {
            .content_security_policy = std::nullopt,
            .dev_content_security_policy = std::nullopt,
            .extra_response_headers = false,
            .freeze_prototype = false,
            .suppress_policy_rewriting = false,
            .local_file_scheme = false,
            .bridge_pattern = BridgePattern::direct,
            .listed_capabilities = 0,
        },
    .build =
        {
            .frontend_dist = "../dist",
            .dev_url = "http://localhost:1420/",
        },
    .bundle =
        {
            .icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                      "icons/icon.icns", "icons/icon.ico"},
            .publisher = "",
            .copyright = "",
        },
    .windows = windows,
    .plugin_settings = R"({"deep-link":{"desktop":{"schemes":["kova"]}}})",
};

inline constexpr PackageIdentity package = {
    .name = "Kova",
    .version = {build::version_major, build::version_minor, build::version_patch},
    .authors = "TQ",
    .description = "Kova desktop client",
    .package_name = "tq-desktop",
};

// --- derived values ---------------------------------------------------------------

// "0.9.1": the package version as text.
std::string version_text(const SemVer& version);

// The configured window with this label, if any.
const WindowConfig* find_window(std::string_view label);

// "<scheme>://localhost": the origin of every page of the interface.
std::string_view application_origin();

// The address the window's web view loads at creation: the bare origin for
// "index.html", otherwise the file's path resolved against the origin.
std::string window_address(const WindowConfig& window);

// The plug-in settings entry of one service (e.g. "deep-link"), or null.
const nlohmann::json& plugin_settings(std::string_view service);

// --- the application context -------------------------------------------------------

inline constexpr int icon_side = 32;
inline constexpr std::size_t icon_bytes = icon_side * icon_side * 4;  // raw RGBA
using IconPixels = std::span<const std::uint8_t, icon_bytes>;

// Defined by the source that the build generates from icons/32x32.png.
IconPixels default_window_icon();

// What the shell is built from: read-only after start.
struct AppContext {
  const AppConfig* config;
  AssetTable assets;
  IconPixels default_icon;
  const PackageIdentity* package;
  BridgePattern bridge_pattern;
  const PermissionSet* permissions;
  std::string_view opener;  // the program that receives allowed addresses: an absolute path
};

struct ContextResult {
  std::optional<AppContext> context;
  std::string error;  // set when context is empty
};

// Checks the compiled inputs and bundles them. Fails only if the build put
// together something inconsistent (no "/index.html", an unreadable plug-in
// setting, no window labelled "main", an opener that is not an absolute path).
ContextResult build_context(AssetTable assets, IconPixels icon, std::string_view opener);
// The same with the build's opener.
ContextResult build_context(AssetTable assets, IconPixels icon);

}  // namespace kova::config
