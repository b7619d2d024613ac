#include "gtk/automation.h"

#ifdef KOVA_AUTOMATION
#include <gtk/gtk.h>

#include <utility>
#endif

namespace kova::gtk::automation {

#ifdef KOVA_AUTOMATION
namespace {

using MainView = std::function<WebKitWebView*()>;

// The driver asked to close the browsing context (end of its session):
// close the window as its close button would, which ends the application.
void on_view_close(WebKitWebView* view, gpointer) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (GTK_IS_WINDOW(toplevel)) {
    gtk_window_close(GTK_WINDOW(toplevel));
  }
}

// The driver may connect before the application has activated and built its
// window; let the loop run until the view exists, but never wait forever.
WebKitWebView* wait_for_main_view(const MainView& main_view) {
  constexpr gint64 limit_us = 10 * G_USEC_PER_SEC;
  const gint64 deadline = g_get_monotonic_time() + limit_us;
  WebKitWebView* view = main_view();
  while (view == nullptr && g_get_monotonic_time() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
    view = main_view();
  }
  return view;
}

// The one browsing context a session may have is the main window's view.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer main_view) {
  WebKitWebView* view = wait_for_main_view(*static_cast<const MainView*>(main_view));
  if (view == nullptr) {
    g_printerr("automation: no main view to hand to the driver\n");
    return nullptr;
  }
  if (g_signal_handler_find(view, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                            reinterpret_cast<gpointer>(on_view_close), nullptr) == 0) {
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), nullptr);
  }
  return view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                           gpointer main_view) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), main_view);
}

}  // namespace

void prepare_context(WebKitWebContext* context, std::function<WebKitWebView*()> main_view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  // The finder lives as long as the context's handler: every session the
  // context starts asks it.
  g_signal_connect_data(
      context, "automation-started", G_CALLBACK(on_automation_started),
      new MainView(std::move(main_view)),
      [](gpointer data, GClosure*) { delete static_cast<MainView*>(data); }, GConnectFlags(0));
}
#else
// Builds without automation never let a driver in.
void prepare_context(WebKitWebContext*, std::function<WebKitWebView*()>) {}
#endif

}  // namespace kova::gtk::automation
