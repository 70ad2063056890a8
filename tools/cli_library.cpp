// ormelin-cli library FOLDER [--ignore NAME] [--save-queue PATH] [--cache FILE]: loads a library
// the way the player does and prints every list text the library page would receive. With
// --cache it takes unchanged files from that tag cache file and updates it, as the player does
// with its own.
#include "cli_commands.h"

#include "interface/browsing.h"
#include "interface/list_json.h"
#include "library/library.h"
#include "library/tag_cache.h"
#include "playback/queue_file.h"

#include <fstream>

#include <iostream>
#include <optional>
#include <string>

namespace {

struct Library_Arguments {
    std::string folder;
    std::string ignore = "Removed"; // the player's default "Ignore Folder"
    std::string save_queue;
    std::string cache;
};

std::optional<Library_Arguments> parse(int argc, char** argv)
{
    Library_Arguments arguments;
    bool have_folder = false;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--ignore" && i + 1 < argc) {
            arguments.ignore = argv[++i];
        } else if (argument == "--save-queue" && i + 1 < argc) {
            arguments.save_queue = argv[++i];
        } else if (argument == "--cache" && i + 1 < argc && *argv[i + 1]) {
            arguments.cache = argv[++i];
        } else if (!have_folder && argument.rfind("--", 0) != 0) {
            arguments.folder = argument;
            have_folder = true;
        } else {
            return std::nullopt;
        }
    }
    if (!have_folder)
        return std::nullopt;
    return arguments;
}

void print_lists(const Library& library, std::ostream& out)
{
    Browsing_State state(library);
    // An empty library leaves the list texts as they were: never built.
    if (!library.empty())
        state.build_artist_list();
    out << "artistList " << state.artistList() << '\n';
    const auto& artists = library.artists();
    for (std::size_t i = 0; i < artists.size(); ++i) {
        state.set_selected_artist_index(static_cast<int>(i));
        out << "albumList " << i << ' ' << state.albumList() << '\n';
        for (std::size_t j = 0; j < artists[i]->albums.size(); ++j) {
            state.set_selected_album_index(static_cast<int>(j));
            out << "trackList " << i << ' ' << j << ' ' << state.trackList() << '\n';
        }
    }
}

// After a load the queue is the whole library in library order; save it the
// way saveQueue writes a queue file and print its list text.
bool save_library_queue(const Library& library, const std::string& path, std::ostream& out)
{
    std::vector<const Track*> queue;
    for (const Artist* artist : library.artists())
        for (const Album* album : artist->albums)
            queue.insert(queue.end(), album->tracks.begin(), album->tracks.end());
    std::vector<std::string> keys;
    for (const Track* track : queue)
        keys.push_back(track->key);
    if (!save_queue_file(path, keys))
        return false;
    out << "queueList " << queue_list_json(queue) << '\n';
    return true;
}

} // namespace

int run_library_command(int argc, char** argv)
{
    const auto arguments = parse(argc, argv);
    if (!arguments) {
        std::cerr << "usage: ormelin-cli library FOLDER [--ignore NAME] [--save-queue PATH] [--cache FILE]\n";
        return 2;
    }
    Library library;
    if (arguments->cache.empty()) {
        library.load_library(arguments->folder, arguments->ignore);
    } else {
        Tag_Cache cache(arguments->cache);
        Scan_Options options;
        options.tag_cache = &cache;
        library.load_library(arguments->folder, arguments->ignore, options);
        if (!cache.problem().empty())
            std::cerr << cache.problem() << '\n';
    }
    print_lists(library, std::cout);
    if (!arguments->save_queue.empty() && !save_library_queue(library, arguments->save_queue, std::cout)) {
        std::cerr << "Could not write " << arguments->save_queue << '\n';
        return 1;
    }
    return 0;
}
