#pragma once
// The user's attention to the window: how far it may come forward when a
// later start of the program hands its addresses over, and whether it is
// seen, which its page is told.
//
// A later start is the desktop opening a kova: address, often while the
// user works in another window. The window comes forward only on that
// start's own evidence of a user action (the desktop's startup id or
// activation token), which the display server weighs against what the user
// did since; without any, it only asks for attention. It never claims the
// keyboard with a time of its own.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kova {

// --- coming forward for a later start -------------------------------------------

// The display server the window is on: each has its own way for a launch's
// user action to bring a window forward.
enum class DisplayKind { x11, wayland, other };

// What a later start brought of the desktop's launch, as GApplication hands
// it over: the startup id ("desktop-startup-id", from DESKTOP_STARTUP_ID)
// and, where GLib sends one, the activation token ("activation-token", from
// XDG_ACTIVATION_TOKEN). Empty when absent.
struct LaunchNotice {
  std::string startup_id;
  std::string activation_token;
};

// How the window comes forward for one later start.
struct Forwarding {
  enum class Way {
    // X11: raise and focus it as of the launch's time (`time`), with the
    // startup id set on it (`token`): the window manager, or without one the
    // X server, refuses the focus when the user acted elsewhere since.
    present_at_time,
    // Wayland: activate it with the launch's token (`token`), which the
    // compositor honours or not.
    activate_with_token,
    // No usable evidence: only mark it as wanting attention. On X11 `token`,
    // when not empty, is the startup id without a time, set on the window so
    // that a window manager that tracks the launch can weigh it itself.
    ask_attention,
  };
  Way way = Way::ask_attention;
  std::string token;
  std::uint32_t time = 0;

  friend bool operator==(const Forwarding&, const Forwarding&) = default;
};

// A startup id or token longer than this, or holding a control character,
// counts as none: it is passed on to the display server, which may refuse a
// long one by ending the connection.
inline constexpr std::size_t max_launch_token = 1024;

Forwarding forwarding_for(const LaunchNotice& notice, DisplayKind display);

// The X server time of the user action a startup id names ("…_TIME<n>" at
// its end, in decimal), nothing when it names none or names 0, the "current
// time" that the window manager's check would not weigh.
std::optional<std::uint32_t> startup_time(std::string_view startup_id);

// --- whether the window is seen ---------------------------------------------------

// How much of the window other windows cover, as X11's visibility
// notifications tell it.
enum class Coverage { none, partial, full };

// What the window's page is told of it being covered: wholly covered counts
// as not seen; covered in part, or not at all, as seen. A page starts out
// taking the window as seen.
class WindowSight {
 public:
  // The coverage changed: answers whether the window is now wholly covered,
  // when that differs from what pages were last told; nothing otherwise.
  std::optional<bool> covered(Coverage coverage);

  // Whether the window is wholly covered now: a page that loads meanwhile
  // is told so once it has loaded.
  bool obscured() const { return obscured_; }

 private:
  bool obscured_ = false;
};

}  // namespace kova
