#include "ui/ui_library.h"

#include "common/flac_library.h"

void generate_ui_library(const std::string& root)
{
    // Tracks of a twentieth of a second: the first track is decoded whole
    // before the library page shows, and its length is not what is measured.
    generate_flac_library(root, Library_Shape{1, ui_artists, ui_albums_per_artist, ui_tracks_per_album},
        Flac_Template_Spec{0.05, 8000, false});
}
