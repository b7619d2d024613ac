#include "gtk/window.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "gtk/automation.h"
#include "gtk/view_policy.h"

namespace kova::gtk {
namespace {

// Measured on this machine (bench/startup.sh): the web process holds
// about a third less memory with "never", and the page is shown as soon.
constexpr auto acceleration_policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;

// The Edit menu's actions and the editing commands they send to the focused
// element of the page.
struct EditingAction {
  std::string_view action;
  const char* command;
};
constexpr std::array<EditingAction, 6> editing_actions = {{
    {"undo", WEBKIT_EDITING_COMMAND_UNDO},
    {"redo", WEBKIT_EDITING_COMMAND_REDO},
    {"cut", WEBKIT_EDITING_COMMAND_CUT},
    {"copy", WEBKIT_EDITING_COMMAND_COPY},
    {"paste", WEBKIT_EDITING_COMMAND_PASTE},
    {"select-all", WEBKIT_EDITING_COMMAND_SELECT_ALL},
}};

GObjectPtr<WebKitSettings> view_settings(const product::WindowConfig& config) {
  auto settings = adopt(webkit_settings_new());
  webkit_settings_set_enable_javascript(settings.get(), config.scripts_enabled);
  // No inspector: the developer extras (and with them "Inspect Element") stay off.
  webkit_settings_set_enable_developer_extras(settings.get(), config.developer_tools);
  if (config.user_agent)
    webkit_settings_set_user_agent(settings.get(), std::string(*config.user_agent).c_str());
  webkit_settings_set_hardware_acceleration_policy(settings.get(), acceleration_policy);
  // No zoom shortcuts: WebKitGTK binds none (no Ctrl with plus, minus or zero,
  // no Ctrl with the scroll wheel), and the build holds the record to none.
  return settings;
}

// X11's visibility notifications, as the core reads them.
Coverage coverage_of(GdkVisibilityState state) {
  switch (state) {
    case GDK_VISIBILITY_UNOBSCURED:
      return Coverage::none;
    case GDK_VISIBILITY_PARTIAL:
      return Coverage::partial;
    case GDK_VISIBILITY_FULLY_OBSCURED:
      return Coverage::full;
  }
  return Coverage::none;
}

DisplayKind display_kind(GdkDisplay* display) {
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) return DisplayKind::x11;
#endif
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) return DisplayKind::wayland;
#endif
  return DisplayKind::other;
}

// Without a proxy of its own, the view uses the system's proxy settings.
void apply_proxy(WebKitWebContext* web_context, const product::WindowConfig& config) {
  if (!config.proxy) return;
  WebKitNetworkProxySettings* proxy =
      webkit_network_proxy_settings_new(std::string(*config.proxy).c_str(), nullptr);
  webkit_website_data_manager_set_network_proxy_settings(
      webkit_web_context_get_website_data_manager(web_context), WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
      proxy);
  webkit_network_proxy_settings_free(proxy);
}

}  // namespace

AppWindow::AppWindow(GtkApplication* app, const product::WindowConfig& config,
                     WebKitWebContext* web_context, const BridgeKey& key,
                     const PermissionSet& permissions, std::shared_ptr<DeepLinkService> deep_links,
                     TokenStoragePorts tokens)
    : config_(config),
      window_(retain(GTK_WINDOW(gtk_application_window_new(app)))),
      content_(adopt(webkit_user_content_manager_new())),
      settings_(view_settings(config)) {
  // Website data: the context's default, persistent data manager (the build
  // holds the record to no store identifier and no data folder).
  apply_proxy(web_context, config);
  view_ = retain(WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content_.get(),
      "settings", settings_.get(), "is-ephemeral", gboolean(config.private_browsing),
      "is-controlled-by-automation", gboolean(automation::enabled()), nullptr)));
  gtk_container_add(GTK_CONTAINER(window_.get()), GTK_WIDGET(view_.get()));
  g_signal_connect(window_.get(), "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_.get(), "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_.get(), "focus-in-event", G_CALLBACK(on_focus_in), this);
  // Only an X server says how much of a window others cover; the mask must
  // be set before the window is realized (apply_window_settings).
  gtk_widget_add_events(GTK_WIDGET(window_.get()), GDK_VISIBILITY_NOTIFY_MASK);
  g_signal_connect(window_.get(), "visibility-notify-event", G_CALLBACK(on_visibility), this);

  apply_window_settings();
  add_actions();
  recovery_ = std::make_unique<RecoveringPage>(view_.get(), product::window_address(config_));
  navigation_ = keep_to_application(view_.get(), config_, [this](std::string_view uri) {
    return recovery_->take_navigation(uri);
  });
  calls_ = std::make_unique<ScriptCalls>(content_.get(), view_.get(), key, permissions,
                                         config_.label, std::move(deep_links), tokens);
  recovery_->load_interface();
  calls_->first_load_began();
  show();
}

AppWindow::~AppWindow() {
  // The view may outlive this object (a reference held elsewhere); once
  // destroyed with the window, it has dropped its handlers itself.
  if (g_signal_handler_is_connected(view_.get(), navigation_))
    g_signal_handler_disconnect(view_.get(), navigation_);
  recovery_.reset();  // no reload into a view being torn down
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  if (alive_) gtk_widget_destroy(GTK_WIDGET(window_.get()));
}

void AppWindow::apply_window_settings() {
  GtkWindow* window = window_.get();
  gtk_window_set_title(window, std::string(config_.title).c_str());
  // The configured sizes are the web view's (inner sizes); the window grows
  // by its menu bar. The view's size request is the minimum, and the window's
  // own minimum, once realized (which builds the menu bar) with its contents
  // shown, tells how much the window adds around the view.
  gtk_widget_set_size_request(GTK_WIDGET(view_.get()), config_.min_inner_size.width,
                              config_.min_inner_size.height);
  gtk_widget_realize(GTK_WIDGET(window));
  gtk_container_forall(
      GTK_CONTAINER(window), [](GtkWidget* child, gpointer) { gtk_widget_show_all(child); },
      nullptr);
  GtkRequisition minimum{};
  gtk_widget_get_preferred_size(GTK_WIDGET(window), &minimum, nullptr);
  const int extra_width = std::max(0, minimum.width - config_.min_inner_size.width);
  const int extra_height = std::max(0, minimum.height - config_.min_inner_size.height);
  gtk_window_set_default_size(window, config_.inner_size.width + extra_width,
                              config_.inner_size.height + extra_height);
  if (config_.max_inner_size) {
    GdkGeometry geometry{};
    geometry.max_width = config_.max_inner_size->width + extra_width;
    geometry.max_height = config_.max_inner_size->height + extra_height;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MAX_SIZE);
  }
  // X11 only: a Wayland client has no say in where its window goes; the
  // compositor places it. (Keep-above, keep-below and sticking, below, are
  // likewise the compositor's there; all three are off.)
  if (config_.centred) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window, config_.resizable);
  gtk_window_set_deletable(window, config_.closable);
  gtk_window_set_decorated(window, config_.decorations);
  gtk_window_set_keep_above(window, config_.always_on_top);
  gtk_window_set_keep_below(window, config_.always_on_bottom);
  if (config_.visible_on_all_workspaces) gtk_window_stick(window);
  gtk_window_set_accept_focus(window, config_.focusable);
  gtk_window_set_focus_on_map(window, config_.focused);
  if (config_.maximized) gtk_window_maximize(window);
  if (config_.fullscreen) gtk_window_fullscreen(window);
  // Maximising, minimising, the shadow, opacity and the appearance have no
  // switch here: the build holds the record to what GTK has.
}

template <void (AppWindow::*Method)()>
void AppWindow::on_action(GSimpleAction*, GVariant*, gpointer self) {
  (static_cast<AppWindow*>(self)->*Method)();
}

void AppWindow::add_actions() {
  static const GActionEntry window_actions[] = {
      {"close", on_action<&AppWindow::close>, nullptr, nullptr, nullptr, {}},
      {"minimize", on_action<&AppWindow::minimize>, nullptr, nullptr, nullptr, {}},
      {"zoom", on_action<&AppWindow::toggle_zoom>, nullptr, nullptr, nullptr, {}},
      {"fullscreen", on_action<&AppWindow::toggle_fullscreen>, nullptr, nullptr, nullptr, {}},
  };
  auto* map = G_ACTION_MAP(window_.get());
  g_action_map_add_action_entries(map, window_actions, G_N_ELEMENTS(window_actions), this);
  for (const auto& editing : editing_actions) {
    const std::string name(editing.action);
    const GActionEntry entry = {name.c_str(), on_editing_action, nullptr, nullptr, nullptr, {}};
    g_action_map_add_action_entries(map, &entry, 1, this);
  }
}

void AppWindow::show() {
  if (!config_.visible) return;
  gtk_widget_show_all(GTK_WIDGET(window_.get()));
  if (config_.focused) present();
}

void AppWindow::present() {
  gtk_window_present(window_.get());
  gtk_widget_grab_focus(GTK_WIDGET(view_.get()));
}

// No gtk_window_present without the launch's evidence: on X11 it would
// focus as of the display's latest user time (the last hand-over's, the
// user's last key in this window, or 0, which no check weighs); on Wayland
// GDK would make a token of the shell's own. GtkApplication has already
// applied a startup id the start brought to the display (on X11 its time,
// on Wayland the token of the next focus request).
void AppWindow::bring_forward(const LaunchNotice& launch) {
  GtkWindow* window = window_.get();
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  const Forwarding forwarding = forwarding_for(launch, display_kind(display));
  switch (forwarding.way) {
    case Forwarding::Way::present_at_time:
      gtk_window_set_startup_id(window, forwarding.token.c_str());
      gtk_window_present_with_time(window, forwarding.time);
      break;
    case Forwarding::Way::activate_with_token:
#ifdef GDK_WINDOWING_WAYLAND
      gdk_wayland_display_set_startup_notification_id(display, forwarding.token.c_str());
#endif
      // GDK's focus request on Wayland carries that token, and no time.
      gtk_window_present(window);
      break;
    case Forwarding::Way::ask_attention:
#ifdef GDK_WINDOWING_WAYLAND
      // Nor later: what GtkApplication kept of an unusable id would go with
      // the next focus request, of another moment.
      if (GDK_IS_WAYLAND_DISPLAY(display))
        gdk_wayland_display_set_startup_notification_id(display, nullptr);
#endif
      // A window manager that tracks the launch may still weigh it itself.
      if (!forwarding.token.empty()) gtk_window_set_startup_id(window, forwarding.token.c_str());
      // X11's urgency hint; GTK 3 has no such request on Wayland.
      gtk_window_set_urgency_hint(window, TRUE);
      break;
  }
  // Within the window only: the page has the keys once the window does.
  gtk_widget_grab_focus(GTK_WIDGET(view_.get()));
}

std::optional<PageLife> AppWindow::emit_event(std::string_view event,
                                              const nlohmann::json& payload) {
  if (!alive_) return std::nullopt;
  return calls_->emit(event, payload);
}

void AppWindow::close() { gtk_window_close(window_.get()); }

void AppWindow::minimize() { gtk_window_iconify(window_.get()); }

void AppWindow::toggle_zoom() {
  if (gtk_window_is_maximized(window_.get()))
    gtk_window_unmaximize(window_.get());
  else
    gtk_window_maximize(window_.get());
}

void AppWindow::toggle_fullscreen() {
  if (fullscreen_)
    gtk_window_unfullscreen(window_.get());
  else
    gtk_window_fullscreen(window_.get());
}

void AppWindow::edit(const char* action_name) {
  const auto found =
      std::ranges::find(editing_actions, std::string_view(action_name), &EditingAction::action);
  if (found != editing_actions.end() && alive_)
    webkit_web_view_execute_editing_command(view_.get(), found->command);
}

void AppWindow::on_editing_action(GSimpleAction* action, GVariant*, gpointer self) {
  static_cast<AppWindow*>(self)->edit(g_action_get_name(G_ACTION(action)));
}

gboolean AppWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  static_cast<AppWindow*>(self)->fullscreen_ =
      (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

gboolean AppWindow::on_visibility(GtkWidget*, GdkEventVisibility* event, gpointer self) {
  auto* window = static_cast<AppWindow*>(self);
  if (window->calls_) window->calls_->window_covered(coverage_of(event->state));
  return FALSE;
}

// The attention asked for is had.
gboolean AppWindow::on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self) {
  gtk_window_set_urgency_hint(static_cast<AppWindow*>(self)->window_.get(), FALSE);
  return FALSE;
}

void AppWindow::on_destroy(GtkWidget*, gpointer self) {
  static_cast<AppWindow*>(self)->alive_ = false;
}

}  // namespace kova::gtk
