#pragma once
#include <string>

// Shows `message` in the "Ormelin 3 Error" box (when there is a display to
// show it on), always prints it to stderr, and ends the process with code 1.
[[noreturn]] void show_fatal_error(const std::string& message);
