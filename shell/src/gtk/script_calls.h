#pragma once
// The GTK handler of the page's calls: the injected page scripts and a
// script message handler with reply on one web view's content manager. What
// a call means (key, admission, operations) is the core's
// (core/bridge/calls.h); this takes WebKit's messages to it and its answers
// back, and runs in the page what the core asks. The bridge is the direct one
// (product.cpp holds the record to it): no isolating frame stands between
// the page and this handler; the page's calls pass only the relay in its own
// script world.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/addresses/deep_link.h"
#include "core/bridge/calls.h"
#include "core/bridge/permissions.h"
#include "core/token_storage.h"
#include "core/window_attention.h"

namespace kova::gtk {

class ScriptCalls final : public PlatformPorts {
 public:
  // Installs the page scripts and the handler on `manager`, before `view`
  // (which uses that manager, and outlives this) loads its first page.
  // `label` is the label of the view's window, which the view carries too;
  // `tokens`, where the stored-token operations keep the tokens, outlives
  // this.
  ScriptCalls(WebKitUserContentManager* manager, WebKitWebView* view, const BridgeKey& key,
              const PermissionSet& permissions, std::string_view label,
              std::shared_ptr<DeepLinkService> deep_links, TokenStoragePorts tokens);
  ~ScriptCalls() override;
  ScriptCalls(const ScriptCalls&) = delete;
  ScriptCalls& operator=(const ScriptCalls&) = delete;

  // Emits an event to all targets in the view's page (the event service's
  // delivery): each listener the page holds under `event` receives
  // {event, payload, id}. Skipped when the page may not subscribe (another
  // origin) or the event cannot be built. Answers the page's life when it
  // listened for the event, nothing otherwise.
  std::optional<PageLife> emit(std::string_view event, const nlohmann::json& payload);

  // The view began loading its first page: the stored tokens are read
  // meanwhile, for the page's first read.
  void first_load_began();

  // How much of the window others cover changed: a page of the application
  // origin hears when the window becomes wholly covered and when it is seen
  // again (window_obscured_event), and one that loads while it is covered,
  // once it has loaded. No other page hears anything of the window.
  void window_covered(Coverage coverage);

  // --- PlatformPorts ----------------------------------------------------------
  Starter detached_starter() override;
  void add_page_listener(const std::string& event, std::uint64_t listener, std::uint64_t callback,
                         const nlohmann::json& target) override;
  void remove_page_listener(const std::string& event, std::uint64_t listener) override;
  void deliver_to_page(std::string_view event, const nlohmann::json& payload) override;

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);

  CallSite site() const;
  void handle_message(JSCValue* value, WebKitScriptMessageReply* borrowed);
  void run_in_page(const std::string& script);
  void tell_obscured(bool obscured);

  BridgeEndpoint endpoint_;
  std::shared_ptr<DeepLinkService> deep_links_;
  WebKitUserContentManager* manager_;  // the window's, which outlives this
  WebKitWebView* view_;                // likewise
  std::string committed_uri_;
  WindowSight sight_;
  std::string_view label_;  // the configuration's, which outlives every view
};

}  // namespace kova::gtk
