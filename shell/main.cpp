/*
 * Starts the program by handing the command-line arguments to the GTK shell's run.
 */
#include "gtk/run.h"

int main(int argc, char** argv) { kova::gtk::run(argc, argv); }
