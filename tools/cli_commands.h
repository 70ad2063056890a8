#pragma once

// Sub-commands of ormelin-cli. Each takes the arguments after its own name
// and returns the process exit code.
int run_library_command(int argc, char** argv);
int run_render_command(int argc, char** argv);
