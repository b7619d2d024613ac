#include "gtk/page_recovery.h"

#include <array>
#include <chrono>
#include <utility>

#include "core/bridge/page_scripts.h"
#include "kova/page/stopped_page.h"

namespace kova::gtk {
namespace {

static_assert(has_each_once(page_scripts::stopped_page,
                            std::array<std::string_view, 1>{stopped_page_placeholder}),
              "stopped-page.html must hold its placeholder once");

PageEndReason reason_of(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return PageEndReason::crashed;
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return PageEndReason::exceeded_memory_limit;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return PageEndReason::ended_by_shell;
  }
  return PageEndReason::crashed;  // a reason of a later WebKit: the process is gone all the same
}

}  // namespace

RecoveringPage::RecoveringPage(WebKitWebView* view, std::string interface_address)
    : view_(view), interface_address_(std::move(interface_address)) {
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&RecoveringPage::on_process_ended),
                   this);
}

RecoveringPage::~RecoveringPage() {
  if (pending_reload_ != 0) g_source_remove(pending_reload_);
  g_signal_handlers_disconnect_by_data(view_, this);
}

void RecoveringPage::load_interface() {
  webkit_web_view_load_uri(view_, interface_address_.c_str());
}

bool RecoveringPage::take_navigation(std::string_view uri) {
  if (!rule_.reload_asked(uri)) return false;
  // Not while WebKit waits for the decision on this navigation.
  if (pending_reload_ == 0) pending_reload_ = g_idle_add(&RecoveringPage::on_reload, this);
  return true;
}

gboolean RecoveringPage::on_reload(gpointer self) {
  auto* recovery = static_cast<RecoveringPage*>(self);
  recovery->pending_reload_ = 0;
  recovery->load_interface();
  return G_SOURCE_REMOVE;
}

void RecoveringPage::on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                      gpointer self) {
  auto* recovery = static_cast<RecoveringPage*>(self);
  switch (recovery->rule_.page_ended(reason_of(reason), std::chrono::steady_clock::now())) {
    case AfterPageEnd::nothing:
      return;
    case AfterPageEnd::load_interface:
      recovery->load_interface();
      return;
    case AfterPageEnd::show_stopped_page: {
      const std::string page = stopped_page_html(page_scripts::stopped_page);
      webkit_web_view_load_alternate_html(recovery->view_, page.c_str(),
                                          stopped_page_address().c_str(), nullptr);
      return;
    }
  }
}

}  // namespace kova::gtk
