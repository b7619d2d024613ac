#include "gtk/shell.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "gtk/automation.h"
#include "gtk/menu.h"
#include "gtk/scheme.h"
#include "gtk/single_instance.h"

namespace kova::gtk {

Shell::Shell(const BridgeKey& key) : key_(key), deep_links_(std::make_shared<DeepLinkService>()) {}

Shell::~Shell() {
  if (about_ != nullptr)
    g_object_remove_weak_pointer(G_OBJECT(about_), reinterpret_cast<gpointer*>(&about_));
  windows_.clear();
}

Result<void> Shell::build(const AppContext& context) {
  context_ = context;
  app_ = adopt(gtk_application_new(std::string(context.config->identity.bundle_identifier).c_str(),
                                   single_instance::flags));
  g_signal_connect(app_.get(), "startup", G_CALLBACK(on_startup), this);
  // Only D-Bus `Activate` still emits it: every start comes as a command line.
  g_signal_connect(app_.get(), "activate", G_CALLBACK(on_activate), this);
  // Every start, this one and later ones handed over: its addresses are the
  // desktop's open-addresses callback; the first makes the window, a later
  // one brings it forward as far as its launch allows.
  single_instance::on_start(G_APPLICATION(app_.get()), [this](single_instance::Start start) {
    receive(std::move(start.addresses));
    activate(start.launch);
  });
  GError* raw = nullptr;
  if (!g_application_register(G_APPLICATION(app_.get()), nullptr, &raw)) {
    const GErrorPtr error(raw);
    return Failure{error->message};
  }
  // WebKit opens its display for the window with the default context; the
  // web views, and with them the web processes, come after.
  if (!g_application_get_is_remote(G_APPLICATION(app_.get()))) webkit_web_context_get_default();
  return {};
}

Result<int> Shell::run(const std::vector<std::string>& addresses) {
  // The addresses after "--", so that none is read as one of GLib's options.
  single_instance::CommandLine command_line(addresses);
  const int status =
      g_application_run(G_APPLICATION(app_.get()), command_line.argc(), command_line.argv());
  windows_.clear();  // tear the web views down before the process ends
  if (setup_failure_) return *setup_failure_;
  return status;
}

// One hand-over of the desktop; a start without addresses is no batch. The
// batch goes as the new-addresses event to every window's page first, then
// is kept, delivered to the pages that listened.
void Shell::receive(std::vector<std::string> addresses) {
  if (addresses.empty()) return;
  std::vector<std::string> batch = address_batch(addresses);
  const nlohmann::json event_payload(batch);
  std::vector<PageLife> listened;
  for (const auto& window : windows_)
    if (const auto page = window->emit_event(new_addresses_event, event_payload))
      listened.push_back(*page);
  deep_links_->keep(std::move(batch), listened);
}

// Before the loop is ready: actions, the menu and, in automation builds,
// the driver's access to the context.
void Shell::prepare_application() {
  static const GActionEntry actions[] = {
      {"about", on_action<&Shell::about>, nullptr, nullptr, nullptr, {}},
      {"quit", on_action<&Shell::quit>, nullptr, nullptr, nullptr, {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(app_.get()), actions, G_N_ELEMENTS(actions), this);
  // The default menu: the program defines none of its own.
  const auto menu_bar = build_menu_bar(g_get_application_name(), *context_->package);
  gtk_application_set_menubar(app_.get(), G_MENU_MODEL(menu_bar.get()));
  install_accelerators(app_.get());
  use_application_icon();
  if constexpr (automation::enabled())
    automation::prepare_context(webkit_web_context_get_default(), [this] { return main_view(); });
}

// Create the windows of the configuration (once). A later start handing
// over, or an activation, brings them forward only on its launch's evidence
// of a user action: the user may be typing in another window meanwhile.
void Shell::activate(const LaunchNotice& launch) {
  if (!windows_.empty()) {
    windows_.front()->bring_forward(launch);
    return;
  }
  if (auto created = catching([this] { create_windows(); }); !created) {
    setup_failure_ = Failure{"Failed to setup app: " + created.error()};
    windows_.clear();
    g_application_quit(G_APPLICATION(app_.get()));
  }
}

void Shell::create_windows() {
  WebKitWebContext* web_context = webkit_web_context_get_default();
  register_app_scheme(web_context, context_->assets);
  for (const auto& window : context_->config->application.windows) {
    if (!window.created_at_startup) continue;
    windows_.push_back(std::make_unique<AppWindow>(app_.get(), window, web_context, key_,
                                                   *context_->permissions, deep_links_,
                                                   TokenStoragePorts{secret_store_, data_folder_}));
  }
}

// An installed client finds its icon in the theme under the application id,
// at every size the desktop asks for; from a build tree only the compiled-in
// 32 x 32 image is at hand.
void Shell::use_application_icon() {
  const std::string id(context_->config->identity.bundle_identifier);
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), id.c_str()))
    gtk_window_set_default_icon_name(id.c_str());
  else
    gtk_window_set_default_icon(default_icon());
}

GdkPixbuf* Shell::default_icon() {
  if (!icon_)
    icon_ = adopt(gdk_pixbuf_new_from_data(context_->default_icon.data(), GDK_COLORSPACE_RGB, TRUE,
                                           8, product::icon_side, product::icon_side,
                                           product::icon_side * 4, nullptr, nullptr));
  return icon_.get();
}

void Shell::about() {
  if (about_ != nullptr) {
    gtk_window_present(GTK_WINDOW(about_));
    return;
  }
  about_ = show_about_panel(gtk_application_get_active_window(app_.get()), *context_->package);
  g_object_add_weak_pointer(G_OBJECT(about_), reinterpret_cast<gpointer*>(&about_));
}

void Shell::quit() { g_application_quit(G_APPLICATION(app_.get())); }

// The view of the window labelled "main", for the automation driver.
WebKitWebView* Shell::main_view() const {
  for (const auto& window : windows_)
    if (window->config().label == product::main_window_label) return window->view();
  return nullptr;
}

template <void (Shell::*Method)()>
void Shell::on_action(GSimpleAction*, GVariant*, gpointer self) {
  (static_cast<Shell*>(self)->*Method)();
}

void Shell::on_startup(GApplication*, gpointer self) {
  static_cast<Shell*>(self)->prepare_application();
}

// The signal carries no platform data: an activation brings no launch
// evidence, so an existing window only asks for attention.
void Shell::on_activate(GApplication*, gpointer self) { static_cast<Shell*>(self)->activate({}); }

}  // namespace kova::gtk
