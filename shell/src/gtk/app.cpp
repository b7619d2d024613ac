#include "gtk/app.h"

#include <cstdlib>

namespace kova::gtk {

void run() { std::exit(101); }

}  // namespace kova::gtk
