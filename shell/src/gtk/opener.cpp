#include "gtk/opener.h"

#include <fcntl.h>
#include <glib.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

extern char** environ;

namespace kova::gtk {
namespace {

std::atomic<mode_t> started_umask{022};

// posix_spawn shares the shell's memory until the exec instead of copying
// its page tables as fork does, which stalled every other thread of this
// large process for each opening. The child gets the standard streams on
// /dev/null, no other descriptor and default signals; it stays in the
// shell's process group, as it did when GLib started it.
// Answers 0 or the errno of the failure, the exec's included.
int spawn(char* const argv[], pid_t* pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const int error = posix_spawn(pid, argv[0], &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error;
}

}  // namespace

void set_started_umask(mode_t mask) { started_umask.store(mask, std::memory_order_relaxed); }

Result<void> start_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return Failure{"no program to start"};
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // argv[0] is a path, never looked up in PATH, so whoever sets PATH at
  // launch does not choose who receives the addresses. The umask belongs to
  // the whole process: a thread with file-system attributes of its own
  // hands the started mask to the child without loosening the shell's.
  int error = 0;
  pid_t pid = 0;
  std::thread starter([&] {
    // Where a sandbox refuses the unshare, the opener keeps the private mask
    // rather than the address going unopened.
    if (unshare(CLONE_FS) == 0) umask(started_umask.load(std::memory_order_relaxed));
    error = spawn(args.data(), &pid);
  });
  starter.join();
  if (error != 0)
    return Failure{std::string("Failed to execute child process \"") + argv[0] + "\" (" +
                   g_strerror(error) + ")"};
  // The opener is our child until it ends; the main loop reaps it then.
  g_child_watch_add(
      pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
  return {};
}

}  // namespace kova::gtk
