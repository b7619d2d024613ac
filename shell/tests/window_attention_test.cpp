// How far the window comes forward for a later start, on each display
// server, and what its page is told of it being covered.
#include "core/window_attention.h"

#include <gtest/gtest.h>

#include <string>

#include "core/bridge/page_scripts.h"

namespace kova {
namespace {

using Way = Forwarding::Way;

TEST(StartupTime, ReadsOnlyADecimalTimeAtTheEnd) {
  struct Case {
    std::string id;
    std::optional<std::uint32_t> time;
  };
  const Case cases[] = {
      {"xdg-open-1234-host-kova-0_TIME5678", 5678},  // GDK's and GLib's launchers
      {"_TIME42", 42},                               // a time alone
      {"a_TIME1_TIME77", 77},                        // the last marker counts
      {"_TIME4294967295", 4294967295u},
      {"", std::nullopt},
      {"kova-1234-host", std::nullopt},
      {"x_TIME", std::nullopt},
      {"x_TIME0", std::nullopt},  // X11's CurrentTime: no launch's time at all
      {"x_TIME4294967296", std::nullopt},
      {"x_TIME0x10", std::nullopt},
      {"x_TIME12 ", std::nullopt},
      {"x_TIME-3", std::nullopt},
      {"x_TIME12_extra", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(startup_time(c.id), c.time);
  }
}

TEST(ForwardingFor, PassesOnOnlyTheLaunchsOwnEvidence) {
  // The longest usable id, and one character more.
  const std::string longest = std::string(max_launch_token - 6, 'k') + "_TIME3";
  const std::string too_long = "k" + longest;
  struct Case {
    const char* name;
    LaunchNotice launch;
    DisplayKind display;
    Forwarding expected;
  };
  const Case cases[] = {
      {"X11, an id with a time: presented as of that time",
       {"id_TIME99", ""},
       DisplayKind::x11,
       {Way::present_at_time, "id_TIME99", 99}},
      {"X11, a time alone", {"_TIME7", ""}, DisplayKind::x11, {Way::present_at_time, "_TIME7", 7}},
      {"X11, the id before a token",
       {"id_TIME5", "tok_TIME6"},
       DisplayKind::x11,
       {Way::present_at_time, "id_TIME5", 5}},
      {"X11, only a token (GLib's name for the id)",
       {"", "tok_TIME6"},
       DisplayKind::x11,
       {Way::present_at_time, "tok_TIME6", 6}},
      {"X11, an id without a time: attention, the id set for the window manager",
       {"id-without-time", ""},
       DisplayKind::x11,
       {Way::ask_attention, "id-without-time", 0}},
      {"X11, a time of 0: attention",
       {"id_TIME0", ""},
       DisplayKind::x11,
       {Way::ask_attention, "id_TIME0", 0}},
      {"X11, a time alone of 0 is no id at all", {"_TIME0", ""}, DisplayKind::x11, {}},
      {"X11, nothing: attention only", {"", ""}, DisplayKind::x11, {}},
      {"X11, a control character: none", {"id\n_TIME5", ""}, DisplayKind::x11, {}},
      {"X11, an unusable id gives way to the token",
       {"id\x7f_TIME5", "tok_TIME6"},
       DisplayKind::x11,
       {Way::present_at_time, "tok_TIME6", 6}},
      {"X11, the longest usable id",
       {longest, ""},
       DisplayKind::x11,
       {Way::present_at_time, longest, 3}},
      {"X11, too long: none", {too_long, ""}, DisplayKind::x11, {}},
      {"Wayland, a token: activated with it",
       {"", "wl-token"},
       DisplayKind::wayland,
       {Way::activate_with_token, "wl-token", 0}},
      {"Wayland, the token before the id",
       {"id", "wl-token"},
       DisplayKind::wayland,
       {Way::activate_with_token, "wl-token", 0}},
      {"Wayland, only the id (GTK 3's and GLib 2.74's name for the token)",
       {"id", ""},
       DisplayKind::wayland,
       {Way::activate_with_token, "id", 0}},
      {"Wayland, nothing: attention only, no token of the shell's making",
       {"", ""},
       DisplayKind::wayland,
       {}},
      {"Wayland, too long: none", {"", too_long}, DisplayKind::wayland, {}},
      {"another display: attention only", {"id_TIME5", "tok"}, DisplayKind::other, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Forwarding got = forwarding_for(c.launch, c.display);
    EXPECT_EQ(got.way, c.expected.way);
    EXPECT_EQ(got.token, c.expected.token);
    EXPECT_EQ(got.time, c.expected.time);
  }
}

TEST(WindowSight, TellsOnlyWhollyCoveredAndSeenAgain) {
  struct Step {
    Coverage coverage;
    std::optional<bool> told;
  };
  const Step steps[] = {
      {Coverage::none, std::nullopt},  // a page starts out taking the window as seen
      {Coverage::partial, std::nullopt}, {Coverage::full, true},
      {Coverage::full, std::nullopt},    {Coverage::partial, false},
      {Coverage::none, std::nullopt},    {Coverage::full, true},
      {Coverage::none, false},
  };
  WindowSight sight;
  EXPECT_FALSE(sight.obscured());
  int at = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(at++);
    EXPECT_EQ(sight.covered(step.coverage), step.told);
    EXPECT_EQ(sight.obscured(), step.coverage == Coverage::full);
  }
}

TEST(WindowSight, TheEventIsACustomEventOnTheWindow) {
  EXPECT_EQ(window_obscured_call(true),
            R"(window.dispatchEvent(new CustomEvent("kova-window-obscured",{detail:true}));)");
  EXPECT_EQ(window_obscured_call(false),
            R"(window.dispatchEvent(new CustomEvent("kova-window-obscured",{detail:false}));)");
}

}  // namespace
}  // namespace kova
