#pragma once
// The "stored-tokens" service: the page's sign-in tokens in the desktop's
// secret store (core/token_storage.h). Three operations, each answered
// later, once the store has:
//
//   stored-tokens:read    {}                        -> {"keyring": true, "tokens": {<key>: text or
//   null, ...}} stored-tokens:write   {"key": k, "value": v}    -> {"keyring": true}
//   stored-tokens:remove  {"keys": [k, ...]}        -> {"keyring": true}
//
// Without a secret store each answers {"keyring": false,
// "dataFolderWritable": <the data folder's probe, run then>}, and the page
// keeps the tokens in its own storage; a failure of the store rejects the
// call with its text.
//
// The first read of a view can be answered before it is asked: the read
// started with the view's first load (prefetch) is kept for it, unless a
// write or removal comes first.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/bridge/message.h"
#include "core/result.h"
#include "core/token_storage.h"

namespace kova {

inline constexpr std::string_view stored_tokens_read_operation = "stored-tokens:read";
inline constexpr std::string_view stored_tokens_write_operation = "stored-tokens:write";
inline constexpr std::string_view stored_tokens_remove_operation = "stored-tokens:remove";

// One call's answer, given once, on the main thread.
using TokenAnswer = std::function<void(Result<nlohmann::json>)>;

// The arguments of each operation, checked: anything but the shapes above
// is refused with an argument text (which never holds a value).
struct TokenWrite {
  const StoredTokenKey* key;
  std::string value;
};
Result<void> read_arguments(const BridgeCall& call);
Result<TokenWrite> write_arguments(const BridgeCall& call);
Result<std::vector<const StoredTokenKey*>> remove_arguments(const BridgeCall& call);

// One view's stored-token operations. What a call started goes on when the
// view, and this with it, is gone: the answer then reaches no page.
class StoredTokens {
 public:
  explicit StoredTokens(TokenStoragePorts ports);

  // The read the view's first load starts, kept for its first read; once
  // only, later calls do nothing.
  void prefetch();

  void read(TokenAnswer done);
  void write(TokenWrite request, TokenAnswer done);
  void remove(std::vector<const StoredTokenKey*> keys, TokenAnswer done);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kova
