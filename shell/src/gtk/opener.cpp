#include "gtk/opener.h"

#include <glib.h>
#include <sys/stat.h>

#include <atomic>

#include "gtk/gobject_ptr.h"

namespace kova::gtk {
namespace {

std::atomic<mode_t> started_umask{022};

// Runs in the child between fork and exec: only async-signal-safe calls.
void restore_umask(gpointer) { umask(started_umask.load(std::memory_order_relaxed)); }

}  // namespace

void set_started_umask(mode_t mask) { started_umask.store(mask, std::memory_order_relaxed); }

std::optional<std::string> start_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::string("no program to start");
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // No G_SPAWN_SEARCH_PATH: argv[0] is a path, never looked up in PATH, so
  // whoever sets PATH at launch does not choose who receives the addresses.
  // No G_SPAWN_DO_NOT_REAP_CHILD: GLib then double-forks and the opener is
  // nobody's child to wait for.
  const auto flags = static_cast<GSpawnFlags>(
      G_SPAWN_STDIN_FROM_DEV_NULL | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, args.data(), nullptr, flags, restore_umask, nullptr, nullptr,
                     &error)) {
    const GErrorPtr owned(error);
    return std::string(owned->message);
  }
  return std::nullopt;
}

}  // namespace kova::gtk
