#include "gtk/token_storage.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <cstring>
#include <memory>
#include <utility>

#include "core/product.h"
#include "core/result.h"
#include "gtk/gobject_ptr.h"

namespace kova::gtk {
namespace {

constexpr const char* secret_service_name = "org.freedesktop.secrets";
constexpr const char* key_attribute = "key";

const SecretSchema token_schema = {
    "com.tqharbor.desktop.Token",
    SECRET_SCHEMA_NONE,
    {{key_attribute, SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

struct PasswordFree {
  void operator()(gchar* password) const { secret_password_free(password); }
};
using PasswordPtr = std::unique_ptr<gchar, PasswordFree>;

struct VariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct ItemListFree {
  void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;

// Runs what answers: the core's, from a GLib callback, where nothing it
// throws may go on.
template <typename Done, typename Value>
void answer(Done& done, Value value) {
  if (auto ran = catching([&] { done(std::move(value)); }); !ran)
    g_warning("the answer to a stored-token call failed: %s", ran.error().c_str());
}

// --- presence -------------------------------------------------------------------

struct PresenceCheck {
  std::function<void(bool)> done;
  GObjectPtr<GDBusConnection> bus;
};

void bus_call(PresenceCheck* check, const char* method, GVariant* parameters,
              const GVariantType* reply_type, GAsyncReadyCallback callback) {
  g_dbus_connection_call(check->bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", method, parameters, reply_type,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, callback, check);
}

void on_activatable_names(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PresenceCheck> check(static_cast<PresenceCheck*>(data));
  const VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr));
  bool activatable = false;
  if (reply) {
    g_autofree const gchar** names = nullptr;
    g_variant_get(reply.get(), "(^a&s)", &names);
    for (const gchar** name = names; name != nullptr && *name != nullptr; ++name)
      activatable = activatable || std::strcmp(*name, secret_service_name) == 0;
  }
  answer(check->done, activatable);
}

void on_name_has_owner(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PresenceCheck> check(static_cast<PresenceCheck*>(data));
  const VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr));
  gboolean owned = FALSE;
  if (reply) g_variant_get(reply.get(), "(b)", &owned);
  if (owned) {
    answer(check->done, true);
    return;
  }
  // Not running: a store the bus starts on demand is there too.
  bus_call(check.release(), "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"),
           on_activatable_names);
}

void on_session_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PresenceCheck> check(static_cast<PresenceCheck*>(data));
  check->bus = GObjectPtr<GDBusConnection>(g_bus_get_finish(result, nullptr));
  if (!check->bus || g_dbus_connection_is_closed(check->bus.get())) {
    answer(check->done, false);  // no session bus, no store
    return;
  }
  bus_call(check.release(), "NameHasOwner", g_variant_new("(s)", secret_service_name),
           G_VARIANT_TYPE("(b)"), on_name_has_owner);
}

// --- store calls ------------------------------------------------------------------

// One call of the store, bounded in time: the timer cancels it, and the
// call then fails as unanswered. Freed when libsecret calls back, which it
// does once, cancelled or not.
template <typename T>
struct StoreCall {
  StoreCall(const StoredTokenKey& key, SecretStore::Done<T> done)
      : key(key.name), done(std::move(done)), cancellable(adopt(g_cancellable_new())) {
    timer = g_timeout_add_seconds(static_cast<guint>(secret_store_time_limit.count()),
                                  &StoreCall::on_time_limit, this);
  }
  ~StoreCall() {
    if (timer != 0) g_source_remove(timer);
  }
  StoreCall(const StoreCall&) = delete;
  StoreCall& operator=(const StoreCall&) = delete;

  static gboolean on_time_limit(gpointer self) {
    auto* call = static_cast<StoreCall*>(self);
    call->timer = 0;
    call->timed_out = true;
    g_cancellable_cancel(call->cancellable.get());
    return G_SOURCE_REMOVE;
  }

  // Why the store failed, for a reader; never a value.
  Failure failure(const GError* error) const {
    if (timed_out)
      return {"it did not answer within " + std::to_string(secret_store_time_limit.count()) + " s"};
    if (error != nullptr && g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
      return locked();
    return {error != nullptr ? error->message : "unknown failure"};
  }
  static Failure locked() { return {"it is locked and was not unlocked"}; }

  void finish(Result<T> result) { answer(done, std::move(result)); }

  std::string key;
  SecretStore::Done<T> done;
  GObjectPtr<GCancellable> cancellable;
  guint timer = 0;
  bool timed_out = false;
};

using ReadCall = StoreCall<std::optional<std::string>>;
using ChangeCall = StoreCall<void>;

// Whether a search found an item that stayed locked.
bool holds_locked(GList* items) {
  for (GList* item = items; item != nullptr; item = item->next)
    if (secret_item_get_locked(SECRET_ITEM(item->data))) return true;
  return false;
}

// The lookup answered no value: either there is no item, or there is one
// that stayed locked (its unlock prompt dismissed), which libsecret answers
// alike. A search that unlocks nothing tells them apart.
void on_locked_checked(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ReadCall> call(static_cast<ReadCall*>(data));
  GError* raw = nullptr;
  const ItemListPtr items(secret_service_search_finish(nullptr, result, &raw));
  const GErrorPtr error(raw);
  if (error) return call->finish(call->failure(error.get()));
  if (holds_locked(items.get())) return call->finish(ReadCall::locked());
  call->finish(std::optional<std::string>());
}

void on_looked_up(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ReadCall> call(static_cast<ReadCall*>(data));
  GError* raw = nullptr;
  const PasswordPtr value(secret_password_lookup_finish(result, &raw));
  const GErrorPtr error(raw);
  if (error) return call->finish(call->failure(error.get()));
  if (value) return call->finish(std::optional<std::string>(value.get()));
  const HashTablePtr attributes(
      secret_attributes_build(&token_schema, key_attribute, call->key.c_str(), nullptr));
  GCancellable* cancellable = call->cancellable.get();
  secret_service_search(nullptr, &token_schema, attributes.get(), SECRET_SEARCH_NONE, cancellable,
                        on_locked_checked, call.release());
}

void on_changed(GAsyncResult* result, gpointer data, gboolean (*finish)(GAsyncResult*, GError**)) {
  std::unique_ptr<ChangeCall> call(static_cast<ChangeCall*>(data));
  GError* raw = nullptr;
  finish(result, &raw);  // false without an error: there was nothing to remove
  const GErrorPtr error(raw);
  if (error) return call->finish(call->failure(error.get()));
  call->finish({});
}

void on_stored(GObject*, GAsyncResult* result, gpointer data) {
  on_changed(result, data, secret_password_store_finish);
}

void on_cleared(GObject*, GAsyncResult* result, gpointer data) {
  on_changed(result, data, secret_password_clear_finish);
}

// libsecret clears unlocked items only, and answers a locked one as absent:
// its items are unlocked first (a prompt where the store asks for one), and
// one that stays locked fails the removal.
void on_unlocked_for_removal(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ChangeCall> call(static_cast<ChangeCall*>(data));
  GError* raw = nullptr;
  const ItemListPtr items(secret_service_search_finish(nullptr, result, &raw));
  const GErrorPtr error(raw);
  if (error) return call->finish(call->failure(error.get()));
  if (holds_locked(items.get())) return call->finish(ChangeCall::locked());
  GCancellable* cancellable = call->cancellable.get();
  const std::string key = call->key;
  secret_password_clear(&token_schema, cancellable, on_cleared, call.release(), key_attribute,
                        key.c_str(), nullptr);
}

// --- the data folder's probe ----------------------------------------------------------

struct Probe {
  std::string folder;
  std::function<void(bool)> done;
  bool writable = false;
};

void run_probe(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* probe = static_cast<Probe*>(data);
  const auto probed = catching([probe] { return probe_data_folder(probe->folder); });
  probe->writable = probed && *probed;
  g_task_return_boolean(task, TRUE);
}

void finish_probe(GObject*, GAsyncResult* result, gpointer) {
  auto* probe = static_cast<Probe*>(g_task_get_task_data(G_TASK(result)));
  answer(probe->done, probe->writable);
}

}  // namespace

void SecretServiceStore::check_present(std::function<void(bool)> done) {
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus, new PresenceCheck{std::move(done), {}});
}

void SecretServiceStore::read(const StoredTokenKey& key, Done<std::optional<std::string>> done) {
  auto* call = new ReadCall(key, std::move(done));
  secret_password_lookup(&token_schema, call->cancellable.get(), on_looked_up, call, key_attribute,
                         call->key.c_str(), nullptr);
}

void SecretServiceStore::write(const StoredTokenKey& key, std::string value, Done<void> done) {
  auto* call = new ChangeCall(key, std::move(done));
  const std::string label(key.label);
  secret_password_store(&token_schema, SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                        call->cancellable.get(), on_stored, call, key_attribute, call->key.c_str(),
                        nullptr);
  // libsecret holds its own copy now.
  explicit_bzero(value.data(), value.size());
}

void SecretServiceStore::remove(const StoredTokenKey& key, Done<void> done) {
  auto* call = new ChangeCall(key, std::move(done));
  const HashTablePtr attributes(
      secret_attributes_build(&token_schema, key_attribute, call->key.c_str(), nullptr));
  secret_service_search(nullptr, &token_schema, attributes.get(),
                        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                        call->cancellable.get(), on_unlocked_for_removal, call);
}

WebDataFolder::WebDataFolder()
    : folder_(std::string(g_get_user_data_dir()) + "/" +
              std::string(product::app.identity.bundle_identifier)) {}

void WebDataFolder::probe(std::function<void(bool writable)> done) {
  const GObjectPtr<GTask> task(g_task_new(nullptr, nullptr, finish_probe, nullptr));
  g_task_set_task_data(task.get(), new Probe{folder_, std::move(done)},
                       [](gpointer data) { delete static_cast<Probe*>(data); });
  g_task_run_in_thread(task.get(), run_probe);
}

}  // namespace kova::gtk
