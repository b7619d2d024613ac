#include "core/token_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace kova {
namespace {

// Creates `folder` and any missing parent, each 0700.
bool make_folder(const std::string& folder) {
  for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string part = folder.substr(0, end);
    if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (end == std::string::npos) break;
  }
  struct stat info {};
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates, writes, flushes and removes a file of its own in `folder`: what
// the web view's storage does there, short of a database.
bool write_probe_file(const std::string& folder) {
  std::string name = folder + "/.kova-probe-XXXXXX";
  std::vector<char> path(name.begin(), name.end());
  path.push_back('\0');
  const int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return false;
  constexpr char content[] = "kova data folder probe\n";
  bool written = true;
  for (std::size_t done = 0; written && done < sizeof content - 1;) {
    const ssize_t wrote = write(fd, content + done, sizeof content - 1 - done);
    if (wrote > 0)
      done += static_cast<std::size_t>(wrote);
    else if (wrote < 0 && errno != EINTR)
      written = false;
  }
  written = written && fsync(fd) == 0;
  written = close(fd) == 0 && written;
  return unlink(path.data()) == 0 && written;
}

bool has_free_space(const std::string& folder, std::uint64_t min_free_bytes) {
  struct statvfs fs {};
  if (statvfs(folder.c_str(), &fs) != 0) return false;
  return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize >= min_free_bytes;
}

}  // namespace

const StoredTokenKey* find_stored_token_key(std::string_view name) {
  for (const StoredTokenKey& key : stored_token_keys)
    if (key.name == name) return &key;
  return nullptr;
}

bool probe_data_folder(const std::string& folder, std::uint64_t min_free_bytes) {
  if (folder.empty() || folder.front() != '/') return false;
  return make_folder(folder) && write_probe_file(folder) && has_free_space(folder, min_free_bytes);
}

}  // namespace kova
