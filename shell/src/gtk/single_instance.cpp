#include "gtk/single_instance.h"

#include <utility>

#include "gtk/automation.h"

namespace kova::gtk::single_instance {
namespace {

struct Receiver {
  std::function<void(std::vector<std::string>)> receive;
};

void on_open(GApplication*, GFile** files, gint count, const gchar*, gpointer data) {
  std::vector<std::string> batch;
  batch.reserve(static_cast<std::size_t>(count));
  for (gint i = 0; i < count; ++i) {
    // The text as handed over: a command-line argument with a scheme becomes
    // a GFile for that URI, kept as it was; the service parses it itself.
    g_autofree char* uri = g_file_get_uri(files[i]);
    batch.emplace_back(uri != nullptr ? uri : "");
  }
  static_cast<Receiver*>(data)->receive(std::move(batch));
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

CommandLine::CommandLine(const std::vector<std::string>& addresses) {
  texts_.emplace_back(g_get_prgname() != nullptr ? g_get_prgname() : "kova");
  if (!addresses.empty()) {
    texts_.emplace_back("--");
    texts_.insert(texts_.end(), addresses.begin(), addresses.end());
  }
  for (std::string& text : texts_) argv_.push_back(text.data());
  argv_.push_back(nullptr);
}

}  // namespace kova::gtk::single_instance
