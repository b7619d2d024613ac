// What the window's web view may load: the interface's own pages, nothing else;
// and which pages are the application's own.
#include "core/addresses/navigation.h"

#include <gtest/gtest.h>

#include <string>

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

TEST(Navigation, TheShellTakesDropsOfAddressesWhenItsDropHandlingIsOn) {
  EXPECT_TRUE(shell_takes_drop(true, true));
  EXPECT_FALSE(shell_takes_drop(true, false)) << "text dragged into a field stays the page's";
  EXPECT_FALSE(shell_takes_drop(false, true));
}

}  // namespace
}  // namespace kova
