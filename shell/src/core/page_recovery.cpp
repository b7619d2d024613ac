#include "core/page_recovery.h"

#include "kova/build_config.h"

namespace kova {
namespace {

// A host of the application scheme that is not the application origin's.
std::string shell_page(std::string_view path) {
  return std::string(build::app_scheme) + "://shell/" + std::string(path);
}

}  // namespace

AfterPageEnd PageRecovery::page_ended(PageEndReason reason, Instant at) {
  if (reason == PageEndReason::ended_by_shell) return AfterPageEnd::nothing;
  if (stopped_) return AfterPageEnd::show_stopped_page;
  ends_.push_back(at);
  if (ends_.size() > ends_that_stop) ends_.pop_front();
  if (ends_.size() == ends_that_stop && at - ends_.front() <= stopping_span) {
    stopped_ = true;
    ends_.clear();
    return AfterPageEnd::show_stopped_page;
  }
  return AfterPageEnd::load_interface;
}

bool PageRecovery::reload_asked(std::string_view uri) {
  if (!stopped_) return false;
  const std::string address = reload_address();
  // The page's button submits a form without fields: GET adds an empty query.
  if (uri != address && uri != address + "?") return false;
  stopped_ = false;
  ends_.clear();
  return true;
}

std::string stopped_page_address() { return shell_page("stopped"); }

std::string reload_address() { return shell_page("reload"); }

std::string stopped_page_html(std::string_view source) {
  std::string page(source);
  const auto at = page.find(stopped_page_placeholder);
  if (at != std::string::npos) page.replace(at, stopped_page_placeholder.size(), reload_address());
  return page;
}

}  // namespace kova
