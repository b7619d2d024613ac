#include "gtk/single_instance.h"

#include <memory>
#include <utility>

#include "gtk/automation.h"
#include "gtk/gobject_ptr.h"

namespace kova::gtk::single_instance {
namespace {

struct Receiver {
  std::function<void(std::vector<std::string>)> receive;
};

void on_open(GApplication*, GFile** files, gint count, const gchar*, gpointer data) {
  std::vector<std::string> batch;
  batch.reserve(static_cast<std::size_t>(count));
  for (gint i = 0; i < count; ++i) {
    // The text as handed over: GFile keeps a URI of an unknown scheme as it
    // was, and the service parses it itself.
    g_autofree char* uri = g_file_get_uri(files[i]);
    batch.emplace_back(uri != nullptr ? uri : "");
  }
  static_cast<Receiver*>(data)->receive(std::move(batch));
}

// GFiles for the addresses, owned for as long as the list lives.
struct FileList {
  std::vector<GObjectPtr<GFile>> owned;
  std::vector<GFile*> files;

  explicit FileList(const std::vector<std::string>& addresses) {
    for (const std::string& address : addresses) {
      owned.push_back(adopt(g_file_new_for_uri(address.c_str())));
      files.push_back(owned.back().get());
    }
  }
  void open(GApplication* app) {
    g_application_open(app, files.data(), static_cast<gint>(files.size()), "");
  }
};

struct PendingOpen {
  GApplication* app;  // held until the open has run
  FileList files;
};

gboolean open_when_running(gpointer data) {
  std::unique_ptr<PendingOpen> pending(static_cast<PendingOpen*>(data));
  pending->files.open(pending->app);
  g_application_release(pending->app);
  return G_SOURCE_REMOVE;
}

}  // namespace

std::vector<std::string> addresses_in(const std::vector<std::string>& arguments) {
  auto first = arguments.begin();
  if (automation::enabled() && first != arguments.end() && *first == "--automation") ++first;
  return {first, arguments.end()};
}

void on_addresses(GApplication* app, std::function<void(std::vector<std::string>)> receive) {
  g_signal_connect_data(
      app, "open", G_CALLBACK(on_open), new Receiver{std::move(receive)},
      [](gpointer data, GClosure*) { delete static_cast<Receiver*>(data); }, GConnectFlags(0));
}

bool hand_over(GApplication* app, const std::vector<std::string>& addresses) {
  if (addresses.empty()) return false;
  if (!g_application_get_is_remote(app)) {
    // As the desktop does it: the addresses arrive once the loop has started.
    g_application_hold(app);
    g_idle_add(open_when_running, new PendingOpen{app, FileList(addresses)});
    return false;
  }
  FileList(addresses).open(app);  // sent to the primary instance over D-Bus
  if (GDBusConnection* bus = g_application_get_dbus_connection(app))
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  return true;
}

}  // namespace kova::gtk::single_instance
