// The application context: the compiled inputs the shell is built from.
#include "core/app_context.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace kova {
namespace {

std::array<std::uint8_t, product::icon_bytes> blank_icon{};

TEST(AppContext, BundlesTheCompiledInputs) {
  const std::array<AssetEntry, 1> table = {{{"/index.html", nullptr, 0, 0}}};
  const Result<AppContext> built = build_context(table, product::IconPixels(blank_icon));
  ASSERT_TRUE(built.ok()) << built.error();
  EXPECT_EQ(built->config, &product::app);
  EXPECT_EQ(built->package, &product::package);
  EXPECT_EQ(built->assets.size(), 1u);
  EXPECT_EQ(built->default_icon.size(), 4096u);
  EXPECT_EQ(built->bridge_pattern, product::BridgePattern::direct);
  EXPECT_EQ(built->permissions, &main_window_permissions());
}

TEST(AppContext, FailsWithoutTheDocument) {
  const std::array<AssetEntry, 1> table = {{{"/other.html", nullptr, 0, 0}}};
  const Result<AppContext> built = build_context(table, product::IconPixels(blank_icon));
  EXPECT_FALSE(built.ok());
  EXPECT_NE(built.error().find("/index.html"), std::string::npos) << built.error();
}

}  // namespace
}  // namespace kova
