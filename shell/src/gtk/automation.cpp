#include "gtk/automation.h"

namespace kova::gtk::automation {

#ifdef KOVA_AUTOMATION
void prepare_context(WebKitWebContext*, WebKitWebView* (*)()) {}
#else
void prepare_context(WebKitWebContext*, WebKitWebView* (*)()) {}
#endif

}  // namespace kova::gtk::automation
