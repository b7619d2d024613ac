#pragma once
// The application configuration and the package identity: read-only
// records compiled into the program. Every value is written here once, as
// data; the platform layer reads these records and does not restate them.
// Each field is either applied by the shell or checked at start against what
// GTK and WebKitGTK do (unsupported_setting). Settings that mean nothing here
// are not fields; each is named, with why, where its record is declared.
#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/bridge/permissions.h"
#include "core/serving/assets.h"
#include "kova/build_config.h"

namespace kova::product {

// --- application configuration ------------------------------------------------

// No executable name: the build names the program (shell/CMakeLists.txt).
struct Identity {
  std::string_view product_name;
  std::string_view version;
  std::string_view bundle_identifier;
};

// Not fields, as none has anything to switch on this platform:
// - the window count: it is windows.size();
// - a status-bar icon: the shell creates none;
// - private macOS window interfaces: macOS only;
// - a global script API object: pages reach the shell only through the bridge.

enum class BridgePattern { direct, isolated };

// Not fields, as the shell has none of these to switch off:
// - a content-security policy (nor one for development): the serving sends no
//   such header and injects nothing for one, so nothing rewrites a policy;
// - extra response headers: the serving's answers carry a fixed set;
// - prototype freezing: the injected scripts freeze nothing;
// - a file-serving scheme for local files: the shell registers only its own;
// - listed capabilities: the permission set is the compiled one (core/bridge/permissions.h).
struct SecuritySection {
  BridgePattern bridge_pattern;
};

// No build section: the build embeds the interface's dist/ folder
// (shell/CMakeLists.txt), and no build of this shell loads the interface from
// a development server, so a development address would never be read.

// The packaged icons are the install rules' (packaging/linux), and the
// About panel has no place for a publisher: only the copyright line is here.
struct BundleSection {
  std::string_view copyright;  // empty: none configured, no line shown
};

struct Size {
  int width;
  int height;
};

enum class Appearance { follow_system, light, dark };

// Not fields, as GTK has nothing to switch: the first click on an inactive
// window (which always reaches the content here) and link previews by force
// click (macOS only).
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
  bool maximizable;  // checked: GTK has no per-window switch, always on
  bool minimizable;  // checked: likewise
  bool closable;
  bool maximized;
  bool fullscreen;
  bool decorations;
  bool transparent;  // checked: off, a GTK window is opaque
  bool shadow;       // checked: on, the window manager's frame has one
  bool always_on_top;
  bool always_on_bottom;
  bool visible_on_all_workspaces;
  bool content_protected;  // checked: off, X11 and Wayland cannot hide a window from capture
  Appearance appearance;   // checked: following the system, as GTK's theme does
  // Web-view settings of the window.
  bool private_browsing;  // non-persistent website data
  // Checked: none, the web view keeps the default context's persistent store.
  std::optional<std::string_view> data_store_identifier;
  std::optional<std::string_view> data_folder;
  std::optional<std::string_view> user_agent;  // none: the web view's default
  bool scripts_enabled;
  std::optional<std::string_view> proxy;  // none: the system's proxy settings
  bool zoom_shortcuts;  // checked: off, WebKitGTK binds none and the shell adds none
  bool developer_tools;
  bool file_drop_handling;
};

struct AppConfig {
  Identity identity;
  SecuritySection security;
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
};
// The authors, description and package name are shown nowhere, so they are
// not fields; the Debian package's own are set in packaging/linux.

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
        .appearance = Appearance::follow_system,
        .private_browsing = false,
        .data_store_identifier = std::nullopt,
        .data_folder = std::nullopt,
        .user_agent = std::nullopt,
        .scripts_enabled = true,
        .proxy = std::nullopt,
        .zoom_shortcuts = false,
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
        },
    .security = {.bridge_pattern = BridgePattern::direct},
    .bundle = {.copyright = ""},
    .windows = windows,
    .plugin_settings = R"({"deep-link":{"desktop":{"schemes":["kova"]}}})",
};

inline constexpr PackageIdentity package = {
    .name = "Kova",
    .version = {build::version_major, build::version_minor, build::version_patch},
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

// Why the shell cannot honour this window's settings, or empty when it can:
// the settings that GTK and WebKitGTK fix are checked against what they do.
std::string unsupported_setting(const WindowConfig& window);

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
// setting, no window labelled "main", a window setting that the shell cannot
// honour, an opener that is not an absolute path).
ContextResult build_context(AssetTable assets, IconPixels icon, std::string_view opener);
// The same with the build's opener.
ContextResult build_context(AssetTable assets, IconPixels icon);

}  // namespace kova::product
