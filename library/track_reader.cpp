#include "library/track_reader.h"

#include <stdexcept>

File_Reader_Factory track_reader_factory()
{
    return [] {
        return File_Reader([](const std::string&) -> File_Facts {
            throw std::runtime_error("The track reader is not available.");
        });
    };
}
