#include "cli_commands.h"

#include <iostream>

int run_library_command(int, char**)
{
    std::cerr << "ormelin-cli library: not available yet\n";
    return 2;
}
