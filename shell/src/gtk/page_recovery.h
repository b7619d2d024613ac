#pragma once
// A window's page brought back when the engine's process of it ends: WebKit's
// termination signal and the stopped page's reload, answered by the core's
// rule (core/page_recovery.h). The interface is loaded again as at start,
// or the shell's stopped page (page/stopped-page.html) is shown.
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "core/page_recovery.h"

namespace kova::gtk {

class RecoveringPage {
 public:
  // `interface_address`: what the view loads at start. Connects the view's
  // termination signal; the view outlives this.
  RecoveringPage(WebKitWebView* view, std::string interface_address);
  ~RecoveringPage();
  RecoveringPage(const RecoveringPage&) = delete;
  RecoveringPage& operator=(const RecoveringPage&) = delete;

  // Loads the application page, as at start.
  void load_interface();

  // A navigation in the view (gtk/view_policy.h's ShellTakes): true when it
  // is the stopped page's reload, which loads the interface once the
  // navigation has been refused.
  bool take_navigation(std::string_view uri);

 private:
  static void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer self);
  static gboolean on_reload(gpointer self);

  WebKitWebView* view_;
  std::string interface_address_;
  PageRecovery rule_;
  guint pending_reload_ = 0;  // the idle source of a taken reload
};

}  // namespace kova::gtk
