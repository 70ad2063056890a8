/*
 * Builds a repeatable synthetic library of tagged file records for the search benchmark, entirely
 * in memory. A seeded generator class drives every choice. Artist names and album and track titles
 * are drawn from fixed word lists in several languages and scripts, and years and track lengths
 * come from the same stream. generate_files walks artists, then albums, then tracks. It keeps
 * artist names distinct under ASCII upper-casing and gives every track of an album the same title
 * and year. Each record's path is composed from its own tags.
 */
#include "search/generated_library.h"

#include "library/text_rules.h"

#include <cstdint>
#include <set>

namespace {

const std::vector<std::string> first_names = {"Björk", "Zoë", "Renée", "Chloé", "José", "Søren", "Ågot", "Łukasz",
    "François", "Mélanie", "Jürgen", "Nuño", "Sigrún", "Þórunn", "Ólafur", "Agnès", "Håkan", "Małgorzata", "Zdeněk",
    "İlhan", "Çağla", "Ümit", "Anaïs", "Noël", "Maëlle", "Stéphane", "Joël", "Grégoire", "Bjørn", "Ελένη", "Νίκος",
    "Алёна", "Сергей", "John", "Mary", "David", "Sarah", "Peter", "Laura", "Tom", "Emma", "Marc", "Nina", "Ana",
    "Miguel", "Keith", "Aretha", "Nick", "Patti", "Youssou"};

const std::vector<std::string> last_names = {"Sørensen", "Guðmundsdóttir", "Müller", "Gómez", "Dvořák", "Lefèvre",
    "Nowakowski", "Østergaard", "Åberg", "Núñez", "Brontë", "Petrović", "Kovačević", "Öztürk", "Schäfer", "Björnsson",
    "Łoś", "García", "Peña", "Duchêne", "Strauß", "Smith", "Johnson", "Brown", "Taylor", "Williams", "Wilson",
    "Martin", "Moore", "Clark", "Lewis", "Παπαδόπουλος", "Иванова", "N'Dour", "Jarrett", "Cave", "Franklin"};

const std::vector<std::string> band_adjectives = {"Électriques", "Velvet", "Silent", "Golden", "Schöne", "Kleine",
    "Frías", "Noires", "Wild", "Electric", "Lost", "Broken", "Crimson", "Hollow", "Dänische", "Grüne", "Blue",
    "Ancient", "Holy", "Mécaniques", "Strange", "Tender", "Sacred", "Öde", "Bright"};

const std::vector<std::string> band_nouns = {"Machines", "Hearts", "Rivers", "Wolves", "Mädchen", "Garçons",
    "Fantômes", "Señoritas", "Brüder", "Ghosts", "Horses", "Engines", "Mirrors", "Satellites", "Kings", "Sœurs",
    "Fjörds", "Crows", "Lions", "Echoes", "Stars", "Rebels", "Saints", "Élèves", "Doors"};

const std::vector<std::string> words = {"Chansons", "d'été", "éternel", "Nächte", "Straße", "Lumière", "Sueño",
    "Corazón", "Ångest", "Hjärta", "Øjeblik", "Révérence", "Crème", "Fiançailles", "Mañana", "Canción", "Señor",
    "Über", "Grüße", "Fröhliche", "Weiße", "Œuvres", "Complètes", "Cœur", "Café", "Noël", "Été", "Hiver",
    "Volume", "Live", "at", "the", "of", "and", "in", "Symphony", "No.", "Piano", "Concerto", "Greatest", "Hits",
    "Remastered", "Deluxe", "Edition", "Anniversary", "Sessions", "Midnight", "Summer", "Winter", "River",
    "Mountain", "Dreams", "Love", "Heart", "Night", "Light", "Shadow", "Fire", "Ocean", "Blues", "Suite", "Minor",
    "Major", "Song", "Dance", "Moon", "Dark", "Side", "Road", "Home", "Rain", "City", "Garden", "Ελπίδα",
    "Любовь", "Зима", "Mädchen", "Königin", "Søndag", "Nuit", "Étoile", "Ciudad", "Señal", "Jardín", "Niño"};

// A small fixed generator, so the library is the same on every machine.
class Sequence {
public:
    // Advances a 64-bit linear congruential state and reduces its upper 31 bits into [0, below);
    // next(10) returns 0 to 9.
    std::uint32_t next(std::uint32_t below)
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>((state >> 33) % below);
    }
    const std::string& pick(const std::vector<std::string>& list)
    {
        return list[next(static_cast<std::uint32_t>(list.size()))];
    }

private:
    // A fixed starting state makes the whole sequence, and so the library, depend only on the
    // calls made.
    std::uint64_t state = 20240611;
};

std::string artist_name(Sequence& s)
{
    // Values 0 and 1 (two in ten) give "The <adjective> <noun>". Value 2 gives "<noun> & the
    // <adjective> <noun>". Values 3 to 9 give a first and last name.
    switch (s.next(10)) {
    case 0:
    case 1:
        return "The " + s.pick(band_adjectives) + " " + s.pick(band_nouns);
    case 2:
        return s.pick(band_nouns) + " & the " + s.pick(band_adjectives) + " " + s.pick(band_nouns);
    default:
        return s.pick(first_names) + " " + s.pick(last_names);
    }
}

std::string phrase(Sequence& s, std::uint32_t fewest, std::uint32_t most)
{
    std::string text = s.pick(words);
    // The word count is uniform in [fewest, most]: for phrase(s, 2, 9), next(8) returns 0 to 7, so
    // titles have 2 to 9 words.
    const std::uint32_t count = fewest + s.next(most - fewest + 1);
    for (std::uint32_t i = 1; i < count; ++i)
        text += " " + s.pick(words);
    return text;
}

} // namespace

std::vector<Generated_File> generate_files(int artists, int albums, int tracks)
{
    Sequence s;
    std::vector<Generated_File> files;
    // Exactly artists × albums × tracks records are produced, so reserving avoids reallocation.
    files.reserve(static_cast<std::size_t>(artists * albums * tracks));
    std::set<std::string> artist_keys;
    for (int a = 0; a < artists; ++a) {
        std::string artist = artist_name(s);
        // The library merges artists whose names differ only in ASCII case.
        while (!artist_keys.insert(ascii_upper(artist)).second)
            artist = artist_name(s) + " " + std::to_string(s.next(100));
        for (int b = 0; b < albums; ++b) {
            const std::string album = phrase(s, 2, 9);
            // Years range from 1960 to 2024, since next(65) returns 0 to 64.
            const std::string year = std::to_string(1960 + s.next(65));
            for (int t = 0; t < tracks; ++t) {
                Generated_File file;
                file.facts.artist_name = artist;
                file.facts.album_title = album;
                file.facts.year = year;
                file.facts.number = std::to_string(t + 1);
                file.facts.title = phrase(s, 1, 5);
                file.facts.format = "FLAC";
                // Seconds run from 10 to 59, always two digits, so lengths range from "3:10" to
                // "3:59".
                file.facts.length = "3:" + std::to_string(10 + s.next(50));
                file.facts.sample_rate = 44100;
                file.facts.bit_depth = 16;
                // The path repeats the artist, year, album, number and title, so files with the
                // same tags would get the same path. Only artist names are kept distinct.
                file.path = "/music/" + artist + "/" + year + " - " + album + "/" + file.facts.number + " "
                    + file.facts.title + ".flac";
                files.push_back(std::move(file));
            }
        }
    }
    return files;
}
