/*
 * Builds the batches of addresses handed to pages and keeps the latest one, with the page lives
 * that have it, under a mutex. keep replaces the batch as a whole. unreceived and current decide
 * under the lock whether the calling life may have the batch, mark it delivered and copy the
 * addresses out, so the JSON is built after the lock is released.
 */
#include "core/addresses/deep_link.h"

#include <algorithm>

#include "core/addresses/url/url.h"

namespace kova {

std::vector<std::string> address_batch(const std::vector<std::string>& addresses) {
  std::vector<std::string> batch;
  batch.reserve(std::min(addresses.size(), max_batch_size));
  for (const std::string& address : addresses) {
    // The cap counts kept addresses only; dropped ones do not use up the limit.
    if (batch.size() == max_batch_size) break;
    // The serialized form is what is kept and answered, and it can be three
    // times the text given (percent-encoding) or much shorter (blanks
    // trimmed), so the bound applies to it.
    auto serialized = url::parse_and_serialize(address);
    if (serialized && serialized->size() <= max_address_size)
      batch.push_back(std::move(*serialized));
  }
  return batch;
}

// Pre-increment from 0 makes the first life 1, and the atomic gives concurrent callers distinct
// numbers.
PageLife DeepLinkService::page_began() { return ++last_life_; }

void DeepLinkService::keep(std::vector<std::string> batch, const std::vector<PageLife>& listened) {
  Batch kept{std::move(batch), {listened.begin(), listened.end()}};
  const std::lock_guard lock(mutex_);
  batch_ = std::move(kept);
}

std::optional<nlohmann::json> DeepLinkService::unreceived(PageLife listening) {
  std::optional<std::vector<std::string>> copy;
  {
    const std::lock_guard lock(mutex_);
    if (batch_ && batch_->delivered_to.empty()) {
      batch_->delivered_to.insert(listening);
      copy = batch_->addresses;
    }
  }
  if (!copy) return std::nullopt;
  return nlohmann::json(*copy);
}

nlohmann::json DeepLinkService::current(PageLife asking) {
  std::optional<std::vector<std::string>> copy;
  {
    const std::lock_guard lock(mutex_);
    // A life that already has the batch keeps getting it, an unreceived batch goes to the first
    // life that asks, and any other life gets null.
    if (batch_ && (batch_->delivered_to.empty() || batch_->delivered_to.contains(asking))) {
      batch_->delivered_to.insert(asking);
      copy = batch_->addresses;
    }
  }
  if (!copy) return nullptr;
  return nlohmann::json(*copy);
}

}  // namespace kova
