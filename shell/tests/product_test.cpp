// The compiled application configuration and package identity: what is
// derived from them, the settings held against what GTK does, and the
// application context.
#include "core/product.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/bridge/permissions.h"
#include "kova/build_config.h"

namespace kova::product {
namespace {

// The values themselves are data, checked where they take effect (the window
// test, the bridge's answers); here only what is derived from them.
TEST(Config, TheVersionIsOneTextAndFindWindowTakesOnlyItsLabel) {
  EXPECT_EQ(app.identity.version, version_text(package.version));
  EXPECT_EQ(app.identity.version, build::version);
  ASSERT_NE(find_window(main_window_label), nullptr);
  EXPECT_EQ(find_window(main_window_label)->label, main_window_label);
  EXPECT_EQ(find_window("other"), nullptr);
}

// The settings that GTK and WebKitGTK fix: the delivered window asks for what
// they do (the build holds it to that), and a window asking otherwise gets
// the reason.
TEST(Config, SettingsThePlatformFixesAreCheckedWhenBuilt) {
  EXPECT_EQ(unsupported_setting(*find_window(main_window_label)), "");
  struct Case {
    const char* name;
    void (*change)(WindowConfig&);
    std::string_view reason;
  };
  const std::vector<Case> cases = {
      {"not maximisable", [](WindowConfig& w) { w.maximizable = false; }, "maximise"},
      {"not minimisable", [](WindowConfig& w) { w.minimizable = false; }, "minimise"},
      {"transparent", [](WindowConfig& w) { w.transparent = true; }, "transparent"},
      {"no shadow", [](WindowConfig& w) { w.shadow = false; }, "shadow"},
      {"protected", [](WindowConfig& w) { w.content_protected = true; }, "screen capture"},
      {"dark", [](WindowConfig& w) { w.appearance = Appearance::dark; }, "appearance"},
      {"a store", [](WindowConfig& w) { w.data_store_identifier = "x"; }, "website data"},
      {"a data folder", [](WindowConfig& w) { w.data_folder = "/tmp/x"; }, "website data"},
      {"zoom shortcuts", [](WindowConfig& w) { w.zoom_shortcuts = true; }, "zoom"},
  };
  for (const auto& c : cases) {
    WindowConfig window = *find_window(main_window_label);
    c.change(window);
    const std::string_view reason = unsupported_setting(window);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
  }
}

TEST(Config, OriginIsTheSchemeOnLocalhost) {
  EXPECT_EQ(application_origin, std::string(build::app_scheme) + "://localhost");
}

struct AddressCase {
  const char* name;
  std::string_view content;
  std::string expected_path;  // appended to the origin
};

TEST(Config, WindowAddressIsTheBareOriginForIndexHtml) {
  const std::vector<AddressCase> cases = {
      {"index.html: the bare origin", "index.html", ""},
      {"another file: its path", "about.html", "/about.html"},
      {"a path with its slash", "/nested/page.html", "/nested/page.html"},
  };
  for (const auto& c : cases) {
    WindowConfig window = *find_window("main");
    window.content = c.content;
    EXPECT_EQ(window_address(window), std::string(application_origin) + c.expected_path) << c.name;
  }
}

TEST(Config, PluginSettingsHoldTheDeepLinkSchemes) {
  const auto& deep_link = plugin_settings("deep-link");
  ASSERT_TRUE(deep_link.is_object());
  EXPECT_EQ(deep_link, nlohmann::json::parse(R"({"desktop":{"schemes":["kova"]}})"));
  EXPECT_TRUE(plugin_settings("open-address").is_null()) << "the open-address service has none";
}

std::array<std::uint8_t, icon_bytes> blank_icon{};

TEST(Config, ContextBundlesTheCompiledInputs) {
  const std::array<AssetEntry, 1> table = {{{"/index.html", nullptr, 0, 0}}};
  const Result<AppContext> built = build_context(table, IconPixels(blank_icon));
  ASSERT_TRUE(built.ok()) << built.error();
  EXPECT_EQ(built->config, &app);
  EXPECT_EQ(built->package, &package);
  EXPECT_EQ(built->assets.size(), 1u);
  EXPECT_EQ(built->default_icon.size(), 4096u);
  EXPECT_EQ(built->bridge_pattern, BridgePattern::direct);
  EXPECT_EQ(built->permissions, &kova::main_window_permissions());
}

TEST(Config, ContextFailsWithoutTheDocument) {
  const std::array<AssetEntry, 1> table = {{{"/other.html", nullptr, 0, 0}}};
  const Result<AppContext> built = build_context(table, IconPixels(blank_icon));
  EXPECT_FALSE(built.ok());
  EXPECT_NE(built.error().find("/index.html"), std::string::npos) << built.error();
}

struct PageCase {
  const char* name;
  std::string uri;
  bool local;
};

TEST(ApplicationPage, OnlyTheApplicationOriginIsLocal) {
  const std::string origin = "kovaapp://localhost";
  const PageCase cases[] = {
      {"the bare origin", "kovaapp://localhost", true},
      {"the root", "kovaapp://localhost/", true},
      {"a path, query and fragment", "kovaapp://localhost/index.html?x=1#top", true},
      {"a query right after the host", "kovaapp://localhost?x", true},
      {"a longer host", "kovaapp://localhost.evil.example/", false},
      {"a port", "kovaapp://localhost:8080/", false},
      {"user info", "kovaapp://localhost@evil.example/", false},
      {"another scheme", "http://localhost/", false},
      {"the scheme in capitals", "KOVAAPP://localhost/", false},
      {"the development service", "http://127.0.0.1:3000/", false},
      {"a blank page", "about:blank", false},
      {"no address", "", false},
  };
  for (const PageCase& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(is_application_page(row.uri, origin), row.local);
  }
}

}  // namespace
}  // namespace kova::product
