// The peaks of long tracks kept in the tag cache's file: given back only
// for the same file, span and rate, and gone with the file.
#include "library/peak_store.h"
#include "library/tag_cache.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

class Peak_Store_Test : public ::testing::Test {
protected:
    Peak_Store_Test()
    {
        write_audio("first");
        Tag_Cache cache(cache_file, std::chrono::seconds(0));
        const auto stamp = file_stamp(audio);
        cache.remember(audio, *stamp, File_Facts{});
        cache.save();
    }
    void write_audio(const std::string& content) const
    {
        std::ofstream out(audio, std::ios::binary | std::ios::trunc);
        out << content;
    }
    Peak_Query query(std::uint32_t rate = 48000, std::uint64_t start = 0, std::uint64_t end = 0) const
    {
        return Peak_Query{audio, start, end, rate};
    }

    test_support::Temp_Folder folder;
    const std::string audio = folder.file("long.flac");
    const std::string cache_file = folder.file("cache/tags.sqlite");
};

TEST_F(Peak_Store_Test, GivesBackAPeakOnlyForTheSameFileSpanAndRate)
{
    Peak_Store store(cache_file);
    const std::string stamp = store.stamp_of(audio);
    ASSERT_FALSE(stamp.empty());
    EXPECT_FALSE(store.recall(query(), stamp));
    store.keep(query(), stamp, Track_Peak{1.0625, 230400000});
    store.keep(query(48000, 100, 2000), stamp, Track_Peak{0.5, 1900});

    // Another store on the same file, as the next start of the player.
    Peak_Store later(cache_file);
    const auto found = later.recall(query(), stamp);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->peak, 1.0625);
    EXPECT_EQ(found->frames, 230400000u);
    EXPECT_EQ(later.recall(query(48000, 100, 2000), stamp)->frames, 1900u);
    EXPECT_FALSE(later.recall(query(44100), stamp));
    EXPECT_FALSE(later.recall(query(48000, 100, 2001), stamp));

    // The file written again is another file.
    write_audio("second, longer");
    const std::string changed = later.stamp_of(audio);
    EXPECT_NE(changed, stamp);
    EXPECT_FALSE(later.recall(query(), changed));
}

TEST_F(Peak_Store_Test, AFileGoneFromTheLibraryTakesItsPeaksAlong)
{
    Peak_Store store(cache_file);
    const std::string stamp = store.stamp_of(audio);
    store.keep(query(), stamp, Track_Peak{1.5, 1000});
    ASSERT_TRUE(store.recall(query(), stamp));
    {
        // A load that does not meet the file.
        Tag_Cache cache(cache_file, std::chrono::seconds(0));
        cache.save();
    }
    EXPECT_FALSE(Peak_Store(cache_file).recall(query(), stamp));
}

// Without a tag cache of this version there is nothing to read or write,
// and nothing is made.
TEST_F(Peak_Store_Test, AnythingButATagCacheAnswersNothing)
{
    const std::string missing = folder.file("none/tags.sqlite");
    const std::string garbage = folder.file("garbage.sqlite");
    std::ofstream(garbage) << "not a database";
    for (const std::string& path : {missing, garbage}) {
        SCOPED_TRACE(path);
        Peak_Store store(path);
        const std::string stamp = store.stamp_of(audio);
        store.keep(query(), stamp, Track_Peak{1.5, 1000});
        EXPECT_FALSE(store.recall(query(), stamp));
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_TRUE(Peak_Store(cache_file).stamp_of(folder.file("absent.flac")).empty());
}

} // namespace
