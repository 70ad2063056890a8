// The desktop's outputs for the "Output Device" setting: what a setting
// value opens, ALSA's cards through a fake reader (the machine has no
// card), and PipeWire's sinks read from a headless server with null sinks
// of the test's own, added and removed while a list follows them.
#include "audio/output_devices.h"

#include "support/sound_server.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <ostream>
#include <thread>

using namespace test_support;

void PrintTo(const Output_Device& device, std::ostream* out)
{
    *out << "{" << device.id << ", \"" << device.description << "\", card " << device.alsa_card << "}";
}

namespace {

using Steady = std::chrono::steady_clock;

// How long a state the server or the list reaches by itself may take on a
// loaded machine; a state is awaited, never a time.
constexpr auto state_bound = std::chrono::seconds(20);

::testing::AssertionResult eventually(const std::function<bool()>& holds, const Output_Device_List& list)
{
    const auto deadline = Steady::now() + state_bound;
    while (!holds()) {
        if (Steady::now() > deadline)
            return ::testing::AssertionFailure() << "the list stayed " << ::testing::PrintToString(list.devices());
        QThread::msleep(20);
    }
    return ::testing::AssertionSuccess();
}

// Counts the list's change calls.
struct Change_Counter {
    explicit Change_Counter(Output_Device_List& list)
    {
        list.on_change([this] { ++calls; });
    }
    std::atomic<int> calls{0};
};

// Runs `work` on a thread of its own; true when it ended within the bound.
// A thread that did not is left behind, so the test fails instead of hanging.
bool ends_in_time(std::function<void()> work)
{
    auto task = std::make_shared<std::packaged_task<void()>>(std::move(work));
    std::future<void> done = task->get_future();
    std::thread thread([task] { (*task)(); });
    if (done.wait_for(state_bound) != std::future_status::ready) {
        thread.detach();
        return false;
    }
    thread.join();
    return true;
}

} // namespace

TEST(Choose_Output, MapsTheSettingToWhatPlaybackOpens)
{
    const std::vector<Output_Device> sinks = {
        {"alsa_output.usb-Dac-00.analog-stereo", "USB DAC", 1},
        {"bluez_output.00_11_22.1", "Headphones", -1},
    };
    const std::vector<Output_Device> cards = {{"PCH", "HDA Intel PCH", 0}, {"Device", "USB Audio Device", 1}};
    struct Case {
        const char* name;
        std::string setting;
        const std::vector<Output_Device>& devices;
        bool through_pipewire;
        Output_Choice expected;
    };
    const Case cases[] = {
        {"Default", "Default", sinks, true, {true, "", -1, false}},
        {"an unset setting", "", cards, false, {true, "", -1, false}},
        {"a present ALSA sink", "alsa_output.usb-Dac-00.analog-stereo", sinks, true,
            {false, "alsa_output.usb-Dac-00.analog-stereo", 1, false}},
        {"a present sink with no card", "bluez_output.00_11_22.1", sinks, true, {false, "bluez_output.00_11_22.1", -1, false}},
        {"an absent sink", "alsa_output.pci-0000_00_1f.3.analog-stereo", sinks, true, {true, "", -1, true}},
        {"an ALSA card", "Device", cards, false, {false, "", 1, false}},
        {"an absent ALSA card", "Headset", cards, false, {true, "", -1, true}},
        // Ids of one back end are not the other's: a card's id under PipeWire
        // is as gone as a sink's name without it.
        {"a card's id among sinks", "PCH", sinks, true, {true, "", -1, true}},
        {"a sink's name among cards", "bluez_output.00_11_22.1", cards, false, {true, "", -1, true}},
    };
    for (const Case& c : cases) {
        const Output_Choice choice = choose_output(c.setting, c.devices, c.through_pipewire);
        EXPECT_EQ(choice.use_default, c.expected.use_default) << c.name;
        EXPECT_EQ(choice.pipewire_target, c.expected.pipewire_target) << c.name;
        EXPECT_EQ(choice.alsa_card, c.expected.alsa_card) << c.name;
        EXPECT_EQ(choice.gone, c.expected.gone) << c.name;
    }
}

// Cards come and go under a fake reader as a USB card does.
TEST(Output_Device_List_Cards, ListsCardsInOrderAndFollowsThem)
{
    std::mutex mutex;
    std::vector<Output_Device> present = {
        {"NVidia", "HDA NVidia", 1}, {"PCH", "HDA Intel PCH", 0}, {"Device_1", "USB Audio Device", 3}};
    Output_Device_List list([&] {
        const std::lock_guard<std::mutex> lock(mutex);
        return present;
    });
    Change_Counter changes(list);
    EXPECT_FALSE(list.through_pipewire());
    EXPECT_EQ(list.devices(), (std::vector<Output_Device>{{"PCH", "HDA Intel PCH", 0}, {"NVidia", "HDA NVidia", 1},
                                  {"Device_1", "USB Audio Device", 3}}));
    ASSERT_TRUE(list.find("PCH"));
    EXPECT_EQ(list.find("PCH")->alsa_card, 0);
    EXPECT_FALSE(list.find("Device"));

    {
        const std::lock_guard<std::mutex> lock(mutex);
        present.push_back({"Device", "USB Audio Device", 2});
    }
    EXPECT_TRUE(eventually([&] { return list.find("Device") && changes.calls == 1; }, list));
    // A second card of the same make: the ids keep their order.
    EXPECT_EQ(list.devices()[2], (Output_Device{"Device", "USB Audio Device", 2}));

    {
        const std::lock_guard<std::mutex> lock(mutex);
        present.erase(present.begin() + 1);
    }
    EXPECT_TRUE(eventually([&] { return !list.find("PCH") && changes.calls == 2; }, list));
    EXPECT_EQ(list.devices().size(), 3u);
}

// Without a sound server the list is ALSA's own cards, whatever this
// machine has (none, usually).
TEST(Output_Device_List_Alone, WithoutPipewireListsAlsaCards)
{
    // A server name nobody listens on: the connection fails at once.
    qputenv("PIPEWIRE_REMOTE", "ormelin-test-no-such-server");
    {
        const Output_Device_List list;
        EXPECT_FALSE(list.through_pipewire());
        for (const Output_Device& device : list.devices()) {
            EXPECT_FALSE(device.id.empty());
            EXPECT_FALSE(device.description.empty());
            EXPECT_GE(device.alsa_card, 0);
        }
    }
    // Once the list's thread has ended, which reads the environment too.
    qunsetenv("PIPEWIRE_REMOTE");
}

class Output_Device_List_Pipewire : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new Sound_Server(48000);
        if (!server->ready())
            return;
        server->enter();
        create_node("node.name=zeta-sink node.description=\"Zeta Speakers\" media.class=Audio/Sink");
        create_node("node.name=alpha-sink node.nick=\"Alpha Nick\" media.class=Audio/Sink");
        // A microphone is no output.
        create_node("node.name=test-source node.description=\"Test Microphone\" media.class=Audio/Source/Virtual");
        for (const char* name : {"zeta-sink", "alpha-sink", "test-source"})
            server->wait_for_node(QStringLiteral("\"node.name\": \"%1\"").arg(QLatin1String(name)));
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        if (!server->ready())
            GTEST_SKIP() << "PipeWire cannot start here: " << server->why().toStdString();
    }

    // A null node at 48 kHz with `properties`; returns once pw-cli made it.
    static void create_node(const std::string& properties)
    {
        server->run(QStringLiteral("pw-cli"),
            {QStringLiteral("create-node"), QStringLiteral("adapter"),
                QStringLiteral("{ factory.name=support.null-audio-sink object.linger=true audio.position=[ FL FR ] "
                               "audio.rate=48000 %1 }")
                    .arg(QString::fromStdString(properties))});
    }
    // The object id of the node named `name`, -1 when there is none.
    static int node_id(const QString& name)
    {
        const QJsonArray objects = QJsonDocument::fromJson(server->nodes().toUtf8()).array();
        for (const auto& value : objects) {
            const QJsonObject object = value.toObject();
            const QJsonObject props = object.value(QStringLiteral("info")).toObject().value(QStringLiteral("props")).toObject();
            if (props.value(QStringLiteral("node.name")) == name)
                return object.value(QStringLiteral("id")).toInt();
        }
        return -1;
    }

    static Sound_Server* server;
};

Sound_Server* Output_Device_List_Pipewire::server = nullptr;

// Sinks only, named as the desktop names them (description, else nick,
// else node.name), in order of that name; null sinks are no ALSA card.
TEST_F(Output_Device_List_Pipewire, ListsTheSinksByTheNamesTheDesktopShows)
{
    const Output_Device_List list;
    EXPECT_TRUE(list.through_pipewire());
    // The first listing is complete when creation returns.
    EXPECT_EQ(list.devices(), (std::vector<Output_Device>{{"alpha-sink", "Alpha Nick", -1},
                                  {"zeta-sink", "Zeta Speakers", -1}, {"test-sink", "test-sink", -1}}));
    ASSERT_TRUE(list.find("zeta-sink"));
    EXPECT_EQ(list.find("zeta-sink")->description, "Zeta Speakers");
    EXPECT_FALSE(list.find("test-source"));
}

TEST_F(Output_Device_List_Pipewire, FollowsASinkAddedAndRemoved)
{
    Output_Device_List list;
    Change_Counter changes(list);
    // Named the way an ALSA card's sink names its card.
    const Output_Device late{"late-sink", "Late Output", 2};

    auto since = Steady::now();
    create_node("node.name=late-sink node.description=\"Late Output\" media.class=Audio/Sink api.alsa.pcm.card=2");
    EXPECT_TRUE(eventually([&] { return list.find("late-sink") == late && changes.calls >= 1; }, list));
    const auto appeared = std::chrono::duration<double, std::milli>(Steady::now() - since).count();
    EXPECT_EQ(list.devices().size(), 4u);

    const int calls = changes.calls;
    const int id = node_id(QStringLiteral("late-sink"));
    ASSERT_GE(id, 0);
    since = Steady::now();
    // As unplugging its card does.
    server->run(QStringLiteral("pw-cli"), {QStringLiteral("destroy"), QString::number(id)});
    EXPECT_TRUE(eventually([&] { return !list.find("late-sink") && changes.calls > calls; }, list));
    const auto disappeared = std::chrono::duration<double, std::milli>(Steady::now() - since).count();
    EXPECT_EQ(list.devices().size(), 3u);
    std::printf("a sink showed %.0f ms after pw-cli started making it and left %.0f ms after pw-cli started destroying it\n", appeared,
        disappeared);
}

// A hung server costs creation the answer time at most and destruction
// nothing; the list fills once the server answers again.
TEST_F(Output_Device_List_Pipewire, AFrozenServerHoldsNothingUp)
{
    auto before = std::make_unique<Output_Device_List>();
    server->freeze();
    std::unique_ptr<Output_Device_List> during;
    const bool ended = ends_in_time([&] {
        during = std::make_unique<Output_Device_List>();
        before.reset();
    });
    server->thaw();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(during->through_pipewire());
    EXPECT_TRUE(eventually([&] { return during->devices().size() == 3; }, *during));
}

// A server that ends takes its sinks with it; once it is back, so are they.
TEST(Output_Device_List_Server_End, SinksLeaveWithTheServerAndComeBackWithIt)
{
    Sound_Server server(48000);
    if (!server.ready())
        GTEST_SKIP() << "PipeWire cannot start here: " << server.why().toStdString();
    server.enter();
    Output_Device_List list;
    Change_Counter changes(list);
    ASSERT_TRUE(list.find("test-sink"));
    server.kill_server();
    EXPECT_TRUE(eventually([&] { return list.devices().empty() && changes.calls >= 1; }, list));
    EXPECT_TRUE(list.through_pipewire());

    // Restarted without its session manager, which a sink made by hand
    // does not need.
    QProcess restarted;
    restarted.setProcessEnvironment(server.environment());
    restarted.setStandardOutputFile(QProcess::nullDevice());
    restarted.setStandardErrorFile(QProcess::nullDevice());
    restarted.start(QStringLiteral("pipewire"), QStringList());
    ASSERT_TRUE(restarted.waitForStarted());
    // pw-cli fails until the new server listens.
    EXPECT_TRUE(eventually([&] { return server.add_sink(QStringLiteral("back-sink"), 48000); }, list));
    EXPECT_TRUE(eventually([&] { return list.find("back-sink").has_value(); }, list));
    restarted.kill();
    restarted.waitForFinished();
}
