#include "gtk/navigation.h"

#include <gtk/gtk.h>

#include "core/addresses/navigation.h"

namespace kova::gtk {
namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's default
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const auto kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                        ? NavigationKind::new_window
                        : NavigationKind::in_view;
  if (allow_navigation(kind, uri != nullptr ? uri : "", product::application_origin))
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

void keep_to_application(WebKitWebView* view, const product::WindowConfig& window) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  // The configuration outlives every view.
  const auto* config = &window;
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion),
                   const_cast<product::WindowConfig*>(config));
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop),
                   const_cast<product::WindowConfig*>(config));
}

}  // namespace kova::gtk
