#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One output the desktop offers, named by what the "Output Device" setting
// stores: a PipeWire sink's node.name, or an ALSA card's id ("PCH",
// "Device") when no sound server runs. Both survive reboots and replugging,
// unlike card numbers and object ids.
struct Output_Device {
    std::string id;
    // As the desktop shows it.
    std::string description;
    // The ALSA card behind it, which exclusive mode opens as hw:N and
    // reserves as AudioN; -1 when it is no card (a null or Bluetooth sink).
    int alsa_card = -1;
};

bool operator==(const Output_Device& a, const Output_Device& b);
bool operator!=(const Output_Device& a, const Output_Device& b);

// The setting's value for "whatever the desktop plays to" (also what an
// empty value means).
inline constexpr const char* default_output_setting = "Default";

// What playback opens for the setting.
struct Output_Choice {
    // Play on the desktop's default output: asked for, or the chosen device
    // is gone.
    bool use_default = true;
    // Shared mode through PipeWire: the sink to set as target.object (its
    // node.name); empty for the default and without PipeWire.
    std::string pipewire_target;
    // Exclusive mode: the card to open as hw:N and reserve as AudioN; -1 for
    // the default card, also when the chosen sink is no ALSA card.
    int alsa_card = -1;
    // A device was chosen and is not present now. The setting keeps the
    // choice: the player pauses, tells "The output device is gone." and
    // plays on the default until the device returns.
    bool gone = false;
};

// Maps the setting's value to what to open, given the devices present now
// and whether they are PipeWire's sinks (else ALSA's cards).
Output_Choice choose_output(const std::string& setting, const std::vector<Output_Device>& devices, bool through_pipewire);

// Longest the list waits for the sound server at any one time.
inline constexpr std::chrono::seconds output_list_answer_time{2};

// The desktop's outputs, following hot-plug: PipeWire's audio sinks when a
// PipeWire daemon runs (a connection of the list's own, reconnecting when
// the server restarts), else ALSA's cards that can play, re-read every
// second. A device added or removed shows within about a second.
//
// Creation waits at most output_list_answer_time for the server's first
// listing, destruction never waits for the server: a frozen one leaves the
// list as it was.
class Output_Device_List {
public:
    using Card_Reader = std::function<std::vector<Output_Device>()>;

    Output_Device_List();
    // Lists what `read_cards` returns, called once here and then every
    // second on the list's thread, without asking PipeWire.
    explicit Output_Device_List(Card_Reader read_cards);
    ~Output_Device_List();
    Output_Device_List(const Output_Device_List&) = delete;
    Output_Device_List& operator=(const Output_Device_List&) = delete;

    // Any thread, cheap: the devices as last seen, sorted by description,
    // then id.
    std::vector<Output_Device> devices() const;
    std::optional<Output_Device> find(const std::string& id) const;
    bool through_pipewire() const noexcept { return pipewire; }

    // `changed` is called on the list's own thread after each change of
    // devices(); it should be quick (post to the UI thread). Once on_change
    // returns, the callback it replaced is not running and is never called
    // again; the callback must not call on_change itself.
    void on_change(std::function<void()> changed);

    struct Published;
    struct Sink_Watch;
    struct Card_Poll;

private:
    // Declared first so that it outlives the threads that publish to it.
    std::unique_ptr<Published> published;
    std::unique_ptr<Sink_Watch> sinks;
    std::unique_ptr<Card_Poll> cards;
    bool pipewire = false;
};

// The cards ALSA knows that have a playback device: id as the card's id,
// description as its name (else its long name).
std::vector<Output_Device> read_alsa_cards();
