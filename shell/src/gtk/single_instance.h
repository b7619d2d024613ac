#pragma once
// How a kova: address gets in on Linux: one instance per session bus under
// the application id, G_APPLICATION_HANDLES_OPEN, and the `open` signal as
// the desktop's open-addresses callback. A second start with addresses (the
// desktop runs `kova %u` for the scheme) hands them to the running instance
// over D-Bus and ends.
#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

namespace kova::gtk::single_instance {

// Unique (the default) and handling `open`, in every build: automation
// builds get their own session bus per test instead of running non-unique.
inline constexpr GApplicationFlags flags = G_APPLICATION_HANDLES_OPEN;

// The addresses among the program's arguments (its own name left out): all
// of them, except that automation builds take a first "--automation" (how
// the WebDriver starts them) as no address.
std::vector<std::string> addresses_in(const std::vector<std::string>& arguments);

// Every `open` of `app`, in the order the bus delivers them, as one batch of
// address texts, exactly as they were handed over.
void on_addresses(GApplication* app, std::function<void(std::vector<std::string>)> receive);

// The command line for g_application_run: the program's name, then the
// addresses after "--", so that none is read as an option. GApplication then
// opens them in the primary instance once its loop runs, or hands them (and
// the request to raise the window) to the running instance and ends.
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
