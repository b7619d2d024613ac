#pragma once

namespace kova::gtk {

// The exit status of a start that failed.
inline constexpr int startup_failure = 101;

// Starts the application and never returns: the process ends from inside the
// event loop (status 0) or on a start-up failure (status 101). `argc` and
// `argv` are main's; the arguments are blanked in `argv`.
[[noreturn]] void run(int argc, char** argv);

}  // namespace kova::gtk
