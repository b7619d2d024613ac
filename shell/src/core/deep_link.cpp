#include "core/deep_link.h"

#include "core/url.h"

namespace kova {

std::vector<std::string> address_batch(const std::vector<std::string>& addresses) {
  std::vector<std::string> batch;
  batch.reserve(addresses.size());
  for (const std::string& address : addresses) {
    if (auto serialized = url::parse_and_serialize(address))
      batch.push_back(std::move(*serialized));
  }
  return batch;
}

DeepLinkService::DeepLinkService(Emit emit) : emit_(std::move(emit)) {}

void DeepLinkService::receive(const std::vector<std::string>& addresses) {
  std::vector<std::string> batch = address_batch(addresses);
  // Emitted before it is kept: the lock is never held while pages are reached.
  if (emit_) emit_(new_addresses_event, nlohmann::json(batch));
  const std::lock_guard lock(mutex_);
  batch_ = std::move(batch);
}

nlohmann::json DeepLinkService::current() const {
  std::optional<std::vector<std::string>> copy;
  {
    const std::lock_guard lock(mutex_);
    copy = batch_;
  }
  if (!copy) return nullptr;
  return nlohmann::json(*copy);
}

}  // namespace kova
