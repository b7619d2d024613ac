#pragma once
// Where the interface's sign-in tokens are kept: the desktop's secret store
// (a port each platform fills: the freedesktop Secret Service here, a
// keychain elsewhere) and, when there is none, the web view's own data
// folder, which the interface then writes through its local storage. The
// stored-token operations (core/bridge/stored_tokens.h) answer from these.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kova {

// A token the interface stores: its key, which also names the item in the
// secret store, and the item's label, which the desktop's keyring manager
// shows.
struct StoredTokenKey {
  std::string_view name;
  std::string_view label;
};

inline constexpr StoredTokenKey stored_token_keys[] = {
    {"kova.google-access-token", "Kova Google 访问令牌"},
    {"tq.session-token", "Kova 登录令牌"},
};

// The key of that name, or null.
const StoredTokenKey* find_stored_token_key(std::string_view name);

// The largest token value, in bytes of UTF-8.
inline constexpr std::size_t max_stored_token_bytes = 16 * 1024;

// How long one call of the secret store may take, an unlock prompt that
// nobody answers included; then the platform cancels it and it fails.
inline constexpr std::chrono::seconds secret_store_time_limit{60};

// The desktop's secret store. Every call is started on the main thread and
// its completion is called exactly once, on the main thread; a failure's
// text says why for a reader ("the keyring is locked …", "no answer within
// 60 s"), never with a value in it.
class SecretStore {
 public:
  template <typename T>
  using Done = std::function<void(Result<T>)>;

  virtual ~SecretStore() = default;

  // Whether a store is there to be asked now (running, or started on
  // demand). Asked before every operation: a store that goes away sends the
  // interface back to its own storage.
  virtual void check_present(std::function<void(bool)> done) = 0;
  // The item's value, or nothing when there is no item.
  virtual void read(const StoredTokenKey& key, Done<std::optional<std::string>> done) = 0;
  // Done once the store has confirmed the item, created or replaced.
  virtual void write(const StoredTokenKey& key, std::string value, Done<void> done) = 0;
  // Done once there is no item; an absent one counts as removed.
  virtual void remove(const StoredTokenKey& key, Done<void> done) = 0;
};

// The web view's data folder, where its local storage lives.
class DataFolder {
 public:
  virtual ~DataFolder() = default;
  // Runs probe_data_folder on it off the main thread; `done` on the main
  // thread, once.
  virtual void probe(std::function<void(bool writable)> done) = 0;
};

// What the stored-token operations use; whoever makes the bridges holds
// both, and they outlive every bridge.
struct TokenStoragePorts {
  SecretStore& store;
  DataFolder& data_folder;
};

// The least free space under which the data folder counts as unwritable.
inline constexpr std::uint64_t min_data_folder_free_bytes = 1 << 20;

// Whether `folder` can take the tokens: it exists or can be created (0700),
// a probe file can be created, written, flushed to the disk and removed in
// it, and its file system has at least `min_free_bytes` free for this user.
// Blocks on the disk: never on the main thread.
bool probe_data_folder(const std::string& folder,
                       std::uint64_t min_free_bytes = min_data_folder_free_bytes);

}  // namespace kova
