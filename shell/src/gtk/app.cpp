// Start-up: the builder, the application context on its own thread,
// the GtkApplication with its menu, and the end of the process.
#include "gtk/app.h"

#include <gtk/gtk.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/addresses/deep_link.h"
#include "core/product.h"
#include "core/serving/assets.h"
#include "gtk/automation.h"
#include "gtk/bridge.h"
#include "gtk/environment.h"
#include "gtk/gobject_ptr.h"
#include "gtk/menu.h"
#include "gtk/opener.h"
#include "gtk/scheme.h"
#include "gtk/single_instance.h"
#include "gtk/window.h"

namespace kova::gtk {
namespace {

constexpr int startup_failure = 101;
constexpr std::size_t context_stack_size = 8 * 1024 * 1024;  // 8 MiB

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(startup_failure);
}

[[noreturn]] void fail_running(const std::string& text) {
  fail("error while running application: " + text);
}

// --- the builder -------------------------------------------------------------------

struct Builder {
  BridgeKey bridge_key;      // fresh and random for every start
  bool default_menu = true;  // the program defines no menu of its own
  const DeepLinkService* deep_links = nullptr;
};

BridgeKey fresh_bridge_key() {
  BridgeKey key{};
  std::size_t filled = 0;
  while (filled < key.size()) {
    const ssize_t got = getrandom(key.data() + filled, key.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail_running(std::string("cannot read random bytes: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  return key;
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
  return automation::enabled() && arguments.size() > 1 && arguments[1] == "--automation";
}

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

// --- the application context, on a thread with an 8 MiB stack ----------------------

struct ContextJob {
  std::optional<Result<product::AppContext>> result;
};

void* build_context_job(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->result = product::build_context(embedded_assets(), product::default_window_icon());
  } catch (const std::exception& e) {
    job->result = Failure{e.what()};
  } catch (...) {
    job->result = Failure{"unknown failure"};
  }
  return nullptr;
}

product::AppContext build_context_on_thread() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, context_stack_size);
  ContextJob job;
  pthread_t thread{};
  if (error == 0) error = pthread_create(&thread, &attributes, build_context_job, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0)
    fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
  pthread_join(thread, nullptr);
  if (!*job.result)
    fail("the generated application context failed during creation: " + job.result->error());
  return job.result->value();
}

// --- the application ---------------------------------------------------------------

class Application {
 public:
  Application(const product::AppContext& context, const Builder& builder,
              DeepLinkService& deep_links)
      : context_(context),
        builder_(builder),
        app_(adopt(
            gtk_application_new(std::string(context.config->identity.bundle_identifier).c_str(),
                                single_instance::flags))) {
    current_ = this;
    g_signal_connect(app_.get(), "startup", G_CALLBACK(on_startup), this);
    // Only D-Bus `Activate` still emits it: every start comes as a command line.
    g_signal_connect(app_.get(), "activate", G_CALLBACK(on_activate), this);
    // Every start, this one and later ones handed over: its addresses are the
    // desktop's open-addresses callback, and the window (created first if
    // need be) comes forward. A start without addresses is no batch.
    single_instance::on_start(G_APPLICATION(app_.get()),
                              [this, &deep_links](std::vector<std::string> addresses) {
                                if (!addresses.empty()) deep_links.receive(addresses);
                                activate();
                              });
  }

  ~Application() {
    if (about_ != nullptr)
      g_object_remove_weak_pointer(G_OBJECT(about_), reinterpret_cast<gpointer*>(&about_));
    windows_.clear();
    current_ = nullptr;
  }

  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  int run(const std::vector<std::string>& addresses) {
    no_gl::begin();
    if (!gtk_init_check(nullptr, nullptr))
      fail_running("cannot open a display (no X11 or Wayland display is available)");
    no_gl::after_display();
    // The X11 window class is the id as well, so docks match the window to the
    // desktop entry's StartupWMClass. gtk_init sets it from the program name,
    // capitalised, hence after it.
    gdk_set_program_class(std::string(context_.config->identity.bundle_identifier).c_str());
    GError* raw = nullptr;
    if (!g_application_register(G_APPLICATION(app_.get()), nullptr, &raw)) {
      const GErrorPtr error(raw);
      fail_running(error->message);
    }
    // WebKit opens its display for the window with the default context; the
    // web views, and with them the web processes, come after.
    if (!g_application_get_is_remote(G_APPLICATION(app_.get()))) webkit_web_context_get_default();
    no_gl::end();
    // The addresses only: a second start hands them to the running instance
    // and ends with 0; the primary one receives them before its loop runs.
    single_instance::CommandLine command_line(addresses);
    const int status =
        g_application_run(G_APPLICATION(app_.get()), command_line.argc(), command_line.argv());
    windows_.clear();  // tear the web views down before the process ends
    return setup_failed_ ? startup_failure : status;
  }

  // The new-addresses event to every page the application shows.
  static void emit_to_pages(std::string_view event, const nlohmann::json& payload) {
    if (current_ == nullptr) return;
    for (const auto& window : current_->windows_)
      if (WebKitWebView* view = window->view()) emit_event(view, event, payload);
  }

 private:
  // Before the loop is ready: actions, the menu and, in automation builds,
  // the driver's access to the context.
  void startup() {
    static const GActionEntry actions[] = {
        {"about", on_action<&Application::about>, nullptr, nullptr, nullptr, {}},
        {"quit", on_action<&Application::quit>, nullptr, nullptr, nullptr, {}},
    };
    g_action_map_add_action_entries(G_ACTION_MAP(app_.get()), actions, G_N_ELEMENTS(actions), this);
    if (builder_.default_menu) {
      const auto menu_bar = build_menu_bar(g_get_application_name(), *context_.package);
      gtk_application_set_menubar(app_.get(), G_MENU_MODEL(menu_bar.get()));
      install_accelerators(app_.get());
    }
    use_application_icon();
    if constexpr (automation::enabled())
      automation::prepare_context(webkit_web_context_get_default(), &main_view);
  }

  // Create the windows of the configuration (once; a later start handing
  // over, or an activation, brings them forward).
  void activate() {
    if (!windows_.empty()) {
      windows_.front()->present();
      return;
    }
    const std::string error = create_windows();
    if (!error.empty()) {
      std::fprintf(stderr, "Failed to setup app: %s\n", error.c_str());
      setup_failed_ = true;
      windows_.clear();
      g_application_quit(G_APPLICATION(app_.get()));
    }
  }

  std::string create_windows() {
    WebKitWebContext* web_context = webkit_web_context_get_default();
    register_app_scheme(web_context, context_.assets);
    for (const auto& window : context_.config->app.windows) {
      if (!window.created_at_startup) continue;
      windows_.push_back(std::make_unique<AppWindow>(
          app_.get(), window, web_context, builder_.bridge_key, context_, *builder_.deep_links));
    }
    if (windows_.empty()) return "the configuration creates no window at start-up";
    return {};
  }

  // An installed client finds its icon in the theme under the application id,
  // at every size the desktop asks for; from a build tree only the compiled-in
  // 32 x 32 image is at hand.
  void use_application_icon() {
    const std::string id(context_.config->identity.bundle_identifier);
    if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), id.c_str()))
      gtk_window_set_default_icon_name(id.c_str());
    else
      gtk_window_set_default_icon(default_icon());
  }

  GdkPixbuf* default_icon() {
    if (!icon_)
      icon_ = adopt(gdk_pixbuf_new_from_data(context_.default_icon.data(), GDK_COLORSPACE_RGB, TRUE,
                                             8, product::icon_side, product::icon_side,
                                             product::icon_side * 4, nullptr, nullptr));
    return icon_.get();
  }

  void about() {
    if (about_ != nullptr) {
      gtk_window_present(GTK_WINDOW(about_));
      return;
    }
    about_ = show_about_panel(gtk_application_get_active_window(app_.get()), *context_.package);
    g_object_add_weak_pointer(G_OBJECT(about_), reinterpret_cast<gpointer*>(&about_));
  }

  void quit() { g_application_quit(G_APPLICATION(app_.get())); }

  // The view of the window labelled "main", for the automation driver.
  static WebKitWebView* main_view() {
    if (current_ == nullptr) return nullptr;
    for (const auto& window : current_->windows_)
      if (window->config().label == product::main_window_label) return window->view();
    return nullptr;
  }

  template <void (Application::*Method)()>
  static void on_action(GSimpleAction*, GVariant*, gpointer self) {
    (static_cast<Application*>(self)->*Method)();
  }
  static void on_startup(GApplication*, gpointer self) {
    static_cast<Application*>(self)->startup();
  }
  static void on_activate(GApplication*, gpointer self) {
    static_cast<Application*>(self)->activate();
  }

  static inline Application* current_ = nullptr;

  const product::AppContext& context_;
  const Builder& builder_;
  GObjectPtr<GtkApplication> app_;
  GObjectPtr<GdkPixbuf> icon_;
  std::vector<std::unique_ptr<AppWindow>> windows_;
  GtkWidget* about_ = nullptr;  // weak
  bool setup_failed_ = false;
};

// The stored sign-in token lives in the web view's local storage: what the
// shell and WebKit create is the user's alone (directories 0700, files
// 0600), and data directories an earlier version left open are closed.
// Programs the shell starts get the mask it was started with back.
void keep_data_private() {
  set_started_umask(umask(077));
  const std::string id(product::app.identity.bundle_identifier);
  for (const char* base : {g_get_user_data_dir(), g_get_user_cache_dir()}) {
    const std::string dir = std::string(base) + "/" + id;
    struct stat info {};
    if (lstat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & 077) != 0)
      chmod(dir.c_str(), info.st_mode & 0700);
  }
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
  const std::vector<std::string> addresses = launch_addresses(arguments);

  // The builder, with a fresh bridge key and the default menu.
  Builder builder{fresh_bridge_key()};
  // The open-address service needs no set-up of its own; the deep-link
  // service is set up before the loop starts and outlives every call
  // (launch-address queries on worker threads), so it is never freed.
  auto* deep_links = new DeepLinkService(&Application::emit_to_pages);
  builder.deep_links = deep_links;
  // The application context, built on its own thread.
  const product::AppContext context = build_context_on_thread();
  // The application: menu, event loop, windows.
  int status = 0;
  {
    Application application(context, builder, *deep_links);
    status = application.run(addresses);
  }
  std::exit(status);
}

}  // namespace kova::gtk
