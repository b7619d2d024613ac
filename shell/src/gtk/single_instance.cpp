#include "gtk/single_instance.h"

#include <string_view>
#include <utility>

#include "gtk/automation.h"

namespace kova::gtk::single_instance {
namespace {

struct Receiver {
  std::function<void(Start)> receive;
};

// A text of the platform data; empty when it holds none under `key`.
std::string platform_text(GVariant* platform_data, const char* key) {
  const char* text = nullptr;
  if (platform_data == nullptr || !g_variant_lookup(platform_data, key, "&s", &text)) return {};
  return text;
}

// What the start brought of the desktop's launch. GtkApplication has also
// applied the startup id to the display already (before emitting the
// signal): on X11 its time became the display's latest user time, on Wayland
// the token the next focus request uses.
LaunchNotice launch_notice(GApplicationCommandLine* command_line) {
  g_autoptr(GVariant) platform_data = g_application_command_line_get_platform_data(command_line);
  return {platform_text(platform_data, "desktop-startup-id"),
          platform_text(platform_data, "activation-token")};
}

// No reference to `command_line` outlives the handler: a second start waits
// for the object to be released before it ends.
gint on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
  gint count = 0;
  gchar** arguments = g_application_command_line_get_arguments(command_line, &count);
  // GLib keeps the "--" that CommandLine puts first; another sender on the
  // bus may leave it out.
  gint first = 1;
  if (first < count && std::string_view(arguments[first]) == "--") ++first;
  Start start;
  for (gint i = first; i < count; ++i) start.addresses.emplace_back(arguments[i]);
  g_strfreev(arguments);
  start.launch = launch_notice(command_line);
  static_cast<Receiver*>(data)->receive(std::move(start));
  return 0;
}

}  // namespace

std::vector<std::string> addresses_in(const std::vector<std::string>& arguments) {
  auto first = arguments.begin();
  if (automation::enabled() && first != arguments.end() && *first == automation::driver_argument)
    ++first;
  return {first, arguments.end()};
}

void on_start(GApplication* app, std::function<void(Start)> receive) {
  g_signal_connect_data(
      app, "command-line", G_CALLBACK(on_command_line), new Receiver{std::move(receive)},
      [](gpointer data, GClosure*) { delete static_cast<Receiver*>(data); }, GConnectFlags(0));
}

CommandLine::CommandLine(const std::vector<std::string>& addresses) {
  texts_.emplace_back(g_get_prgname() != nullptr ? g_get_prgname() : "kova");
  if (!addresses.empty()) {
    texts_.emplace_back("--");
    texts_.insert(texts_.end(), addresses.begin(), addresses.end());
  }
  for (std::string& text : texts_) argv_.push_back(text.data());
  argv_.push_back(nullptr);
}

}  // namespace kova::gtk::single_instance
