#pragma once
// WebDriver support, compiled only with -DKOVA_AUTOMATION=ON.
#include <webkit2/webkit2.h>

namespace kova::gtk::automation {

// Before any web view exists: allow automation on the context and answer
// the driver's requests for a browsing context with `main_view()`.
void prepare_context(WebKitWebContext* context, WebKitWebView* (*main_view)());

// True in automation builds: the main view must be created with
// "is-controlled-by-automation". The application stays unique, as in every
// build: each test gives it a session bus of its own, where the instance the
// driver starts is the primary one.
constexpr bool enabled() {
#ifdef KOVA_AUTOMATION
  return true;
#else
  return false;
#endif
}

}  // namespace kova::gtk::automation
