#pragma once
// The deep-link service: the batches of kova: addresses the desktop hands
// over, passed on to the pages as an event and kept for the launch-address
// query. The shell builds each batch here (address_batch), delivers it to
// its windows' pages, then keeps it here with the pages that received it.
//
// A batch acts once: a page that has received it (the query answered it, or
// it was emitted while the page listened) holds it delivered, and a later
// page (the interface loaded again after its process ended) is answered
// null for it. Within one page's life the query answers it as often as it
// is asked; a batch no page received goes to the next page that asks or
// subscribes. (A batch that arrived between a page's query and its
// subscription would otherwise reach it by neither.)
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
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

// One life of a page: from a document's commit in a view to the next
// commit there or the end of the page's process. Numbered by the service,
// from 1, so no two lives in any window share a number.
using PageLife = std::uint64_t;

class DeepLinkService {
 public:
  // A new page life (any thread).
  PageLife page_began();

  // One hand-over of the desktop (main thread), once its batch has gone to
  // the pages' listeners: the batch replaces the current one, delivered to
  // the pages in `listened` (those that held a listener of the new-addresses
  // event). Delivering first keeps this lock, which a query on a worker
  // thread takes, out of the pages' way.
  void keep(std::vector<std::string> batch, const std::vector<PageLife>& listened);

  // The page in life `listening` has just subscribed to the new-addresses
  // event (main thread): the current batch if no page has received it, then
  // delivered to `listening`; nothing otherwise.
  std::optional<nlohmann::json> unreceived(PageLife listening);

  // The launch-address query of the page in life `asking` (any thread):
  // null before the first batch and for a batch delivered to other pages
  // only, else the current batch as an array of texts, then delivered to
  // `asking` too. Asking does not consume it within the page's life.
  nlohmann::json current(PageLife asking);

 private:
  struct Batch {
    std::vector<std::string> addresses;
    std::set<PageLife> delivered_to;
  };

  std::atomic<PageLife> last_life_ = 0;
  std::mutex mutex_;  // guards batch_ and nothing else
  std::optional<Batch> batch_;
};

}  // namespace kova
