#include "gtk/app.h"

int main() { kova::gtk::run(); }
