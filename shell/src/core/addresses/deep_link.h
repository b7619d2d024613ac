#pragma once
// The deep-link service: the batches of kova: addresses the desktop hands
// over, passed on to the pages as an event and kept for the launch-address
// query. The platform layer feeds it address texts and emits what it asks.
#include <cstddef>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

// The new-addresses event; the interface subscribes under the same name.
inline constexpr std::string_view new_addresses_event = "deep-link://new-url";

// What one batch may hold: anyone on the session bus can hand one over, and
// it is kept until the next.
inline constexpr std::size_t max_address_size = 64 * 1024;  // bytes, serialized
inline constexpr std::size_t max_batch_size = 1000;         // addresses

// Each address parsed as a URL and kept in its serialized form, in order;
// addresses that do not parse, or whose serialized form is longer than
// max_address_size, are dropped, and only the first max_batch_size of the
// rest are kept. May answer an empty batch.
std::vector<std::string> address_batch(const std::vector<std::string>& addresses);

class DeepLinkService {
 public:
  // Emits an event to every page's listeners.
  using Emit = std::function<void(std::string_view event, const nlohmann::json& payload)>;

  explicit DeepLinkService(Emit emit);

  // One hand-over of the desktop (main thread): the batch goes to the pages'
  // listeners first, then replaces the current batch.
  void receive(const std::vector<std::string>& addresses);

  // The launch-address query (any thread): null before the first batch, else
  // the current batch as an array of texts. Asking does not consume it.
  nlohmann::json current() const;

 private:
  Emit emit_;
  mutable std::mutex mutex_;  // guards batch_ and nothing else
  std::optional<std::vector<std::string>> batch_;
};

}  // namespace kova
