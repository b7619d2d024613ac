#pragma once
// The one owner of the running shell: the bridge key, the deep-link service,
// the application with its menu, and the windows. It is made in the order of
// the start-up (the key and the services first; the application once the
// context exists), hands each window the key and the service once, and
// delivers every batch of addresses to the windows' bridges, then keeps it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/addresses/deep_link.h"
#include "core/app_context.h"
#include "core/bridge/message.h"
#include "core/result.h"
#include "core/window_attention.h"
#include "gtk/gobject_ptr.h"
#include "gtk/token_storage.h"
#include "gtk/window.h"

namespace kova::gtk {

class Shell {
 public:
  // The bridge key, then the services: the open-address service needs no
  // set-up of its own; the deep-link service is ready for batches before the
  // loop starts.
  explicit Shell(const BridgeKey& key);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // The application from the context, with a display open: registered on
  // the session bus and, in the primary instance, WebKit's context made.
  // Fails with the system's text.
  Result<void> build(const AppContext& context);

  // Runs the loop with the start's addresses: a second start hands them to
  // the running instance and ends with 0; the primary one receives them
  // before the window exists. Answers the exit status, or why the windows
  // could not be made.
  Result<int> run(const std::vector<std::string>& addresses);

 private:
  void prepare_application();
  void activate(const LaunchNotice& launch);
  void create_windows();
  void receive(std::vector<std::string> addresses);
  void use_application_icon();
  GdkPixbuf* default_icon();
  void about();
  void quit();
  WebKitWebView* main_view() const;

  template <void (Shell::*Method)()>
  static void on_action(GSimpleAction*, GVariant*, gpointer self);
  static void on_startup(GApplication*, gpointer self);
  static void on_activate(GApplication*, gpointer self);

  BridgeKey key_;
  // Shared with every launch-address query on a worker thread, which holds
  // its share until it has answered: the service outlives every query,
  // whatever ends first. Only this object hands it batches.
  std::shared_ptr<DeepLinkService> deep_links_;
  // Where every window's stored tokens are kept; before the windows, which
  // use them, so that they outlive them.
  SecretServiceStore secret_store_;
  WebDataFolder data_folder_;
  std::optional<AppContext> context_;
  GObjectPtr<GtkApplication> app_;
  GObjectPtr<GdkPixbuf> icon_;
  std::vector<std::unique_ptr<AppWindow>> windows_;
  GtkWidget* about_ = nullptr;            // weak
  std::optional<Failure> setup_failure_;  // the windows could not be made
};

}  // namespace kova::gtk
