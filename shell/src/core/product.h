#pragma once
// The product: the application configuration and the package identity,
// read-only records compiled into the program and written here once, as the
// tables they come from, and the window facts derived from them. What GTK
// and WebKitGTK fix is held against these values when the program is built
// (product.cpp).
#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kova/build_config.h"

namespace kova::product {

// --- application configuration ------------------------------------------------

struct Identity {
  std::string_view product_name;
  std::string_view version;
  std::string_view bundle_identifier;
  std::optional<std::string_view> main_executable_name;  // none: the build names the program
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
  bool accept_first_mouse;  // macOS only: a first click always reaches the page here
  Appearance appearance;
  // Web-view settings of the window.
  bool private_browsing;  // non-persistent website data
  std::optional<std::string_view> data_store_identifier;
  std::optional<std::string_view> data_folder;
  std::optional<std::string_view> user_agent;  // none: the web view's default
  bool scripts_enabled;
  std::optional<std::string_view> proxy;  // none: the system's proxy settings
  bool zoom_shortcuts;
  bool link_previews;  // force click: macOS only
  bool developer_tools;
  bool file_drop_handling;
};

struct ApplicationSection {
  std::span<const WindowConfig> windows;
  bool tray_icon;                  // a status-bar icon
  bool private_window_interfaces;  // macOS only
  bool global_script_api;          // pages reach the shell only through the bridge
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

// The build embeds dist/ (shell/CMakeLists.txt); no build of this shell
// loads the interface from the development address.
struct BuildSection {
  std::string_view frontend_dist;  // relative to the shell's source folder
  std::string_view dev_url;
};

// The icons are installed by packaging/linux; the About panel shows the
// copyright line when there is one, and has no place for a publisher.
struct BundleSection {
  std::array<std::string_view, 5> icons;  // in this order
  std::string_view publisher;             // empty: none configured
  std::string_view copyright;             // empty: none configured
};

struct AppConfig {
  Identity identity;
  ApplicationSection application;
  SecuritySection security;
  BuildSection build;
  BundleSection bundle;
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
  std::string_view authors;       // shown nowhere
  std::string_view description;   // shown nowhere
  std::string_view package_name;  // shown nowhere; the Debian package's is packaging/linux's
};

// --- the delivered values -------------------------------------------------------

// The permission set grants operations by this label (core/bridge/permissions.h),
// and a window's web view carries its window's label.
inline constexpr std::string_view main_window_label = "main";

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
    .application =
        {
            .windows = windows,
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

// "<scheme>://localhost": the origin of every page of the interface.
inline constexpr std::string_view application_origin = build::app_origin;

// "0.9.1": the package version as text.
std::string version_text(const SemVer& version);

// The configured window with this label, if any.
constexpr const WindowConfig* find_window(std::string_view label) {
  for (const WindowConfig& window : app.application.windows)
    if (window.label == label) return &window;
  return nullptr;
}

// The address the window's web view loads at creation: the bare origin for
// "index.html", otherwise the file's path resolved against the origin.
std::string window_address(const WindowConfig& window);

// Why GTK and WebKitGTK cannot honour this window's settings, or empty when
// they can: what they fix, held against what the window asks for.
constexpr std::string_view unsupported_setting(const WindowConfig& window) {
  if (!window.maximizable) return "it cannot be made impossible to maximise";
  if (!window.minimizable) return "it cannot be made impossible to minimise";
  if (window.transparent) return "it cannot be transparent";
  if (!window.shadow) return "its shadow is the window manager's";
  if (window.content_protected) return "it cannot be hidden from screen capture";
  if (window.appearance != Appearance::follow_system) return "its appearance follows the system";
  if (window.data_store_identifier || window.data_folder)
    return "its website data is the default persistent store";
  if (window.zoom_shortcuts) return "it has no zoom shortcuts";
  return {};
}

// The plug-in settings entry of one service (e.g. "deep-link"), or null.
const nlohmann::json& plugin_settings(std::string_view service);

// --- the window icon -----------------------------------------------------------------

inline constexpr int icon_side = 32;
inline constexpr std::size_t icon_bytes = icon_side * icon_side * 4;  // raw RGBA
using IconPixels = std::span<const std::uint8_t, icon_bytes>;

// Defined by the source that the build generates from icons/32x32.png.
IconPixels default_window_icon();

}  // namespace kova::product
