#pragma once
// The menu bar (the default application menu as a GMenu with GActions and
// accelerators; Command becomes Ctrl, Full Screen is F11, items that only
// macOS has are left out) and the About panel.
#include <gtk/gtk.h>

#include <string_view>

#include "core/product.h"
#include "gtk/gobject_ptr.h"

namespace kova::gtk {

// The menu bar. Its items name the actions "app.about", "app.quit" (the
// application's) and "win.close", "win.undo", "win.redo", "win.cut",
// "win.copy", "win.paste", "win.select-all", "win.fullscreen",
// "win.minimize", "win.zoom" (the main window's). `app_name` is the
// application's name as the system reports it ("About Kova", "Quit Kova").
GObjectPtr<GMenu> build_menu_bar(std::string_view app_name,
                                 const product::PackageIdentity& package);

// Binds the menu's shortcuts to its actions.
void install_accelerators(GtkApplication* app);

// The standard About panel: the package's name and version, and the
// configured copyright line (none in this build); nothing else.
// Returns the dialog, which destroys itself when dismissed.
GtkWidget* show_about_panel(GtkWindow* parent, const product::PackageIdentity& package);

}  // namespace kova::gtk
