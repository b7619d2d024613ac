#pragma once
// Starts a program detached from the shell: the system's opener for an
// allowed address.
#include <sys/types.h>

#include <string>
#include <vector>

#include "core/result.h"

namespace kova::gtk {

// Starts argv[0] (a path: never looked up in PATH) with the other
// elements as its arguments, without a shell and without standard streams;
// it outlives us. Fails with the system's error text.
Result<void> start_detached(const std::vector<std::string>& argv);

// The file-creation mask started programs get: the one the shell was
// started with, not the private one it keeps for its own files.
void set_started_umask(mode_t mask);

}  // namespace kova::gtk
