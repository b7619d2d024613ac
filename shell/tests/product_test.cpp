// The compiled application configuration and package identity:
// what is derived from it, the settings checked at start, and the context.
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
// they do, and a window asking otherwise is refused with the reason.
TEST(Config, SettingsThePlatformFixesAreCheckedAtStart) {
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
    const std::string reason = unsupported_setting(window);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
    EXPECT_NE(reason.find("\"main\""), std::string::npos) << c.name << ": " << reason;
  }
}

TEST(Config, OriginIsTheSchemeOnLocalhost) {
  EXPECT_EQ(application_origin(), std::string(build::app_scheme) + "://localhost");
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
    EXPECT_EQ(window_address(window), std::string(application_origin()) + c.expected_path)
        << c.name;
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
  const ContextResult built = build_context(table, IconPixels(blank_icon));
  ASSERT_TRUE(built.context.has_value()) << built.error;
  EXPECT_EQ(built.context->config, &app);
  EXPECT_EQ(built.context->package, &package);
  EXPECT_EQ(built.context->assets.size(), 1u);
  EXPECT_EQ(built.context->default_icon.size(), 4096u);
  EXPECT_EQ(built.context->bridge_pattern, BridgePattern::direct);
  EXPECT_EQ(built.context->permissions, &kova::main_window_permissions());
}

TEST(Config, ContextCarriesTheOpenerOnlyAsAnAbsolutePath) {
  const std::array<AssetEntry, 1> table = {{{"/index.html", nullptr, 0, 0}}};
  EXPECT_EQ(build_context(table, IconPixels(blank_icon), "/usr/bin/xdg-open").context->opener,
            "/usr/bin/xdg-open");
  // A name would be looked up in PATH, which whoever starts the program sets.
  for (const char* opener : {"xdg-open", "./xdg-open", ""}) {
    const ContextResult built = build_context(table, IconPixels(blank_icon), opener);
    EXPECT_FALSE(built.context.has_value()) << opener;
    EXPECT_NE(built.error.find("absolute path"), std::string::npos) << built.error;
  }
  EXPECT_TRUE(build::opener.starts_with('/')) << "the build's opener: " << build::opener;
}

TEST(Config, ContextFailsWithoutTheDocument) {
  const std::array<AssetEntry, 1> table = {{{"/other.html", nullptr, 0, 0}}};
  const ContextResult built = build_context(table, IconPixels(blank_icon));
  EXPECT_FALSE(built.context.has_value());
  EXPECT_NE(built.error.find("/index.html"), std::string::npos) << built.error;
}

}  // namespace
}  // namespace kova::product
