#include "cli_commands.h"

#include <iostream>

int run_render_command(int, char**)
{
    std::cerr << "ormelin-cli render: not available yet\n";
    return 2;
}
