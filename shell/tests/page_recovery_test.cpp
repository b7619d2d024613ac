// What the window does when its page's process ends: the count of ends
// (load the interface again, or show the shell's stopped page), the stopped
// page's reload, and the page itself.
#include "core/page_recovery.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/addresses/navigation.h"
#include "core/bridge/page_scripts.h"
#include "core/product.h"

namespace kova {
namespace {

using std::chrono::milliseconds;

constexpr auto crash = PageEndReason::crashed;
constexpr auto memory = PageEndReason::exceeded_memory_limit;
constexpr auto by_shell = PageEndReason::ended_by_shell;
constexpr auto reload = AfterPageEnd::load_interface;
constexpr auto stopped = AfterPageEnd::show_stopped_page;
constexpr auto nothing = AfterPageEnd::nothing;

// One step: the page ended `at_ms` after the start of the run (answered
// `then`), or, with `asks_reload`, the stopped page's "重新加载" was pressed
// (honoured or not, `then_reloads`).
struct Step {
  long at_ms;
  PageEndReason reason = crash;
  AfterPageEnd then = reload;
  bool asks_reload = false;
  bool then_reloads = false;
};

Step end(long at_ms, AfterPageEnd then, PageEndReason reason = crash) {
  return {at_ms, reason, then};
}
Step press_reload(bool honoured) { return {0, crash, nothing, true, honoured}; }

TEST(PageRecovery, EndTimesToReloadOrStoppedPage) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"one end: the interface again", {end(0, reload)}},
      {"two ends 2 s apart: the interface each time", {end(0, reload), end(2'000, reload)}},
      {"the third within the minute: the stopped page",
       {end(0, reload), end(2'000, reload), end(4'000, stopped)}},
      {"the third at 60 s exactly still counts",
       {end(0, reload), end(30'000, reload), end(60'000, stopped)}},
      {"the third a millisecond past the minute: the interface",
       {end(0, reload), end(30'000, reload), end(60'001, reload)}},
      {"the window slides: a fourth within a minute of the second",
       {end(0, reload), end(50'000, reload), end(70'000, reload), end(80'000, stopped)}},
      {"ends a minute apart never stop it",
       {end(0, reload), end(61'000, reload), end(122'000, reload), end(183'000, reload),
        end(244'000, reload)}},
      {"the engine's memory limit counts as a crash",
       {end(0, reload, memory), end(1'000, reload), end(2'000, stopped, memory)}},
      {"the shell's own doing is neither acted on nor counted",
       {end(0, reload), end(1'000, nothing, by_shell), end(2'000, reload),
        end(3'000, nothing, by_shell), end(4'000, stopped)}},
      {"the stopped page's own ends show it again, uncounted",
       {end(0, reload), end(1'000, reload), end(2'000, stopped), end(3'000, stopped),
        end(4'000, stopped), end(5'000, stopped)}},
      {"reload from the stopped page: the count starts afresh",
       {end(0, reload), end(1'000, reload), end(2'000, stopped), press_reload(true),
        end(3'000, reload), end(4'000, reload), end(5'000, stopped)}},
      {"an end of the stopped page before the reload does not count after it",
       {end(0, reload), end(1'000, reload), end(2'000, stopped), end(2'500, stopped),
        press_reload(true), end(3'000, reload), end(4'000, reload)}},
      {"the reload address while the interface is shown: not taken, nothing reset",
       {end(0, reload), end(1'000, reload), press_reload(false), end(2'000, stopped)}},
      {"pressed twice: the second finds the interface shown",
       {end(0, reload), end(1'000, reload), end(2'000, stopped), press_reload(true),
        press_reload(false), end(3'000, reload)}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    PageRecovery recovery;
    const PageRecovery::Instant start{};
    for (std::size_t i = 0; i < row.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i + 1));
      const Step& step = row.steps[i];
      if (step.asks_reload) {
        EXPECT_EQ(recovery.reload_asked(reload_address()), step.then_reloads);
        EXPECT_FALSE(recovery.stopped_page_shown());
      } else {
        EXPECT_EQ(recovery.page_ended(step.reason, start + milliseconds(step.at_ms)), step.then);
        if (step.then != nothing) {
          EXPECT_EQ(recovery.stopped_page_shown(), step.then == stopped);
        }
      }
    }
  }
}

// Only the stopped page's own address is taken, as its button submits it.
TEST(PageRecovery, OnlyTheReloadAddressIsTaken) {
  const std::string address = reload_address();
  struct Case {
    const char* name;
    std::string uri;
    bool taken;
  };
  const Case cases[] = {
      {"the address", address, true},
      {"as the form submits it, with an empty query", address + "?", true},
      {"with a query", address + "?x=1", false},
      {"another path", address + "/more", false},
      {"the stopped page itself", stopped_page_address(), false},
      {"the interface", std::string(product::application_origin) + "/", false},
      {"another host", "kovaapp://localhost/reload", false},
      {"nothing", "", false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    PageRecovery recovery;
    const PageRecovery::Instant start{};
    for (int i = 0; i < 3; ++i) (void)recovery.page_ended(crash, start + milliseconds(i));
    ASSERT_TRUE(recovery.stopped_page_shown());
    EXPECT_EQ(recovery.reload_asked(row.uri), row.taken);
    EXPECT_EQ(recovery.stopped_page_shown(), !row.taken);
  }
}

// The stopped page is no page of the interface: the bridge and the events
// keep to the application origin, and neither of its addresses is in it.
TEST(PageRecovery, TheShellsPageIsOutsideTheApplicationOrigin) {
  for (const std::string& uri : {stopped_page_address(), reload_address()}) {
    SCOPED_TRACE(uri);
    EXPECT_FALSE(is_application_page(uri, product::application_origin));
    EXPECT_TRUE(uri.starts_with(std::string(build::app_scheme) + "://"));
  }
}

TEST(PageRecovery, TheStoppedPageGetsTheReloadAddress) {
  const std::string source = "<form action=\"@KOVA_RELOAD_ADDRESS@\"><button>重新加载</button>";
  const std::array<std::string_view, 1> placeholders = {stopped_page_placeholder};
  ASSERT_TRUE(has_each_once(source, placeholders));
  EXPECT_EQ(stopped_page_html(source),
            "<form action=\"" + reload_address() + "\"><button>重新加载</button>");
}

}  // namespace
}  // namespace kova
