#include "core/window_attention.h"

#include <algorithm>
#include <charconv>

namespace kova {
namespace {

constexpr std::string_view time_marker = "_TIME";

// A token as the display server may receive it; anything else counts as none.
std::string_view usable(std::string_view token) {
  const bool control = std::ranges::any_of(
      token, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
  return token.size() > max_launch_token || control ? std::string_view{} : token;
}

// The first usable of the two, in the order given.
std::string_view first_usable(std::string_view preferred, std::string_view other) {
  const std::string_view first = usable(preferred);
  return first.empty() ? usable(other) : first;
}

}  // namespace

std::optional<std::uint32_t> startup_time(std::string_view startup_id) {
  const auto marker = startup_id.rfind(time_marker);
  if (marker == std::string_view::npos) return std::nullopt;
  const std::string_view digits = startup_id.substr(marker + time_marker.size());
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint32_t time = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
  if (error != std::errc() || end != digits.data() + digits.size() || time == 0)
    return std::nullopt;
  return time;
}

Forwarding forwarding_for(const LaunchNotice& notice, DisplayKind display) {
  using Way = Forwarding::Way;
  switch (display) {
    case DisplayKind::x11: {
      // GLib sends the X11 startup id as the token too, where it sends one.
      const std::string_view id = first_usable(notice.startup_id, notice.activation_token);
      if (const auto time = startup_time(id)) return {Way::present_at_time, std::string(id), *time};
      // An id that is only "_TIME…" stands for its time alone, which GTK
      // would present the window with: without a usable one it is nothing.
      if (id.starts_with(time_marker)) return {};
      return {Way::ask_attention, std::string(id), 0};
    }
    case DisplayKind::wayland: {
      // A Wayland launcher puts its xdg-activation token in both, where it
      // knows the newer name.
      const std::string_view token = first_usable(notice.activation_token, notice.startup_id);
      if (!token.empty()) return {Way::activate_with_token, std::string(token), 0};
      return {};
    }
    case DisplayKind::other:
      break;
  }
  return {};
}

std::optional<bool> WindowSight::covered(Coverage coverage) {
  const bool obscured = coverage == Coverage::full;
  if (obscured == obscured_) return std::nullopt;
  obscured_ = obscured;
  return obscured;
}

}  // namespace kova
