// Start-up, in the described order: the process's own settings, the bridge
// key and the services (the Shell), the application context on a thread of
// its own, the display, the application, its loop, and the end of the
// process.
#include "gtk/run.h"

#include <gtk/gtk.h>
#include <pthread.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/app_context.h"
#include "core/product.h"
#include "core/serving/assets.h"
#include "gtk/automation.h"
#include "gtk/process.h"
#include "gtk/shell.h"
#include "gtk/single_instance.h"

namespace kova::gtk {
namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;  // 8 MiB

Failure running_failure(const std::string& text) {
  return {"error while running application: " + text};
}

// --- the arguments -------------------------------------------------------------

// A callback address carries a sign-in token, and /proc/PID/cmdline shows the
// arguments to every local user for as long as the process runs. Blanked in
// place after they are copied, on every start (a second one's too, which
// lives until the running instance has them); argv[0] and the final NUL stay,
// or the kernel shows the environment in their place.
std::vector<std::string> take_arguments(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  for (int i = 1; i < argc; ++i) std::memset(argv[i], 0, std::strlen(argv[i]));
  return arguments;
}

// The only arguments the program reads are the kova: addresses the desktop
// hands over (`kova %u`); automation builds also take the "--automation"
// that WebKitWebDriver starts them with. No argument is an option.
std::vector<std::string> launch_addresses(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return {};
  return single_instance::addresses_in({arguments.begin() + 1, arguments.end()});
}

// An automation build that WebKitWebDriver started (with "--automation").
bool started_by_driver(const std::vector<std::string>& arguments) {
  return automation::enabled() && arguments.size() > 1 &&
         arguments[1] == automation::driver_argument;
}

// --- the bridge key --------------------------------------------------------------

Result<BridgeKey> fresh_bridge_key() {
  BridgeKey key{};
  std::size_t filled = 0;
  while (filled < key.size()) {
    const ssize_t got = getrandom(key.data() + filled, key.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return running_failure(std::string("cannot read random bytes: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  return key;
}

// --- the application context, on a thread with an 8 MiB stack ----------------------

struct ContextJob {
  std::optional<Result<Result<AppContext>>> result;
};

void* build_context_job(void* data) {
  static_cast<ContextJob*>(data)->result =
      catching([] { return build_context(embedded_assets(), product::default_window_icon()); });
  return nullptr;
}

Result<AppContext> build_context_on_thread() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, context_stack_size);
  ContextJob job;
  pthread_t thread{};
  if (error == 0) error = pthread_create(&thread, &attributes, build_context_job, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0)
    return Failure{std::string("unable to create thread with 8MiB stack: ") + std::strerror(error)};
  pthread_join(thread, nullptr);
  const Result<AppContext> built = *job.result ? job.result->value() : job.result->failure();
  if (!built)
    return Failure{"the generated application context failed during creation: " + built.error()};
  return built;
}

// --- the display ---------------------------------------------------------------------

// GTK opens the display with GL kept out (process.h); the X11 window class
// is the application id as well, so docks match the window to the desktop
// entry's StartupWMClass (gtk_init sets it from the program name,
// capitalised, hence after it).
Result<void> open_display() {
  no_gl::begin();
  if (!gtk_init_check(nullptr, nullptr))
    return running_failure("cannot open a display (no X11 or Wayland display is available)");
  no_gl::after_display();
  gdk_set_program_class(std::string(product::app.identity.bundle_identifier).c_str());
  return {};
}

// The start in the described order, from the bridge key to the loop's end:
// the exit status, or why the start failed.
Result<int> start(const std::vector<std::string>& addresses) {
  // The bridge key, fresh for every start, then the services.
  const Result<BridgeKey> key = fresh_bridge_key();
  if (!key) return key.failure();
  Shell shell(*key);
  // The application context, built on its own thread.
  const Result<AppContext> context = build_context_on_thread();
  if (!context) return context.failure();
  // The application: menu, event loop, windows.
  if (auto shown = open_display(); !shown) return shown.failure();
  if (auto built = shell.build(*context); !built) return running_failure(built.error());
  no_gl::end();
  return shell.run(addresses);
}

// The one place the process ends: with the loop's status, or with the
// start-up failure's status after saying why.
[[noreturn]] void end_process(const Result<int>& ended) {
  if (ended) std::exit(*ended);
  std::fprintf(stderr, "%s\n", ended.error().c_str());
  std::fflush(stderr);
  std::exit(startup_failure);
}

}  // namespace

void run(int argc, char** argv) {
  const std::vector<std::string> arguments = take_arguments(argc, argv);
  keep_freed_buffers();
  // Before anything of WebKit starts: nothing from outside reaches the page.
  clear_outside_control(started_by_driver(arguments));
  // Website data lives under the program name ($XDG_DATA_HOME/<name>/): make
  // it the application id, whatever the binary is called. On Wayland it is
  // also the window's app_id.
  g_set_prgname(std::string(product::app.identity.bundle_identifier).c_str());
  g_set_application_name(std::string(product::app.identity.product_name).c_str());
  keep_data_private();
  end_process(start(launch_addresses(arguments)));
}

}  // namespace kova::gtk
