// The next entry prepared ahead: the same samples as a preparation at its
// turn, and none when the two tracks do not fit in memory together.
#include "decoding/decoder.h"
#include "decoding/memory_budget.h"
#include "playback/prefetch.h"
#include "support/audio_fixtures.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

namespace {

struct Prepare_Case {
    const char* name;
    int source_rate;
    int channels;
    uint32_t output_rate;
    const char* dithering;
};

std::unique_ptr<Decoder> prepared_at_its_turn(const Prefetch_Request& request)
{
    auto decoder = std::make_unique<Decoder>();
    decoder->open_file(request.path);
    decoder->prepare_conversion(request.rate, request.dithering_mode);
    decoder->decode_track();
    decoder->normalize_track();
    return decoder;
}

TEST(Prefetch, PreparesTheSameSamplesAsAPreparationAtItsTurn)
{
    const Prepare_Case cases[] = {
        {"same rate", 44100, 2, 44100, "Rectangular"},
        {"resampled", 44100, 2, 48000, "Triangular"},
        {"six channels", 48000, 6, 44100, "Shibata"},
    };
    test_support::Temp_Folder folder;
    for (const Prepare_Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::Audio_Spec spec;
        spec.seconds = 1.5;
        spec.sample_rate = c.source_rate;
        spec.channels = c.channels;
        Prefetch_Request request;
        request.key = c.name;
        request.path = test_support::make_audio_file(folder.file(std::string(c.name) + ".flac"), spec);
        request.rate = c.output_rate;
        request.dithering_mode = c.dithering;

        Prefetch prefetch;
        prefetch.start(request);
        const std::unique_ptr<Decoder> ahead = prefetch.take(request);
        ASSERT_NE(ahead, nullptr);
        const std::unique_ptr<Decoder> at_turn = prepared_at_its_turn(request);
        EXPECT_EQ(ahead->output_rate(), c.output_rate);
        EXPECT_EQ(ahead->channel_buffer(0), at_turn->channel_buffer(0));
        EXPECT_EQ(ahead->channel_buffer(1), at_turn->channel_buffer(1));
        EXPECT_EQ(ahead->dither_method(), at_turn->dither_method());
        EXPECT_EQ(ahead->normalization_gain(), at_turn->normalization_gain());
    }
}

TEST(Prefetch, HandsOverOnlyWhatWasAskedFor)
{
    test_support::Temp_Folder folder;
    Prefetch_Request request;
    request.key = "A";
    request.path = test_support::make_audio_file(folder.file("a.flac"));
    request.rate = 44100;
    request.dithering_mode = "Rectangular";

    // Each differs from what was prepared: the prepared track is given up.
    struct Change {
        const char* name;
        void (*apply)(Prefetch_Request&);
    };
    const Change changes[] = {
        {"another entry", [](Prefetch_Request& r) { r.key = "B"; }},
        {"exclusive mode", [](Prefetch_Request& r) { r.exclusive = true; }},
        {"dithering mode", [](Prefetch_Request& r) { r.dithering_mode = "Triangular"; }},
        {"stream rate", [](Prefetch_Request& r) { r.rate = 48000; }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        Prefetch prefetch;
        prefetch.start(request);
        Prefetch_Request wanted = request;
        change.apply(wanted);
        EXPECT_EQ(prefetch.take(wanted), nullptr);
        // Given up, not kept for later.
        EXPECT_EQ(prefetch.take(request), nullptr);
    }

    Prefetch prefetch;
    prefetch.start(request);
    prefetch.keep_only("B");
    EXPECT_EQ(prefetch.held_key(), "");
    EXPECT_EQ(prefetch.take(request), nullptr);
    prefetch.start(request);
    prefetch.stop();
    EXPECT_EQ(prefetch.take(request), nullptr);
}

TEST(Prefetch, NoneWhenTheNextTrackDoesNotFitBesideThePlayingOne)
{
    test_support::Temp_Folder folder;
    test_support::Audio_Spec spec;
    spec.seconds = 2.0;
    Prefetch_Request request;
    request.key = "A";
    request.path = test_support::make_audio_file(folder.file("a.flac"), spec);
    request.rate = 44100;
    request.dithering_mode = "Rectangular";
    Decoder probe;
    probe.open_file(request.path);
    probe.prepare_conversion(request.rate, request.dithering_mode);
    const uint64_t next_bytes = estimate_track_bytes(probe.conversion_plan());

    // The playing track already holds its memory: what is left is less
    // than the next track needs.
    set_available_memory(next_bytes / 2);
    Prefetch prefetch;
    prefetch.start(request);
    EXPECT_EQ(prefetch.take(request), nullptr);
    EXPECT_TRUE(prefetch.refused_for_memory());

    // Room for it.
    set_available_memory(next_bytes * 4);
    prefetch.start(request);
    EXPECT_NE(prefetch.take(request), nullptr);
    EXPECT_FALSE(prefetch.refused_for_memory());
    set_available_memory(0);
}

// A decode that takes as long as the test wants and does not look at its
// cancel flag: nothing may wait for it.
class Latch {
public:
    void open()
    {
        std::lock_guard lock(mutex);
        opened = true;
        changed.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return opened; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool opened = false;
};

template <typename Predicate>
bool eventually(Predicate done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(Prefetch, AStopEndsAWaitingTakeAtOnceWhateverTheDecodeIsDoing)
{
    Latch latch;
    std::atomic<int> preparations{0};
    Prefetch prefetch([&](const Prefetch_Request&, std::atomic<bool>&) {
        ++preparations;
        latch.wait();
        Prefetch_Result result;
        result.decoder = std::make_unique<Decoder>();
        return result;
    });
    Prefetch_Request request;
    request.key = "next";
    request.rate = 44100;
    prefetch.start(request);
    auto taken = std::async(std::launch::async, [&] { return prefetch.take(request); });
    ASSERT_TRUE(eventually([&] { return prefetch.waiting_takes() == 1; }));
    // The decode is under way (a stop before it began would never start it).
    ASSERT_TRUE(eventually([&] { return preparations.load() == 1; }));

    // The stop returns, and so does the take, with nothing, while the decode
    // still runs; the bound only keeps a broken build from hanging here.
    auto stopped = std::async(std::launch::async, [&] { prefetch.stop(); });
    const bool stop_returned = stopped.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    const bool take_returned = taken.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    latch.open();
    ASSERT_TRUE(stop_returned);
    ASSERT_TRUE(take_returned);
    EXPECT_EQ(taken.get(), nullptr);
    EXPECT_EQ(prefetch.held_key(), "");

    // The decode that finishes after the stop is not handed over later.
    EXPECT_EQ(prefetch.take(request), nullptr);
    // A new request works as before.
    prefetch.start(request);
    EXPECT_NE(prefetch.take(request), nullptr);
    EXPECT_EQ(preparations.load(), 2);
}

// The nice value of thread `id` of this process.
int nice_of(pid_t id)
{
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(id));
    return errno == 0 ? nice : -100;
}

int nice_of_this_thread()
{
    return nice_of(static_cast<pid_t>(syscall(SYS_gettid)));
}

// The nice values of this process's threads named `name`.
std::vector<int> nice_of_threads_named(const std::string& name)
{
    std::vector<int> values;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm == name)
            values.push_back(nice_of(static_cast<pid_t>(std::stol(task.path().filename().string()))));
    }
    return values;
}

// Takes from the calling thread, and the threads it starts, the right to
// raise a thread's priority (which a test run as root has), as a user
// without it would run the player.
void give_up_raising_priority()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
    data[CAP_TO_INDEX(CAP_SYS_NICE)].effective &= ~CAP_TO_MASK(CAP_SYS_NICE);
    ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
    ASSERT_NE(setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), -1), 0);
}

// A memo that remembers nothing and notes the nice value of the thread that
// measured the track.
class Nice_Noting_Memo : public Peak_Memo {
public:
    std::string stamp_of(const std::string&) override { return "stamp"; }
    std::optional<Track_Peak> recall(const Peak_Query&, const std::string&) override { return std::nullopt; }
    void keep(const Peak_Query&, const std::string&, const Track_Peak&) override { measured_at = nice_of_this_thread(); }
    std::atomic<int> measured_at{-100};
};

// A long track is measured at the prefetch's lowered priority, but the
// converter that plays it for its whole length runs at normal priority.
TEST(Prefetch, AStreamedTracksConverterRunsAtNormalPriority)
{
    test_support::Temp_Folder folder;
    test_support::Audio_Spec spec;
    spec.seconds = 2.0;
    const std::string path = test_support::make_audio_file(folder.file("long.flac"), spec);
    std::thread([&] {
        give_up_raising_priority();
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_EQ(nice_of_this_thread(), 0);
        Nice_Noting_Memo memo;
        Prefetch_Request request;
        request.key = "long";
        request.path = path;
        request.rate = 48000;
        request.dithering_mode = "Shibata";
        request.peak_memo = &memo;
        request.whole_track_budget = 0;
        Prefetch prefetch;
        prefetch.start(request);
        const std::unique_ptr<Decoder> ahead = prefetch.take(request);
        ASSERT_NE(ahead, nullptr);
        ASSERT_TRUE(ahead->streamed());
        EXPECT_EQ(memo.measured_at.load(), 10);
        const std::vector<int> converters = nice_of_threads_named("track stream");
        ASSERT_FALSE(converters.empty());
        for (const int nice : converters)
            EXPECT_EQ(nice, 0);
    }).join();
}

} // namespace
