#pragma once
// A window of the configuration with its web view (its settings and first
// load) and the handler of its page's calls, and the window actions that the
// menu bar names ("win.*").
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "core/addresses/deep_link.h"
#include "core/bridge/message.h"
#include "core/bridge/permissions.h"
#include "core/product.h"
#include "core/token_storage.h"
#include "core/window_attention.h"
#include "gtk/gobject_ptr.h"
#include "gtk/page_recovery.h"
#include "gtk/script_calls.h"

namespace kova::gtk {

class AppWindow {
 public:
  // Builds the window and its view in `web_context`, installs the handler of
  // the page's calls with the bridge key, the permission set and where the
  // stored tokens are kept (which outlives the window), and the recovery of
  // its page, loads the window address, reading the stored tokens
  // meanwhile, then shows and focuses the window. From then on its page
  // hears whether the window is wholly covered (X11 alone tells).
  AppWindow(GtkApplication* app, const product::WindowConfig& config, WebKitWebContext* web_context,
            const BridgeKey& key, const PermissionSet& permissions,
            std::shared_ptr<DeepLinkService> deep_links, TokenStoragePorts tokens);
  ~AppWindow();
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  const product::WindowConfig& config() const { return config_; }
  // Null once the window has been destroyed.
  WebKitWebView* view() const { return alive_ ? view_.get() : nullptr; }

  // Shows the window and takes the keyboard: the first start's window.
  void present();

  // For a later start that handed its addresses over: comes forward as far
  // as that start's launch lets it (forwarding_for), or only asks for
  // attention. Never takes the keyboard on the shell's own say.
  void bring_forward(const LaunchNotice& launch);

  // An event to all targets in the window's page; answers the page's life
  // when it listened for the event, nothing when the window is gone or its
  // page did not listen or may not receive it (ScriptCalls::emit).
  std::optional<PageLife> emit_event(std::string_view event, const nlohmann::json& payload);

 private:
  void apply_window_settings();
  void add_actions();
  void show();

  // The "win.*" actions.
  void close();
  void minimize();
  void toggle_zoom();
  void toggle_fullscreen();
  void edit(const char* action_name);

  template <void (AppWindow::*Method)()>
  static void on_action(GSimpleAction*, GVariant*, gpointer self);
  static void on_editing_action(GSimpleAction* action, GVariant*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_visibility(GtkWidget*, GdkEventVisibility* event, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);

  const product::WindowConfig& config_;
  GObjectPtr<GtkWindow> window_;
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<WebKitSettings> settings_;
  GObjectPtr<WebKitWebView> view_;
  std::unique_ptr<ScriptCalls> calls_;        // after the view and its manager, which outlive it
  std::unique_ptr<RecoveringPage> recovery_;  // likewise
  gulong navigation_ = 0;                     // the view's policy handler, which asks recovery_
  bool fullscreen_ = false;
  bool alive_ = true;
};

}  // namespace kova::gtk
