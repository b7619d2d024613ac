#pragma once
// How a kova: address gets in on Linux: one instance per session bus under
// the application id, and every start's arguments, as text, as the desktop's
// open-addresses callback. A second start (the desktop runs `kova %u` for the
// scheme) hands its arguments to the running instance over D-Bus and ends.
// The arguments are not taken through `open`: GLib makes each a GFile first,
// which turns a word into a file under the working directory and a file:
// address into another (its host, query and fragment lost).
#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

#include "core/window_attention.h"

namespace kova::gtk::single_instance {

// Unique (the default) and handling the command line, in every build,
// automation builds included: each test gives the client a session bus of its
// own, where the instance the driver starts is the primary one. Without
// HANDLES_OPEN, GLib also refuses the D-Bus `Open` call.
inline constexpr GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;

// The addresses among the program's arguments (its own name left out): all
// of them, except that automation builds take a first "--automation" (how
// the WebDriver starts them) as no address.
std::vector<std::string> addresses_in(const std::vector<std::string>& arguments);

// One start: its addresses, exactly as they were given (empty when it had
// none), and what it brought of the desktop's launch (its platform data's
// startup id and activation token), by which a later start's window may
// come forward.
struct Start {
  std::vector<std::string> addresses;
  LaunchNotice launch;
};

// Every start of `app`, this one's in the primary instance and later ones'
// handed over, in the order the bus delivers them. The start is answered
// with 0 as soon as `receive` returns, which ends a second start.
void on_start(GApplication* app, std::function<void(Start)> receive);

// The command line for g_application_run: the program's name, then the
// addresses after "--", so that none is read as one of GLib's options.
class CommandLine {
 public:
  explicit CommandLine(const std::vector<std::string>& addresses);
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;
  int argc() const { return static_cast<int>(argv_.size()) - 1; }
  char** argv() { return argv_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> argv_;  // into texts_, null-terminated
};

}  // namespace kova::gtk::single_instance
