#include "gtk/menu.h"

#include <array>
#include <string>

namespace kova::gtk {
namespace {

// The application menu has no title of its own here: it is titled by the
// package name.
constexpr std::string_view application_menu = "";

// The menus of the bar, in order. "Help" stays although it has no items.
constexpr std::array<std::string_view, 6> menus = {application_menu, "File",   "Edit",
                                                   "View",           "Window", "Help"};

struct MenuRow {
  std::string_view menu;
  std::string_view label;  // empty: a separator; "_" marks the mnemonic
  bool followed_by_name;   // "About " + the application's name
  const char* action;
  const char* accelerator;  // nullptr: none
};

// The default application menu, without the macOS-only Services, Hide and
// Hide Others.
constexpr std::array<MenuRow, 16> rows = {{
    {application_menu, "About ", true, "app.about", nullptr},
    {application_menu, "", false, nullptr, nullptr},
    {application_menu, "Quit ", true, "app.quit", "<Primary>q"},
    {"File", "C_lose Window", false, "win.close", "<Primary>w"},
    {"Edit", "Undo", false, "win.undo", "<Primary>z"},
    {"Edit", "Redo", false, "win.redo", "<Primary><Shift>z"},
    {"Edit", "", false, nullptr, nullptr},
    {"Edit", "Cu_t", false, "win.cut", "<Primary>x"},
    {"Edit", "_Copy", false, "win.copy", "<Primary>c"},
    {"Edit", "_Paste", false, "win.paste", "<Primary>v"},
    {"Edit", "Select _All", false, "win.select-all", "<Primary>a"},
    {"View", "Toggle Full Screen", false, "win.fullscreen", "F11"},
    {"Window", "_Minimize", false, "win.minimize", "<Primary>m"},
    {"Window", "Zoom", false, "win.zoom", nullptr},
    {"Window", "", false, nullptr, nullptr},
    {"Window", "C_lose Window", false, "win.close", "<Primary>w"},
}};

// GMenu has no separator item: a separator starts a new section.
GObjectPtr<GMenu> build_menu(std::string_view title, std::string_view app_name) {
  auto menu = adopt(g_menu_new());
  auto section = adopt(g_menu_new());
  for (const auto& row : rows) {
    if (row.menu != title) continue;
    if (row.label.empty()) {
      g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
      section = adopt(g_menu_new());
      continue;
    }
    std::string label(row.label);
    if (row.followed_by_name) label += app_name;
    g_menu_append(section.get(), label.c_str(), row.action);
  }
  if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0)
    g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
  return menu;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

}  // namespace

GObjectPtr<GMenu> build_menu_bar(std::string_view app_name,
                                 const product::PackageIdentity& package) {
  const std::string name(trimmed(app_name));
  auto bar = adopt(g_menu_new());
  for (const auto title : menus) {
    const std::string shown(title == application_menu ? package.name : title);
    const auto menu = build_menu(title, name);
    g_menu_append_submenu(bar.get(), shown.c_str(), G_MENU_MODEL(menu.get()));
  }
  return bar;
}

void install_accelerators(GtkApplication* app) {
  for (const auto& row : rows) {
    if (row.accelerator == nullptr) continue;
    const char* const accelerators[] = {row.accelerator, nullptr};
    gtk_application_set_accels_for_action(app, row.action, accelerators);
  }
}

GtkWidget* show_about_panel(GtkWindow* parent, const product::PackageIdentity& package) {
  GtkWidget* dialog = gtk_about_dialog_new();
  auto* about = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(about, std::string(package.name).c_str());
  gtk_about_dialog_set_version(about, product::version_text(package.version).c_str());
  // No line at all when no copyright is configured (GTK shows none by default).
  if (const auto copyright = product::app.bundle.copyright; !copyright.empty())
    gtk_about_dialog_set_copyright(about, std::string(copyright).c_str());
  gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_window_present(GTK_WINDOW(dialog));
  return dialog;
}

}  // namespace kova::gtk
