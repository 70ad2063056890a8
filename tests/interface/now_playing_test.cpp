// The playing track's facts as the UI thread sees them (the desktop's media
// controls read them): a copy that playback publishes in order, never a
// pointer into a library that a rescan frees on the playback worker.
#include "playback/playback_fixture.h"

#include <filesystem>

namespace {

class Now_Playing_Test : public Playback_Fixture {
protected:
    // What a reader on the UI thread may see: no track, or one of the
    // library's tracks with its artist and album.
    bool sane(const std::optional<Now_Playing>& facts) const
    {
        if (!facts)
            return true;
        return facts->artist == "Artist" && facts->album == "Album" && facts->year == "2000"
            && facts->title.size() == 2 && facts->title[0] == 'T' && facts->path.find("/music/") != std::string::npos;
    }
};

TEST_F(Now_Playing_Test, facts_arrive_before_the_text_that_shows_them)
{
    make_library(3, 20.0);
    start_engine();
    load_library();
    ASSERT_TRUE(interface_object->now_playing().has_value());
    EXPECT_EQ(interface_object->now_playing()->title, "T1");
    EXPECT_EQ(interface_object->now_playing()->number, "1");

    std::vector<std::string> mismatches;
    QObject::connect(interface_object.get(), &QML_Interface::playing_track_text_changed, [&] {
        const QString shown = text();
        if (!shown.startsWith("Artist - Album - "))
            return;
        const auto& facts = interface_object->now_playing();
        if (!facts || shown != QString::fromStdString("Artist - Album - " + facts->title))
            mismatches.push_back(shown.toStdString() + " while the facts name "
                + (facts ? facts->title : std::string("no track")));
    });
    interface_object->next();
    ASSERT_TRUE(wait_until([&] { return text() == "Artist - Album - T2"; }, 30000)) << text().toStdString();
    EXPECT_TRUE(mismatches.empty()) << mismatches.front();
    EXPECT_EQ(interface_object->now_playing()->title, "T2");
}

TEST_F(Now_Playing_Test, reading_the_facts_while_rescans_free_the_library_is_safe)
{
    make_library(3, 0.5);
    start_engine();
    load_library();
    int reads = 0;
    int insane = 0;
    auto read_facts = [&] {
        // Every field is read, as the media controls' Metadata does.
        const auto facts = interface_object->now_playing();
        ++reads;
        if (!sane(facts))
            ++insane;
        return false;
    };
    for (int round = 0; round < 4; ++round) {
        // Playing, so the worker frees the library while a track is loaded
        // and the task is busy with it.
        interface_object->play();
        wait_until([&] { return interface_object->read_playing(); }, 10000);
        if (round == 2) {
            // The rescan drops the loaded track from the library.
            std::filesystem::remove(folder.file("music/Artist/Album/1.flac"));
        }
        interface_object->loadLibrary();
        while (engine->loader().busy() || interface_object->property("loading").toBool()) {
            read_facts();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        settle();
        ASSERT_TRUE(interface_object->now_playing().has_value()) << round;
        EXPECT_EQ(interface_object->now_playing()->title, round < 2 ? "T1" : "T2") << round;
    }
    EXPECT_GT(reads, 0);
    EXPECT_EQ(insane, 0);
}

} // namespace
