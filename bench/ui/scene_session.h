#pragma once
#include <string>

// The player's start-up and scene in this process, timed: prints "name value"
// lines for the parent run to collect. Returns the exit code.
int run_scene_session(int argc, char** argv, const std::string& library);
