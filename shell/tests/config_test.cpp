// The compiled application configuration and package identity:
// the values that bind, the derived addresses, and the checks of the context.
#include "core/config.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/permissions.h"
#include "kova/build_config.h"

namespace kova::config {
namespace {

TEST(Config, IdentityIsKovaVersionZeroNineOne) {
  EXPECT_EQ(app.identity.product_name, "Kova");
  EXPECT_EQ(app.identity.version, "0.9.1");
  EXPECT_EQ(app.identity.bundle_identifier, "com.tqharbor.desktop");
  EXPECT_FALSE(app.identity.main_executable_name.has_value());
}

TEST(Config, PackageIdentityShowsNameAndParsedVersion) {
  EXPECT_EQ(package.name, "Kova");
  EXPECT_EQ(version_text(package.version), "0.9.1");
  EXPECT_EQ(package.authors, "TQ");
  EXPECT_EQ(package.description, "Kova desktop client");
  EXPECT_EQ(package.package_name, "tq-desktop");
}

TEST(Config, SecurityHasNoPolicyAndTheDirectBridge) {
  EXPECT_FALSE(app.security.content_security_policy.has_value());
  EXPECT_FALSE(app.security.dev_content_security_policy.has_value());
  EXPECT_FALSE(app.security.freeze_prototype);
  EXPECT_FALSE(app.security.local_file_scheme);
  EXPECT_EQ(app.security.bridge_pattern, BridgePattern::direct);
  EXPECT_FALSE(app.app.global_script_api);
  EXPECT_FALSE(app.app.tray_icon);
}

TEST(Config, BundleListsTheFiveIconsInOrderAndNoPublisher) {
  const std::array<std::string_view, 5> expected = {"icons/32x32.png", "icons/128x128.png",
                                                    "icons/128x128@2x.png", "icons/icon.icns",
                                                    "icons/icon.ico"};
  EXPECT_EQ(app.bundle.icons, expected);
  EXPECT_TRUE(app.bundle.publisher.empty());
  EXPECT_TRUE(app.bundle.copyright.empty());
  EXPECT_EQ(app.build.frontend_dist, "../dist");
}

TEST(Config, ExactlyOneWindowTheMainOne) {
  ASSERT_EQ(app.windows.size(), 1u);
  ASSERT_EQ(app.app.window_count, 1u);
  const WindowConfig* main = find_window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->title, "Kova");
  EXPECT_EQ(main->content, "index.html");
  EXPECT_EQ(main->inner_size.width, 1280);
  EXPECT_EQ(main->inner_size.height, 820);
  EXPECT_EQ(main->min_inner_size.width, 1040);
  EXPECT_EQ(main->min_inner_size.height, 700);
  EXPECT_FALSE(main->max_inner_size.has_value());
  EXPECT_TRUE(main->centred);
  EXPECT_TRUE(main->created_at_startup && main->visible && main->focused && main->resizable);
  EXPECT_FALSE(main->maximized || main->fullscreen || main->always_on_top);
  EXPECT_EQ(find_window("other"), nullptr);
}

TEST(Config, WebViewKeepsPersistentDataScriptsOnToolsOff) {
  const WindowConfig& main = *find_window("main");
  EXPECT_FALSE(main.private_browsing);
  EXPECT_FALSE(main.data_store_identifier.has_value());
  EXPECT_FALSE(main.user_agent.has_value());
  EXPECT_TRUE(main.scripts_enabled);
  EXPECT_FALSE(main.zoom_shortcuts);
  EXPECT_FALSE(main.developer_tools);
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
}  // namespace kova::config
