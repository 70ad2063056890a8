/*
 * Keeps a sorted list of output devices and tells one callback when the list changes. If a
 * PipeWire server answers at construction, Sink_Watch follows its Audio/Sink nodes and
 * Audio/Device objects on the library's loop thread. It binds each one to read its full properties
 * and publishes a sink once a sync round trip shows it is described. Otherwise Card_Poll rereads
 * the ALSA cards every second on its own thread. Both feed Published, which sorts each list,
 * compares it with the last one and calls the callback only on a real change. choose_output maps a
 * saved setting onto that list.
 */
#include "audio/output_devices.h"

#include "audio/thread_priority.h"

#include <alsa/asoundlib.h>
#include <pipewire/pipewire.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

// Used by the vector comparison in publish, so a change to any of these three fields counts as a
// new list.
bool operator==(const Output_Device& a, const Output_Device& b)
{
    return std::tie(a.id, a.description, a.alsa_card) == std::tie(b.id, b.description, b.alsa_card);
}

bool operator!=(const Output_Device& a, const Output_Device& b)
{
    return !(a == b);
}

// An empty or default setting leaves the choice at its defaults. A setting that names no listed
// device sets gone. A found device always gives its card, and its id as the PipeWire target only
// when output goes through PipeWire.
Output_Choice choose_output(const std::string& setting, const std::vector<Output_Device>& devices, bool through_pipewire)
{
    Output_Choice choice;
    if (setting.empty() || setting == default_output_setting)
        return choice;
    const auto device = std::find_if(devices.begin(), devices.end(), [&](const Output_Device& d) { return d.id == setting; });
    if (device == devices.end()) {
        choice.gone = true;
        return choice;
    }
    choice.use_default = false;
    if (through_pipewire)
        choice.pipewire_target = device->id;
    choice.alsa_card = device->alsa_card;
    return choice;
}

// What devices() returns, and who is told when it changes.
struct Output_Device_List::Published {
    mutable std::mutex mutex;
    std::vector<Output_Device> devices;
    // Held while the callback runs, so that replacing it waits for a call
    // under way.
    std::mutex callback_mutex;
    std::function<void()> callback;

    void publish(std::vector<Output_Device> list)
    {
        // Sorting by description and then id makes the comparison below independent of the order
        // in which the server or ALSA reports devices.
        std::sort(list.begin(), list.end(), [](const Output_Device& a, const Output_Device& b) {
            return std::tie(a.description, a.id) < std::tie(b.description, b.id);
        });
        {
            const std::lock_guard<std::mutex> lock(mutex);
            // An unchanged list returns here, so a sink that only resends its properties does not
            // wake the callback.
            if (list == devices)
                return;
            devices = std::move(list);
        }
        // The callback runs after the list mutex is released, so a callback that calls devices()
        // or find() does not deadlock.
        const std::lock_guard<std::mutex> lock(callback_mutex);
        if (callback)
            callback();
    }
};

// ALSA's cards, read again every second on a thread of its own.
struct Output_Device_List::Card_Poll {
    Published& published;
    Card_Reader read_cards;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;

    Card_Poll(Published& to, Card_Reader reader) : published(to), read_cards(std::move(reader))
    {
        // The first read happens before the thread starts, so devices() already has the cards when
        // construction returns.
        published.publish(read_cards());
        thread = std::thread([this] { run(); });
    }
    // Setting stopping under the lock and notifying ends the wait at once instead of after up to a
    // second. Joining before the members go keeps run from touching freed state.
    ~Card_Poll()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }
    Card_Poll(const Card_Poll&) = delete;
    Card_Poll& operator=(const Card_Poll&) = delete;

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate makes wait_for return true only when stopping is set; a timeout gives
        // false and a reread. The lock is dropped during the read, so the destructor never waits
        // for ALSA.
        while (!wake.wait_for(lock, std::chrono::seconds(1), [this] { return stopping; })) {
            lock.unlock();
            published.publish(read_cards());
            lock.lock();
        }
    }
};

namespace {

void init_pipewire()
{
    static std::once_flag once;
    // pw_init runs once per process, however many lists are built.
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

std::string text_of(const spa_dict* props, const char* key)
{
    // Null properties and missing keys both give an empty string.
    const char* value = props ? spa_dict_lookup(props, key) : nullptr;
    return value ? value : std::string();
}

// The desktop shows a sink by its description, else its nick, else its name.
std::string shown_name(const spa_dict* props)
{
    for (const char* key : {PW_KEY_NODE_DESCRIPTION, PW_KEY_NODE_NICK, PW_KEY_NODE_NAME}) {
        std::string text = text_of(props, key);
        if (!text.empty())
            return text;
    }
    return {};
}

// The ALSA card number a sink or device names, -1 when none.
int card_of(const spa_dict* props)
{
    // The keys are tried in order. A value counts only if it is fully numeric and in 0..1023:
    // "3x", "" and "-1" are skipped, and the next key is tried.
    for (const char* key : {"api.alsa.card", "api.alsa.pcm.card", "alsa.card"}) {
        const std::string text = text_of(props, key);
        char* end = nullptr;
        const long card = std::strtol(text.c_str(), &end, 10);
        if (!text.empty() && *end == '\0' && card >= 0 && card < 1024)
            return static_cast<int>(card);
    }
    return -1;
}

uint32_t id_of(const spa_dict* props, const char* key)
{
    const std::string text = text_of(props, key);
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    // Empty text, trailing characters or a value of SPA_ID_INVALID or above all give
    // SPA_ID_INVALID, which update's lookup then does not find.
    return text.empty() || *end != '\0' || value >= SPA_ID_INVALID ? SPA_ID_INVALID : static_cast<uint32_t>(value);
}

// A sink or an audio device we hold a proxy of, to read its full properties
// (the registry tells only a few).
struct Bound_Object {
    Output_Device_List::Sink_Watch* owner = nullptr;
    bool is_device = false;
    pw_proxy* proxy = nullptr;
    spa_hook listener{};
    // The round trip after which every property it has is known.
    int ready_seq = 0;
    // Set by on_done. update skips the object until then, so a sink is never published with half
    // its properties.
    bool described = false;

    std::string name;
    std::string shown;
    int card = -1;
    // The global id of the sink's device. update uses it to borrow the device's card when the sink
    // names none.
    uint32_t device = SPA_ID_INVALID;

    // The hook is removed before the proxy is destroyed, so no event reaches the object as it is
    // freed.
    ~Bound_Object()
    {
        spa_hook_remove(&listener);
        pw_proxy_destroy(proxy);
    }
};

} // namespace

struct Output_Device_List::Sink_Watch {
    Published& published;

    // Set once the first listing is complete (or the server hung up).
    std::mutex listed_mutex;
    std::condition_variable listed_changed;
    // Guarded by listed_mutex. start waits on it with a time limit.
    bool listed = false;

    // The rest is the loop thread's, or touched with the loop locked.
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    spa_hook core_listener{};
    pw_registry* registry = nullptr;
    spa_hook registry_listener{};
    spa_source* reconnect_timer = nullptr;
    bool connected = false;
    // The sequence number of the newest sync asked for. on_done compares replies against it.
    int last_sync = 0;
    // Keyed by registry global id. Erasing an entry destroys its proxy and listener.
    std::map<uint32_t, std::unique_ptr<Bound_Object>> bound;

    explicit Sink_Watch(Published& to) : published(to) {}
    ~Sink_Watch();
    Sink_Watch(const Sink_Watch&) = delete;
    Sink_Watch& operator=(const Sink_Watch&) = delete;

    bool start();
    bool connect();
    void disconnect();
    void request_sync();
    void bind(uint32_t id, bool is_device);
    void on_done(int seq);
    void mark_listed();
    void update();
};

namespace {

using Sink_Watch = Output_Device_List::Sink_Watch;

void read_props(Bound_Object& object, const spa_dict* props)
{
    // Devices carry only the card number; the name, shown text and device id are read for sinks
    // alone.
    object.card = card_of(props);
    if (object.is_device)
        return;
    object.name = text_of(props, PW_KEY_NODE_NAME);
    object.shown = shown_name(props);
    object.device = id_of(props, PW_KEY_DEVICE_ID);
}

void on_node_info(void* data, const pw_node_info* info)
{
    auto& object = *static_cast<Bound_Object*>(data);
    // Only a change of properties republishes. Other info changes leave the list alone.
    if (info->change_mask & PW_NODE_CHANGE_MASK_PROPS) {
        read_props(object, info->props);
        object.owner->update();
    }
}

void on_device_info(void* data, const pw_device_info* info)
{
    auto& object = *static_cast<Bound_Object*>(data);
    if (info->change_mask & PW_DEVICE_CHANGE_MASK_PROPS) {
        read_props(object, info->props);
        object.owner->update();
    }
}

// Each event table sets only its version and info callback; the other events stay null.
const pw_node_events node_events = [] {
    pw_node_events events{};
    events.version = PW_VERSION_NODE_EVENTS;
    events.info = on_node_info;
    return events;
}();

const pw_device_events device_events = [] {
    pw_device_events events{};
    events.version = PW_VERSION_DEVICE_EVENTS;
    events.info = on_device_info;
    return events;
}();

void on_global(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props)
{
    auto& watch = *static_cast<Sink_Watch*>(data);
    const std::string media_class = text_of(props, PW_KEY_MEDIA_CLASS);
    // Only nodes of class Audio/Sink and devices of class Audio/Device are bound. Every other
    // global is ignored.
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0 && media_class == "Audio/Sink")
        watch.bind(id, false);
    else if (std::strcmp(type, PW_TYPE_INTERFACE_Device) == 0 && media_class == "Audio/Device")
        watch.bind(id, true);
}

void on_global_remove(void* data, uint32_t id)
{
    auto& watch = *static_cast<Sink_Watch*>(data);
    // Only a removal of one of our objects republishes. Erasing also tears down its proxy.
    if (watch.bound.erase(id) != 0)
        watch.update();
}

const pw_registry_events registry_events = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = on_global;
    events.global_remove = on_global_remove;
    return events;
}();

void on_core_done(void* data, uint32_t id, int seq)
{
    // Only the core's replies answer the syncs requested by request_sync.
    if (id == PW_ID_CORE)
        static_cast<Sink_Watch*>(data)->on_done(seq);
}

void on_core_error(void* data, uint32_t id, int, int, const char*)
{
    // The core's own error ends the connection; an object's is its own.
    auto& watch = *static_cast<Sink_Watch*>(data);
    if (id == PW_ID_CORE) {
        // With connected false, update publishes an empty list. mark_listed then frees start's
        // wait, so a server that fails during the first listing does not hold start for the full
        // answer time.
        watch.connected = false;
        watch.update();
        watch.mark_listed();
    }
}

const pw_core_events core_events = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.done = on_core_done;
    events.error = on_core_error;
    return events;
}();

// A server that went away is looked for again each tick.
void on_reconnect_timer(void* data, uint64_t)
{
    auto& watch = *static_cast<Sink_Watch*>(data);
    // Fires every second on the loop thread. A live connection is left alone; a lost one is torn
    // down fully before a fresh connect.
    if (watch.connected)
        return;
    watch.disconnect();
    watch.connect();
}

} // namespace

Sink_Watch::~Sink_Watch()
{
    // The loop thread is stopped first, so nothing below races with events.
    if (loop)
        pw_thread_loop_stop(loop);
    // The timer is destroyed before disconnecting. It is only ever made after the loop exists, so
    // the loop lookup is valid here.
    if (reconnect_timer)
        pw_loop_destroy_source(pw_thread_loop_get_loop(loop), reconnect_timer);
    // The order runs from inner to outer: objects and core, then the context, then the loop they
    // run on.
    disconnect();
    if (context)
        pw_context_destroy(context);
    if (loop)
        pw_thread_loop_destroy(loop);
}

// False when no PipeWire daemon listens.
bool Sink_Watch::start()
{
    // The library's loop thread must not inherit a real-time caller's priority.
    const Normal_Priority normal;
    init_pipewire();
    // Each failure returns false with what was made so far kept in members. The owner then resets
    // the watch, and the destructor frees them.
    loop = pw_thread_loop_new("ormelin-outputs", nullptr);
    if (!loop)
        return false;
    context = pw_context_new(pw_thread_loop_get_loop(loop),
        pw_properties_new(PW_KEY_APP_NAME, "Ormelin 3 output list", nullptr), 0);
    if (!context || pw_thread_loop_start(loop) != 0)
        return false;
    // The loop thread is already running, so connecting and adding the timer happen with the loop
    // locked.
    pw_thread_loop_lock(loop);
    // Fails at once when no server listens; a frozen one accepts and is
    // found out by the wait below.
    const bool reached = connect();
    if (reached) {
        // The timer is added only when the first connect worked. It repeats every second with a
        // relative interval.
        reconnect_timer = pw_loop_add_timer(pw_thread_loop_get_loop(loop), on_reconnect_timer, this);
        if (reconnect_timer) {
            timespec interval{1, 0};
            pw_loop_update_timer(pw_thread_loop_get_loop(loop), reconnect_timer, &interval, &interval, false);
        }
    }
    pw_thread_loop_unlock(loop);
    if (!reached)
        return false;
    std::unique_lock<std::mutex> lock(listed_mutex);
    // Waits at most output_list_answer_time for the first full listing. A timeout still returns
    // true, because a server was reached; the list then fills as its answers arrive.
    listed_changed.wait_for(lock, output_list_answer_time, [this] { return listed; });
    return true;
}

bool Sink_Watch::connect()
{
    core = pw_context_connect(context, nullptr, 0);
    if (!core)
        return false;
    connected = true;
    // The listeners are added before the first sync, so its done reply reaches on_done.
    pw_core_add_listener(core, &core_listener, &core_events, this);
    registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(registry, &registry_listener, &registry_events, this);
    request_sync();
    return true;
}

void Sink_Watch::disconnect()
{
    // The bound proxies belong to this core, so they are destroyed before the core is
    // disconnected.
    bound.clear();
    if (registry) {
        spa_hook_remove(&registry_listener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
        registry = nullptr;
    }
    if (core) {
        spa_hook_remove(&core_listener);
        // Does not wait for the server: a frozen one costs nothing.
        pw_core_disconnect(core);
        core = nullptr;
    }
    connected = false;
}

void Sink_Watch::request_sync()
{
    // The new sequence number becomes last_sync. Every later reply is matched against the most
    // recent one.
    last_sync = pw_core_sync(core, PW_ID_CORE, last_sync);
}

void Sink_Watch::bind(uint32_t id, bool is_device)
{
    // A global already bound is left as it is.
    if (bound.count(id))
        return;
    auto* proxy = static_cast<pw_proxy*>(is_device
            ? pw_registry_bind(registry, id, PW_TYPE_INTERFACE_Device, PW_VERSION_DEVICE, 0)
            : pw_registry_bind(registry, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
    if (!proxy)
        return;
    auto object = std::make_unique<Bound_Object>();
    object->owner = this;
    object->is_device = is_device;
    object->proxy = proxy;
    // The listener table matches the proxy's kind, and the Bound_Object is the data the info
    // callbacks cast back.
    pw_proxy_add_object_listener(proxy, &object->listener, is_device ? static_cast<const void*>(&device_events)
                                                                      : static_cast<const void*>(&node_events), object.get());
    // The server answers a bind with the object's info before it answers
    // the round trip asked after it.
    request_sync();
    // Each bind asks its own sync. This object counts as described once that sync or any later one
    // is answered.
    object->ready_seq = last_sync;
    bound[id] = std::move(object);
}

void Sink_Watch::on_done(int seq)
{
    bool changed = false;
    for (auto& entry : bound) {
        Bound_Object& object = *entry.second;
        // Replies come in order. For example, with A bound at sync 5 and B at sync 6, done(6)
        // marks both A and B even if A's own reply was not matched.
        if (!object.described && (object.ready_seq == seq || seq == last_sync)) {
            object.described = true;
            changed = true;
        }
    }
    if (changed)
        update();
    // Listed only when the newest sync is answered. Binds made during the listing push last_sync
    // on, so the wait covers their info too.
    if (seq == last_sync)
        mark_listed();
}

void Sink_Watch::mark_listed()
{
    {
        const std::lock_guard<std::mutex> lock(listed_mutex);
        listed = true;
    }
    listed_changed.notify_all();
}

// Publishes the sinks whose properties are all known.
void Sink_Watch::update()
{
    std::vector<Output_Device> list;
    for (const auto& [id, object] : bound) {
        // A server that hung up lists nothing: its sinks are gone with it.
        if (!connected || object->is_device || !object->described || object->name.empty())
            continue;
        int card = object->card;
        const auto device = bound.find(object->device);
        // The device id in the sink's properties is a registry global id, so the device's
        // Bound_Object is found in the same map.
        if (card < 0 && device != bound.end())
            card = device->second->card;
        // The sink's node.name becomes the device id, which is what a setting stores and what
        // choose_output uses as the PipeWire target.
        list.push_back({object->name, object->shown, card});
    }
    published.publish(std::move(list));
}

Output_Device_List::Output_Device_List() : published(std::make_unique<Published>())
{
    // The watch needs the published list, so it is built after Published. If no server answers,
    // the partial watch is freed and ALSA polling takes over.
    sinks = std::make_unique<Sink_Watch>(*published);
    pipewire = sinks->start();
    if (!pipewire) {
        sinks.reset();
        cards = std::make_unique<Card_Poll>(*published, read_alsa_cards);
    }
}

// Skips PipeWire entirely and polls with the given reader.
Output_Device_List::Output_Device_List(Card_Reader read_cards)
    : published(std::make_unique<Published>()), cards(std::make_unique<Card_Poll>(*published, std::move(read_cards)))
{
}

Output_Device_List::~Output_Device_List() = default;

std::vector<Output_Device> Output_Device_List::devices() const
{
    const std::lock_guard<std::mutex> lock(published->mutex);
    // Returns a copy, so the caller can keep it while the list changes.
    return published->devices;
}

std::optional<Output_Device> Output_Device_List::find(const std::string& id) const
{
    const std::lock_guard<std::mutex> lock(published->mutex);
    for (const Output_Device& device : published->devices) {
        if (device.id == id)
            return device;
    }
    return std::nullopt;
}

void Output_Device_List::on_change(std::function<void()> changed)
{
    const std::lock_guard<std::mutex> lock(published->callback_mutex);
    // The new callback is first called at the next change, not at once for the current list.
    published->callback = std::move(changed);
}

namespace {

struct Ctl_Close {
    void operator()(snd_ctl_t* ctl) const noexcept { snd_ctl_close(ctl); }
};
struct Card_Info_Free {
    void operator()(snd_ctl_card_info_t* info) const noexcept { snd_ctl_card_info_free(info); }
};
struct Pcm_Info_Free {
    void operator()(snd_pcm_info_t* info) const noexcept { snd_pcm_info_free(info); }
};

// Whether any of the card's PCM devices plays (a microphone is no output).
bool plays(snd_ctl_t* ctl)
{
    snd_pcm_info_t* raw = nullptr;
    if (snd_pcm_info_malloc(&raw) < 0)
        return false;
    const std::unique_ptr<snd_pcm_info_t, Pcm_Info_Free> info(raw);
    int device = -1;
    // Starting at -1 asks ALSA for the first device. A returned -1 ends the walk.
    while (snd_ctl_pcm_next_device(ctl, &device) >= 0 && device >= 0) {
        snd_pcm_info_set_device(info.get(), static_cast<unsigned>(device));
        snd_pcm_info_set_subdevice(info.get(), 0);
        snd_pcm_info_set_stream(info.get(), SND_PCM_STREAM_PLAYBACK);
        // The first device that answers for playback is enough.
        if (snd_ctl_pcm_info(ctl, info.get()) >= 0)
            return true;
    }
    return false;
}

} // namespace

std::vector<Output_Device> read_alsa_cards()
{
    std::vector<Output_Device> cards;
    snd_ctl_card_info_t* raw_info = nullptr;
    if (snd_ctl_card_info_malloc(&raw_info) < 0)
        return cards;
    const std::unique_ptr<snd_ctl_card_info_t, Card_Info_Free> info(raw_info);
    int card = -1;
    while (snd_card_next(&card) >= 0 && card >= 0) {
        snd_ctl_t* raw_ctl = nullptr;
        // Opened non-blocking; a card that cannot be opened is left out of this read.
        if (snd_ctl_open(&raw_ctl, ("hw:" + std::to_string(card)).c_str(), SND_CTL_NONBLOCK) < 0)
            continue;
        const std::unique_ptr<snd_ctl_t, Ctl_Close> ctl(raw_ctl);
        // A card whose info fails, or one with no playback device, is skipped.
        if (snd_ctl_card_info(ctl.get(), info.get()) < 0 || !plays(ctl.get()))
            continue;
        Output_Device device;
        device.id = snd_ctl_card_info_get_id(info.get());
        device.alsa_card = card;
        // The short name is preferred over the long name. The card id is used only when both are
        // missing or empty.
        for (const char* text : {snd_ctl_card_info_get_name(info.get()), snd_ctl_card_info_get_longname(info.get())}) {
            if (device.description.empty() && text)
                device.description = text;
        }
        if (device.description.empty())
            device.description = device.id;
        cards.push_back(std::move(device));
    }
    return cards;
}
