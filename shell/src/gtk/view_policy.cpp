#include "gtk/view_policy.h"

#include <gtk/gtk.h>

#include <utility>

#include "core/addresses/navigation.h"

namespace kova::gtk {
namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer taken) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's default
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw_uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view uri = raw_uri != nullptr ? raw_uri : "";
  const auto kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                        ? NavigationKind::new_window
                        : NavigationKind::in_view;
  if (kind == NavigationKind::in_view && (*static_cast<const ShellTakes*>(taken))(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (allow_navigation(kind, uri, product::application_origin))
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  return TRUE;
}

bool carries_addresses(GdkDragContext* context) {
  static const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr;
       target = target->next)
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list) return true;
  return false;
}

// Runs before the view's own handlers: a drag that the shell takes is
// refused here, so the page never sees it and the drop does nothing.
bool shell_takes(GdkDragContext* context, gpointer window) {
  const auto* config = static_cast<const product::WindowConfig*>(window);
  return shell_takes_drop(config->file_drop_handling, carries_addresses(context));
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                        gpointer window) {
  if (!shell_takes(context, window)) return FALSE;
  gdk_drag_status(context, GdkDragAction(0), time);
  return TRUE;
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                      gpointer window) {
  if (!shell_takes(context, window)) return FALSE;
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

}  // namespace

gulong keep_to_application(WebKitWebView* view, const product::WindowConfig& window,
                           ShellTakes taken) {
  const gulong policy = g_signal_connect_data(
      view, "decide-policy", G_CALLBACK(on_decide_policy), new ShellTakes(std::move(taken)),
      [](gpointer data, GClosure*) { delete static_cast<ShellTakes*>(data); }, GConnectFlags(0));
  // The configuration outlives every view.
  const auto* config = &window;
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion),
                   const_cast<product::WindowConfig*>(config));
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop),
                   const_cast<product::WindowConfig*>(config));
  return policy;
}

}  // namespace kova::gtk
