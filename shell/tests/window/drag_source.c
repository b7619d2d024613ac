// A file manager's drag in miniature: a small window at the top left of the
// screen whose whole area is a drag source offering one file address as
// text/uri-list (and as text). Tests press the mouse on it and release it
// over the client.
//
//   kova-drag-source URI
#include <gtk/gtk.h>

static const char* uri;

static void on_drag_data_get(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data,
                             guint info, guint time, gpointer user_data) {
  (void)widget, (void)context, (void)time, (void)user_data;
  if (info == 0) {
    const char* uris[] = {uri, NULL};
    gtk_selection_data_set_uris(data, (char**)uris);
  } else {
    gtk_selection_data_set_text(data, uri, -1);
  }
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    g_printerr("usage: kova-drag-source URI\n");
    return 2;
  }
  uri = argv[1];
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  gtk_container_add(GTK_CONTAINER(window), gtk_label_new("file"));
  const GtkTargetEntry targets[] = {{(char*)"text/uri-list", 0, 0}, {(char*)"text/plain", 0, 1}};
  gtk_drag_source_set(window, GDK_BUTTON1_MASK, targets, G_N_ELEMENTS(targets),
                      GDK_ACTION_COPY | GDK_ACTION_LINK | GDK_ACTION_MOVE);
  g_signal_connect(window, "drag-data-get", G_CALLBACK(on_drag_data_get), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
