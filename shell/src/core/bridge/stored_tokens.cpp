#include "core/bridge/stored_tokens.h"

#include <optional>
#include <utility>

namespace kova {

// What the view's operations share with the calls in flight, which hold it
// until they have answered.
struct StoredTokens::State {
  explicit State(TokenStoragePorts ports) : ports(ports) {}

  TokenStoragePorts ports;
  bool prefetch_started = false;
  // The prefetch may still answer the first read: started, and neither
  // taken by a read nor overtaken by a write or removal.
  bool prefetch_open = false;
  std::optional<Result<nlohmann::json>> prefetched;  // its answer, until taken
  TokenAnswer prefetch_waiter;                       // the first read, asked before the answer
};

namespace {

using State = StoredTokens::State;

// --- arguments -------------------------------------------------------------------

constexpr std::string_view not_known = "is not known";

Failure not_a_stored_key(const BridgeCall& call, std::string_view argument) {
  std::string keys;
  for (const StoredTokenKey& key : stored_token_keys)
    keys += (keys.empty() ? "\"" : " or \"") + std::string(key.name) + "\"";
  return argument_failure(call, argument, "must be " + keys);
}

// The first member of the arguments that is not in `known`.
std::optional<std::string> unknown_member(const BridgeCall& call,
                                          std::initializer_list<std::string_view> known) {
  for (const auto& [name, value] : call.args.items()) {
    bool listed = false;
    for (std::string_view member : known) listed = listed || member == name;
    if (!listed) return name;
  }
  return std::nullopt;
}

// --- answers ----------------------------------------------------------------------

nlohmann::json keyring_answer() { return {{"keyring", true}}; }

Failure store_failure(std::string_view what, const Failure& why) {
  return {"the keyring could not " + std::string(what) + ": " + why.text};
}

// No secret store: the page keeps the tokens itself, if it can.
void answer_without_store(const std::shared_ptr<State>& state, TokenAnswer done) {
  state->ports.data_folder.probe([done = std::move(done)](bool writable) {
    done(nlohmann::json{{"keyring", false}, {"dataFolderWritable", writable}});
  });
}

// Runs `with_store` when the store is there, else answers without it.
void when_present(const std::shared_ptr<State>& state, TokenAnswer done,
                  std::function<void(TokenAnswer)> with_store) {
  state->ports.store.check_present(
      [state, done = std::move(done), with_store = std::move(with_store)](bool present) mutable {
        if (present)
          with_store(std::move(done));
        else
          answer_without_store(state, std::move(done));
      });
}

// Reads the keys from `next` on, one after the other (a locked store asks
// to be unlocked once, not once per item), into `tokens`.
void read_keys(const std::shared_ptr<State>& state, std::size_t next, nlohmann::json tokens,
               TokenAnswer done) {
  if (next == std::size(stored_token_keys)) {
    done(nlohmann::json{{"keyring", true}, {"tokens", std::move(tokens)}});
    return;
  }
  const StoredTokenKey& key = stored_token_keys[next];
  state->ports.store.read(key, [state, next, tokens = std::move(tokens), done = std::move(done)](
                                   Result<std::optional<std::string>> value) mutable {
    if (!value) {
      done(store_failure("read the sign-in tokens", value.failure()));
      return;
    }
    const std::string name(stored_token_keys[next].name);
    tokens[name] = *value ? nlohmann::json(std::move(**value)) : nlohmann::json(nullptr);
    read_keys(state, next + 1, std::move(tokens), std::move(done));
  });
}

void read_fresh(const std::shared_ptr<State>& state, TokenAnswer done) {
  when_present(state, std::move(done), [state](TokenAnswer with_store) {
    read_keys(state, 0, nlohmann::json::object(), std::move(with_store));
  });
}

// Removes `keys` from `next` on, one after the other.
void remove_keys(const std::shared_ptr<State>& state, std::vector<const StoredTokenKey*> keys,
                 std::size_t next, TokenAnswer done) {
  if (next == keys.size()) {
    done(keyring_answer());
    return;
  }
  const StoredTokenKey& key = *keys[next];
  state->ports.store.remove(key, [state, keys = std::move(keys), next,
                                  done = std::move(done)](Result<void> removed) mutable {
    if (!removed) {
      done(store_failure("remove " + std::string(keys[next]->name), removed.failure()));
      return;
    }
    remove_keys(state, std::move(keys), next + 1, std::move(done));
  });
}

// A write or removal: what the prefetch read may be out of date, so the
// first read asks again.
void overtake_prefetch(State& state) {
  state.prefetch_open = false;
  state.prefetched.reset();
}

}  // namespace

// --- arguments ---------------------------------------------------------------------

Result<void> read_arguments(const BridgeCall& call) {
  if (const auto unknown = unknown_member(call, {}))
    return argument_failure(call, *unknown, not_known);
  return {};
}

Result<TokenWrite> write_arguments(const BridgeCall& call) {
  const auto key = call.args.find("key");
  const StoredTokenKey* stored = key != call.args.end() && key->is_string()
                                     ? find_stored_token_key(key->get_ref<const std::string&>())
                                     : nullptr;
  if (stored == nullptr) return not_a_stored_key(call, "key");
  const auto value = call.args.find("value");
  if (value == call.args.end() || !value->is_string())
    return argument_failure(call, "value", "must be a text");
  const auto& text = value->get_ref<const std::string&>();
  if (text.empty()) return argument_failure(call, "value", "must not be empty");
  if (text.size() > max_stored_token_bytes)
    return argument_failure(call, "value",
                            "must be at most " + std::to_string(max_stored_token_bytes) + " bytes");
  if (text.find('\0') != std::string::npos)
    return argument_failure(call, "value", "must not hold a NUL character");
  if (const auto unknown = unknown_member(call, {"key", "value"}))
    return argument_failure(call, *unknown, not_known);
  return TokenWrite{stored, text};
}

Result<std::vector<const StoredTokenKey*>> remove_arguments(const BridgeCall& call) {
  constexpr std::size_t most = std::size(stored_token_keys);
  const auto keys = call.args.find("keys");
  if (keys == call.args.end() || !keys->is_array() || keys->empty() || keys->size() > most)
    return argument_failure(call, "keys", "must be a list of one or both stored keys");
  std::vector<const StoredTokenKey*> found;
  for (const nlohmann::json& name : *keys) {
    const StoredTokenKey* stored =
        name.is_string() ? find_stored_token_key(name.get_ref<const std::string&>()) : nullptr;
    if (stored == nullptr) return not_a_stored_key(call, "keys");
    for (const StoredTokenKey* earlier : found)
      if (earlier == stored) return argument_failure(call, "keys", "must not name a key twice");
    found.push_back(stored);
  }
  if (const auto unknown = unknown_member(call, {"keys"}))
    return argument_failure(call, *unknown, not_known);
  return found;
}

// --- the operations ------------------------------------------------------------------

StoredTokens::StoredTokens(TokenStoragePorts ports) : state_(std::make_shared<State>(ports)) {}

void StoredTokens::prefetch() {
  if (state_->prefetch_started) return;
  state_->prefetch_started = true;
  state_->prefetch_open = true;
  read_fresh(state_, [state = state_](Result<nlohmann::json> answer) {
    if (state->prefetch_waiter) {
      TokenAnswer waiter = std::move(state->prefetch_waiter);
      state->prefetch_waiter = nullptr;
      waiter(std::move(answer));
    } else if (state->prefetch_open) {
      state->prefetched = std::move(answer);
    }
  });
}

void StoredTokens::read(TokenAnswer done) {
  State& state = *state_;
  if (!state.prefetch_open) {
    read_fresh(state_, std::move(done));
    return;
  }
  state.prefetch_open = false;
  if (!state.prefetched) {
    state.prefetch_waiter = std::move(done);  // answered when the prefetch is
    return;
  }
  Result<nlohmann::json> answer = std::move(*state.prefetched);
  state.prefetched.reset();
  done(std::move(answer));
}

void StoredTokens::write(TokenWrite request, TokenAnswer done) {
  overtake_prefetch(*state_);
  when_present(state_, std::move(done),
               [state = state_, request = std::move(request)](TokenAnswer with_store) mutable {
                 const StoredTokenKey& key = *request.key;
                 state->ports.store.write(
                     key, std::move(request.value),
                     [&key, done = std::move(with_store)](Result<void> written) {
                       if (written)
                         done(keyring_answer());
                       else
                         done(store_failure("store " + std::string(key.name), written.failure()));
                     });
               });
}

void StoredTokens::remove(std::vector<const StoredTokenKey*> keys, TokenAnswer done) {
  overtake_prefetch(*state_);
  when_present(state_, std::move(done),
               [state = state_, keys = std::move(keys)](TokenAnswer with_store) mutable {
                 remove_keys(state, std::move(keys), 0, std::move(with_store));
               });
}

}  // namespace kova
