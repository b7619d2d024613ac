#pragma once
// WebDriver support, compiled only with -DKOVA_AUTOMATION=ON.
#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>

namespace kova::gtk::automation {

// Before any web view exists: allow automation on the context and answer
// the driver's requests for a browsing context with what `main_view` finds
// (the main window's view, or null before it exists).
void prepare_context(WebKitWebContext* context, std::function<WebKitWebView*()> main_view);

// The argument WebKitWebDriver starts an automation build with, first of all.
inline constexpr std::string_view driver_argument = "--automation";

// True in automation builds: the main view must be created with
// "is-controlled-by-automation". How such a build stays the one instance is
// single_instance.h's.
constexpr bool enabled() {
#ifdef KOVA_AUTOMATION
  return true;
#else
  return false;
#endif
}

}  // namespace kova::gtk::automation
