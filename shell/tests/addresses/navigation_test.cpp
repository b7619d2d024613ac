// What the window's web view may load: the interface's own pages, nothing else.
#include "core/addresses/navigation.h"

#include <gtest/gtest.h>

namespace kova {
namespace {

constexpr std::string_view origin = "kovaapp://localhost";

TEST(Navigation, TheViewShowsOnlyTheApplicationsPages) {
  const struct {
    NavigationKind kind;
    std::string_view uri;
    bool allowed;
  } rows[] = {
      {NavigationKind::in_view, "kovaapp://localhost", true},
      {NavigationKind::in_view, "kovaapp://localhost/", true},
      {NavigationKind::in_view, "kovaapp://localhost/account?x=1#y", true},
      // a dropped file, a dropped or assigned link, another port or host
      {NavigationKind::in_view, "file:///home/user/local.txt", false},
      {NavigationKind::in_view, "https://t.me/kova_bot", false},
      {NavigationKind::in_view, "http://127.0.0.1:3000/", false},
      {NavigationKind::in_view, "kovaapp://localhost.example/", false},
      {NavigationKind::in_view, "kovaapp://localhost:8080/", false},
      {NavigationKind::in_view, "about:blank", false},
      {NavigationKind::in_view, "", false},
      // one window: the interception takes the links meant for the browser
      {NavigationKind::new_window, "kovaapp://localhost/", false},
      {NavigationKind::new_window, "https://t.me/kova_bot", false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(allow_navigation(row.kind, row.uri, origin), row.allowed) << row.uri;
}

TEST(Navigation, TheShellTakesDropsOfAddressesWhenItsDropHandlingIsOn) {
  EXPECT_TRUE(shell_takes_drop(true, true));
  EXPECT_FALSE(shell_takes_drop(true, false)) << "text dragged into a field stays the page's";
  EXPECT_FALSE(shell_takes_drop(false, true));
}

}  // namespace
}  // namespace kova
