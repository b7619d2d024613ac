// The compiled application configuration and package identity: what is
// derived from them and the settings held against what GTK does.
#include "core/product.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace kova::product
