// ormelin-cli: headless inspection of what the player would do with a
// library or a track, built from the same engine library as the player.
#include "cli_commands.h"

#include <cstring>
#include <iostream>

namespace {

int usage()
{
    std::cerr << "usage:\n"
                 "  ormelin-cli library FOLDER [--ignore NAME] [--save-queue PATH] [--cache FILE]\n"
                 "  ormelin-cli render FILE --rate R [--track N] [--container 24|32] [--dither MODE|none] [--exclusive]\n"
                 "                     [--bit-perfect] --out PATH\n"
                 "    --track N renders track N of an album image; FILE is the image or its .cue sheet\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    try {
        if (std::strcmp(argv[1], "library") == 0)
            return run_library_command(argc - 2, argv + 2);
        if (std::strcmp(argv[1], "render") == 0)
            return run_render_command(argc - 2, argv + 2);
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    return usage();
}
