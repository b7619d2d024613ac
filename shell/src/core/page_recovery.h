#pragma once
// What a window does when the engine's process of its page ends (a crash,
// the kernel's out-of-memory killer, a driver fault): the interface is
// loaded again, as at start, unless it keeps ending, when the shell shows a
// page of its own that says so and offers to load it again. The platform
// layer reports each end and each navigation the shell's page asks for, and
// does what the answer says.
#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace kova {

// Why the page's process ended, as the engine reports it.
enum class PageEndReason {
  crashed,                // includes a kill from outside (SIGKILL reports a crash)
  exceeded_memory_limit,  // the engine's own memory limit
  ended_by_shell,         // the shell asked the engine to end it
};

enum class AfterPageEnd {
  nothing,            // the shell's own doing: it knows what it wants next
  load_interface,     // load the application page again, as at start
  show_stopped_page,  // show the shell's stopped page (stopped_page_html)
};

// The interface stops being loaded again when its page ends for the third
// time within 60 s of the first of those three ends (60 s included).
inline constexpr std::size_t ends_that_stop = 3;
inline constexpr std::chrono::seconds stopping_span{60};

class PageRecovery {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  // The page's process ended at `at` (a steady clock, never earlier than
  // the last end). Ends of the stopped page are not counted: it is shown
  // again.
  AfterPageEnd page_ended(PageEndReason reason, Instant at);

  // A navigation in the window's view: true when it is the stopped page's
  // "重新加载" while the stopped page is shown; the count of ends then
  // starts afresh, and the caller loads the interface instead of `uri`.
  // False for every other address, and for this one while the interface is
  // shown (it is then an address like any other, which the view refuses).
  bool reload_asked(std::string_view uri);

  bool stopped_page_shown() const { return stopped_; }

 private:
  std::deque<Instant> ends_;  // the counted ends, the last ends_that_stop at most
  bool stopped_ = false;
};

// The address the stopped page is shown under: of the application scheme
// but not of the application origin (core/product.h), so it is no page of
// the interface: the bridge admits no call from it, and no event reaches it.
std::string stopped_page_address();

// Where its "重新加载" goes: the same host. A navigation there is never
// loaded: while the interface is shown the view refuses it as any address
// outside the application origin, and while the stopped page is shown the
// shell takes it (reload_asked).
std::string reload_address();

// The stopped page's placeholder, which the page holds once
// (has_each_once, core/bridge/page_scripts.h).
inline constexpr std::string_view stopped_page_placeholder = "@KOVA_RELOAD_ADDRESS@";

// The stopped page (shell/src/gtk/page/stopped-page.html) with the reload
// address filled in.
std::string stopped_page_html(std::string_view source);

}  // namespace kova
