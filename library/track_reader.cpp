#include "library/track_reader.h"

#include "decoding/decoder.h"

#include <memory>

File_Facts read_track_facts(Decoder& decoder, const std::string& path)
{
    decoder.open_file(path);
    File_Facts facts;
    facts.artist_name = decoder.artist_name();
    facts.album_artist_tagged = decoder.album_artist_tagged();
    facts.album_title = decoder.album_title();
    facts.year = decoder.year();
    facts.disc = decoder.disc();
    facts.number = decoder.number();
    facts.title = decoder.title();
    facts.format = decoder.format_name();
    facts.length = decoder.length();
    facts.sample_rate = decoder.sample_rate();
    facts.bit_depth = decoder.bit_depth();
    return facts;
}

File_Reader_Factory track_reader_factory(const Load_Cancel* cancel)
{
    return [cancel] {
        // Shared so the reader stays copyable; each scanning thread makes its own.
        auto decoder = std::make_shared<Decoder>();
        if (cancel)
            decoder->set_interrupt_flag(&cancel->flag());
        return File_Reader([decoder](const std::string& path) {
            File_Facts facts = read_track_facts(*decoder, path);
            // Keep no file open between reads of the scan.
            decoder->close_file();
            return facts;
        });
    };
}
