#pragma once
// Where the sign-in tokens are kept on this platform (core/token_storage.h):
// the freedesktop Secret Service (GNOME Keyring, KWallet) through libsecret,
// asked asynchronously only, and the web view's data folder, probed on a
// worker thread. The shell holds one of each for all its windows.
#include <functional>
#include <optional>
#include <string>

#include "core/token_storage.h"

namespace kova::gtk {

// Items of the schema "com.tqharbor.desktop.Token", found by their one
// attribute "key" (the token's key), in the default collection. A store is
// present when the name "org.freedesktop.secrets" has an owner on the
// session bus or can be activated there; without a session bus there is
// none. Each call is cancelled after secret_store_time_limit and then fails.
// A call in flight holds nothing of this object.
class SecretServiceStore final : public SecretStore {
 public:
  void check_present(std::function<void(bool)> done) override;
  void read(const StoredTokenKey& key, Done<std::optional<std::string>> done) override;
  void write(const StoredTokenKey& key, std::string value, Done<void> done) override;
  void remove(const StoredTokenKey& key, Done<void> done) override;
};

// The folder where the web view keeps its local storage:
// $XDG_DATA_HOME/<program name>, the program name being the application id
// (gtk/run.cpp).
class WebDataFolder final : public DataFolder {
 public:
  WebDataFolder();
  void probe(std::function<void(bool writable)> done) override;

 private:
  std::string folder_;
};

}  // namespace kova::gtk
