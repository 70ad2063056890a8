#include "audio/pipewire_path_watch.h"

#include "audio/thread_priority.h"

#include <pipewire/extensions/metadata.h>
#include <pipewire/extensions/profiler.h>
#include <pipewire/impl-module.h>
#include <pipewire/pipewire.h>
#include <spa/debug/types.h>
#include <spa/param/audio/format-utils.h>
#include <spa/param/audio/type-info.h>
#include <spa/param/profiler.h>
#include <spa/param/props.h>
#include <spa/pod/iter.h>
#include <spa/pod/parser.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>

namespace {

// The server is asked whether it still answers this often; one that has
// owed an answer for path_watch_answer_time is taken for hung.
constexpr std::chrono::milliseconds ping_interval{500};
constexpr const char* stream_class = "Stream/Output/Audio";

void init_library()
{
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// The clock PipeWire stamps its graph cycles with.
int64_t monotonic_nanoseconds() noexcept
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * SPA_NSEC_PER_SEC + now.tv_nsec;
}

std::string text_of(const spa_dict* props, const char* key)
{
    const char* value = props ? spa_dict_lookup(props, key) : nullptr;
    return value ? value : std::string();
}

uint32_t id_of(const spa_dict* props, const char* key)
{
    const std::string text = text_of(props, key);
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    return text.empty() || *end != '\0' || value >= SPA_ID_INVALID ? SPA_ID_INVALID : static_cast<uint32_t>(value);
}

// The name inside a default-node value, {"name":"alsa_output.pci…"}.
std::string json_name(const char* value)
{
    const char* key = value ? std::strstr(value, "\"name\"") : nullptr;
    const char* open = key ? std::strchr(key + 6, '"') : nullptr;
    const char* close = open ? std::strchr(open + 1, '"') : nullptr;
    return close ? std::string(open + 1, close) : std::string();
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

// What the registry tells of an object, kept for as long as it exists.
struct Node_Global {
    std::string name;
    std::string media_class;
    std::string shown;
    uint64_t serial = 0;
};

struct Link_Global {
    uint32_t output_node = SPA_ID_INVALID;
    uint32_t input_node = SPA_ID_INVALID;
};

// The last graph cycle the profiler reported of one driver.
struct Driver_Cycle {
    uint32_t rate = 0;
    int64_t nanoseconds = 0;
    std::vector<uint32_t> followers;
};

// A node we hold a proxy of: the sink, our stream and the other streams.
struct Bound_Node {
    Pipewire_Path_Watch::State* owner = nullptr;
    uint32_t id = SPA_ID_INVALID;
    pw_proxy* proxy = nullptr;
    spa_hook listener{};

    bool has_info = false;
    // Its info and the params it announced first have all come.
    bool described = false;
    pw_node_state state = PW_NODE_STATE_CREATING;
    // When we learnt of its last state change; cycles before it are stale.
    int64_t state_since = 0;
    std::string shown;
    // What made it, and a Bluetooth sink's codec.
    std::string factory;
    std::string codec;
    // Flags of its params as last announced: a change flips their serial bit.
    std::map<uint32_t, uint32_t> param_flags;

    uint32_t format_rate = 0;
    int format_channels = 0;
    std::string format_name;
    // Its Format was announced changed and the new one is still being asked
    // for: kept meanwhile, cleared if none comes (a suspended node has none).
    bool format_asked = false;

    std::vector<float> channel_volumes;
    float master_volume = 1.0f;
    bool muted = false;

    ~Bound_Node()
    {
        spa_hook_remove(&listener);
        pw_proxy_destroy(proxy);
    }
};

} // namespace

struct Pipewire_Path_Watch::State {
    std::string followed_name;

    // What facts() returns, for any thread.
    mutable std::mutex published_mutex;
    std::condition_variable published_changed;
    Device_Path published;
    uint32_t published_format_rate = 0;
    bool published_settled = false;

    // The rest is the loop thread's, or touched with the loop locked.
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    spa_hook core_listener{};
    pw_registry* registry = nullptr;
    spa_hook registry_listener{};
    spa_source* ping_timer = nullptr;
    pw_proxy* metadata = nullptr;
    spa_hook metadata_listener{};
    uint32_t metadata_id = SPA_ID_INVALID;
    pw_proxy* profiler = nullptr;
    spa_hook profiler_listener{};
    uint32_t profiler_id = SPA_ID_INVALID;

    bool connected = false;
    // Round trips: the last one asked for, whether it is still out, and for
    // how many ticks of the timer the server has not answered anything.
    int last_sync = 0;
    bool sync_pending = false;
    int silent_ticks = 0;
    bool answering = true;
    // Every answer to what we asked up to some round trip has come.
    bool settled = false;

    std::map<uint32_t, Node_Global> nodes;
    std::map<uint32_t, Link_Global> links;
    std::map<uint32_t, Driver_Cycle> drivers;
    std::map<uint32_t, std::unique_ptr<Bound_Node>> bound;
    // Proxies no longer needed, destroyed on the next tick of the timer: the
    // event that made them so may be one of their own.
    std::vector<std::unique_ptr<Bound_Node>> retired;
    std::string default_sink;
    uint32_t follow_id = SPA_ID_INVALID;
    uint32_t followed = SPA_ID_INVALID;
    uint32_t sink = SPA_ID_INVALID;

    ~State();
    void request_sync();
    void bind_node(uint32_t id);
    void forget(uint32_t id);
    void update();
    uint32_t find_followed() const;
    uint32_t find_sink() const;
    uint32_t graph_rate(const Bound_Node& node) const;
    int other_streams() const;
    void publish(const Device_Path& path, uint32_t format_rate);
};

namespace {

using State = Pipewire_Path_Watch::State;

void read_format(Bound_Node& node, const spa_pod* param)
{
    uint32_t media_type = 0;
    uint32_t media_subtype = 0;
    spa_audio_info_raw info{};
    if (spa_format_parse(param, &media_type, &media_subtype) < 0 || media_type != SPA_MEDIA_TYPE_audio
        || media_subtype != SPA_MEDIA_SUBTYPE_raw || spa_format_audio_raw_parse(param, &info) < 0)
        return;
    const char* name = spa_debug_type_find_short_name(spa_type_audio_format, info.format);
    node.format_rate = info.rate;
    node.format_channels = static_cast<int>(info.channels);
    node.format_name = name ? name : "";
    node.format_asked = false;
}

void read_props(Bound_Node& node, const spa_pod* param)
{
    if (!spa_pod_is_object_type(param, SPA_TYPE_OBJECT_Props))
        return;
    if (const spa_pod_prop* prop = spa_pod_find_prop(param, nullptr, SPA_PROP_channelVolumes)) {
        float values[SPA_AUDIO_MAX_CHANNELS];
        const uint32_t count = spa_pod_copy_array(&prop->value, SPA_TYPE_Float, values, SPA_AUDIO_MAX_CHANNELS);
        node.channel_volumes.assign(values, values + count);
    }
    if (const spa_pod_prop* prop = spa_pod_find_prop(param, nullptr, SPA_PROP_volume))
        spa_pod_get_float(&prop->value, &node.master_volume);
    bool muted = false;
    if (const spa_pod_prop* prop = spa_pod_find_prop(param, nullptr, SPA_PROP_mute);
        prop && spa_pod_get_bool(&prop->value, &muted) >= 0)
        node.muted = muted;
}

void on_node_info(void* data, const pw_node_info* info)
{
    auto& node = *static_cast<Bound_Node*>(data);
    node.has_info = true;
    if ((info->change_mask & PW_NODE_CHANGE_MASK_STATE) && info->state != node.state) {
        node.state = info->state;
        node.state_since = monotonic_nanoseconds();
    }
    if (info->change_mask & PW_NODE_CHANGE_MASK_PROPS) {
        node.shown = shown_name(info->props);
        node.factory = text_of(info->props, PW_KEY_FACTORY_NAME);
        node.codec = text_of(info->props, "api.bluez5.codec");
    }
    if (info->change_mask & PW_NODE_CHANGE_MASK_PARAMS) {
        for (uint32_t i = 0; i < info->n_params; ++i) {
            const spa_param_info& param = info->params[i];
            if (param.id != SPA_PARAM_Format && param.id != SPA_PARAM_Props)
                continue;
            const auto known = node.param_flags.find(param.id);
            if (known != node.param_flags.end() && known->second == param.flags)
                continue;
            node.param_flags[param.id] = param.flags;
            if (param.id == SPA_PARAM_Format)
                node.format_asked = true;
            if (param.flags & SPA_PARAM_INFO_READ)
                pw_node_enum_params(reinterpret_cast<pw_node*>(node.proxy), 0, param.id, 0, UINT32_MAX, nullptr);
        }
        node.owner->request_sync();
    }
    node.owner->update();
}

void on_node_param(void* data, int, uint32_t id, uint32_t, uint32_t, const spa_pod* param)
{
    auto& node = *static_cast<Bound_Node*>(data);
    if (!param)
        return;
    if (id == SPA_PARAM_Format)
        read_format(node, param);
    else if (id == SPA_PARAM_Props)
        read_props(node, param);
    node.owner->update();
}

const pw_node_events node_events = [] {
    pw_node_events events{};
    events.version = PW_VERSION_NODE_EVENTS;
    events.info = on_node_info;
    events.param = on_node_param;
    return events;
}();

int on_metadata_property(void* data, uint32_t subject, const char* key, const char*, const char* value)
{
    auto& state = *static_cast<State*>(data);
    // A null key clears every property.
    if (subject == PW_ID_CORE && (!key || std::strcmp(key, "default.audio.sink") == 0)) {
        state.default_sink = json_name(value);
        state.update();
    }
    return 0;
}

const pw_metadata_events metadata_events = [] {
    pw_metadata_events events{};
    events.version = PW_VERSION_METADATA_EVENTS;
    events.property = on_metadata_property;
    return events;
}();

// Reads a struct pod's fields in order; after a field that is missing or of
// another type, every read fails.
class Struct_Reader {
public:
    explicit Struct_Reader(const spa_pod* pod)
    {
        spa_pod_parser_pod(&parser, pod);
        ok = spa_pod_parser_push_struct(&parser, &frame) >= 0;
    }
    Struct_Reader(const Struct_Reader&) = delete;
    Struct_Reader& operator=(const Struct_Reader&) = delete;

    Struct_Reader& operator>>(int32_t& value) { return read(spa_pod_parser_get_int(&parser, &value)); }
    Struct_Reader& operator>>(int64_t& value) { return read(spa_pod_parser_get_long(&parser, &value)); }
    Struct_Reader& operator>>(const char*& value) { return read(spa_pod_parser_get_string(&parser, &value)); }
    Struct_Reader& operator>>(spa_fraction& value) { return read(spa_pod_parser_get_fraction(&parser, &value)); }
    explicit operator bool() const { return ok; }

private:
    Struct_Reader& read(int result)
    {
        ok = ok && result >= 0;
        return *this;
    }

    spa_pod_parser parser{};
    // The parser points at it while inside the struct.
    spa_pod_frame frame{};
    bool ok = false;
};

// One graph cycle: (clock: flags, id, name, nsec, rate, ...), (driverBlock:
// id, ...), then (followerBlock: id, ...) for each node it drives.
bool read_cycle(const spa_pod* object, uint32_t& driver, Driver_Cycle& cycle)
{
    const spa_pod_prop* prop = nullptr;
    SPA_POD_OBJECT_FOREACH(reinterpret_cast<const spa_pod_object*>(object), prop)
    {
        int32_t id = 0;
        if (prop->key == SPA_PROFILER_clock) {
            int32_t flags = 0;
            const char* name = nullptr;
            spa_fraction rate{};
            if (!(Struct_Reader(&prop->value) >> flags >> id >> name >> cycle.nanoseconds >> rate))
                return false;
            cycle.rate = rate.num == 1 ? rate.denom : 0;
        } else if (prop->key == SPA_PROFILER_driverBlock && Struct_Reader(&prop->value) >> id) {
            driver = static_cast<uint32_t>(id);
        } else if (prop->key == SPA_PROFILER_followerBlock && Struct_Reader(&prop->value) >> id) {
            cycle.followers.push_back(static_cast<uint32_t>(id));
        }
    }
    return driver != SPA_ID_INVALID && cycle.rate != 0;
}

// The cycles since the last report, oldest first, batched about once a second.
void on_profile(void* data, const spa_pod* pod)
{
    auto& state = *static_cast<State*>(data);
    if (!spa_pod_is_struct(pod))
        return;
    const void* body = SPA_POD_CONTENTS_CONST(spa_pod_struct, pod);
    const uint32_t size = SPA_POD_BODY_SIZE(pod);
    for (auto* object = static_cast<const spa_pod*>(body); spa_pod_is_inside(body, size, object);
         object = static_cast<const spa_pod*>(spa_pod_next(object))) {
        if (!spa_pod_is_object_type(object, SPA_TYPE_OBJECT_Profiler))
            continue;
        uint32_t driver = SPA_ID_INVALID;
        Driver_Cycle cycle;
        if (read_cycle(object, driver, cycle))
            state.drivers[driver] = std::move(cycle);
    }
    state.update();
}

const pw_profiler_events profiler_events = [] {
    pw_profiler_events events{};
    events.version = PW_VERSION_PROFILER_EVENTS;
    events.profile = on_profile;
    return events;
}();

void on_global(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props)
{
    auto& state = *static_cast<State*>(data);
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
        Node_Global& node = state.nodes[id];
        node.name = text_of(props, PW_KEY_NODE_NAME);
        node.media_class = text_of(props, PW_KEY_MEDIA_CLASS);
        node.shown = shown_name(props);
        node.serial = std::strtoull(text_of(props, PW_KEY_OBJECT_SERIAL).c_str(), nullptr, 10);
        // Every output stream: their states tell which of them play.
        if (node.media_class == stream_class)
            state.bind_node(id);
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Link) == 0) {
        state.links[id] = {id_of(props, PW_KEY_LINK_OUTPUT_NODE), id_of(props, PW_KEY_LINK_INPUT_NODE)};
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0) {
        if (state.metadata || text_of(props, PW_KEY_METADATA_NAME) != "default")
            return;
        state.metadata = static_cast<pw_proxy*>(
            pw_registry_bind(state.registry, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
        if (state.metadata) {
            state.metadata_id = id;
            pw_proxy_add_object_listener(state.metadata, &state.metadata_listener, &metadata_events, &state);
            state.request_sync();
        }
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Profiler) == 0) {
        if (state.profiler)
            return;
        // Null when our context could not load the profiler's protocol part.
        state.profiler = static_cast<pw_proxy*>(
            pw_registry_bind(state.registry, id, PW_TYPE_INTERFACE_Profiler, PW_VERSION_PROFILER, 0));
        if (state.profiler) {
            state.profiler_id = id;
            pw_proxy_add_object_listener(state.profiler, &state.profiler_listener, &profiler_events, &state);
        }
    } else {
        return;
    }
    state.update();
}

void on_global_remove(void* data, uint32_t id)
{
    auto& state = *static_cast<State*>(data);
    state.forget(id);
    state.update();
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
    auto& state = *static_cast<State*>(data);
    if (id != PW_ID_CORE)
        return;
    state.silent_ticks = 0;
    state.answering = true;
    if (seq == state.last_sync) {
        state.sync_pending = false;
        state.settled = true;
        // Every param asked for has come by now: a node still without a
        // Format has none.
        for (auto& entry : state.bound) {
            Bound_Node& node = *entry.second;
            node.described = node.has_info;
            if (node.format_asked) {
                node.format_asked = false;
                node.format_rate = 0;
                node.format_channels = 0;
                node.format_name.clear();
            }
        }
    }
    state.update();
}

void on_core_error(void* data, uint32_t id, int, int, const char*)
{
    // The core's own error ends the connection; an object's is its own.
    auto& state = *static_cast<State*>(data);
    if (id == PW_ID_CORE) {
        state.connected = false;
        state.update();
    }
}

const pw_core_events core_events = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.done = on_core_done;
    events.error = on_core_error;
    return events;
}();

void on_ping_timer(void* data, uint64_t)
{
    auto& state = *static_cast<State*>(data);
    state.retired.clear();
    if (!state.connected)
        return;
    if (!state.sync_pending) {
        state.request_sync();
    } else if (state.answering && ++state.silent_ticks >= path_watch_answer_time / ping_interval) {
        state.answering = false;
        state.update();
    }
}

} // namespace

State::~State()
{
    // The loop thread is stopped first, so nothing below races with events.
    if (loop)
        pw_thread_loop_stop(loop);
    bound.clear();
    retired.clear();
    if (metadata) {
        spa_hook_remove(&metadata_listener);
        pw_proxy_destroy(metadata);
    }
    if (profiler) {
        spa_hook_remove(&profiler_listener);
        pw_proxy_destroy(profiler);
    }
    if (registry) {
        spa_hook_remove(&registry_listener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
    }
    if (ping_timer)
        pw_loop_destroy_source(pw_thread_loop_get_loop(loop), ping_timer);
    // Neither of these waits for the server: a frozen one costs nothing.
    if (core)
        pw_core_disconnect(core);
    if (context)
        pw_context_destroy(context);
    if (loop)
        pw_thread_loop_destroy(loop);
}

void State::request_sync()
{
    if (!core)
        return;
    last_sync = pw_core_sync(core, PW_ID_CORE, last_sync);
    sync_pending = true;
}

void State::bind_node(uint32_t id)
{
    if (bound.count(id) || !registry)
        return;
    auto* proxy = static_cast<pw_proxy*>(pw_registry_bind(registry, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
    if (!proxy)
        return;
    auto node = std::make_unique<Bound_Node>();
    node->owner = this;
    node->id = id;
    node->proxy = proxy;
    pw_proxy_add_object_listener(proxy, &node->listener, &node_events, node.get());
    bound[id] = std::move(node);
    request_sync();
}

void State::forget(uint32_t id)
{
    nodes.erase(id);
    links.erase(id);
    drivers.erase(id);
    bound.erase(id);
    if (id == metadata_id && metadata) {
        spa_hook_remove(&metadata_listener);
        pw_proxy_destroy(metadata);
        metadata = nullptr;
        metadata_id = SPA_ID_INVALID;
        default_sink.clear();
    }
    if (id == profiler_id && profiler) {
        spa_hook_remove(&profiler_listener);
        pw_proxy_destroy(profiler);
        profiler = nullptr;
        profiler_id = SPA_ID_INVALID;
    }
}

uint32_t State::find_followed() const
{
    if (follow_id != SPA_ID_INVALID)
        return nodes.count(follow_id) ? follow_id : SPA_ID_INVALID;
    if (followed_name.empty())
        return SPA_ID_INVALID;
    // Ids are reused; serials only grow, so the newest stream wins.
    uint32_t newest = SPA_ID_INVALID;
    uint64_t newest_serial = 0;
    for (const auto& [id, node] : nodes) {
        if (node.name == followed_name && (newest == SPA_ID_INVALID || node.serial >= newest_serial)) {
            newest = id;
            newest_serial = node.serial;
        }
    }
    return newest;
}

uint32_t State::find_sink() const
{
    // What our stream is linked to: a sink, else whatever takes it (a
    // filter, a recorder).
    uint32_t linked = SPA_ID_INVALID;
    for (const auto& entry : links) {
        const auto input = nodes.find(entry.second.input_node);
        if (followed == SPA_ID_INVALID || entry.second.output_node != followed || input == nodes.end())
            continue;
        if (input->second.media_class == "Audio/Sink")
            return input->first;
        linked = std::min(linked, input->first);
    }
    if (linked != SPA_ID_INVALID)
        return linked;
    for (const auto& [id, node] : nodes) {
        if (node.name == default_sink && node.media_class == "Audio/Sink")
            return id;
    }
    return SPA_ID_INVALID;
}

// The rate the graph that drives the sink runs at. The sink's Format is
// not it: a sink whose device keeps its own rate converts the graph's.
uint32_t State::graph_rate(const Bound_Node& node) const
{
    if (!profiler)
        return node.format_rate;
    if (node.state != PW_NODE_STATE_RUNNING)
        return 0;
    for (const auto& [driver, cycle] : drivers) {
        const bool drives = driver == node.id
            || std::find(cycle.followers.begin(), cycle.followers.end(), node.id) != cycle.followers.end();
        // A cycle from before the sink last started tells of another run.
        if (drives && cycle.nanoseconds >= node.state_since)
            return cycle.rate;
    }
    return 0;
}

int State::other_streams() const
{
    std::set<uint32_t> streams;
    for (const auto& entry : links) {
        const uint32_t source = entry.second.output_node;
        if (entry.second.input_node != sink || source == followed)
            continue;
        const auto node = nodes.find(source);
        if (node == nodes.end() || node->second.media_class != stream_class)
            continue;
        // A stream whose state we do not know yet counts: better a warning
        // too many than a mixed path called clean.
        const auto held = bound.find(source);
        const bool idle = held != bound.end() && held->second->has_info
            && held->second->state != PW_NODE_STATE_RUNNING;
        if (!idle)
            streams.insert(source);
    }
    return static_cast<int>(streams.size());
}

// Works out the path anew after any event and publishes it.
void State::update()
{
    followed = find_followed();
    sink = find_sink();
    if (sink != SPA_ID_INVALID)
        bind_node(sink);
    if (followed != SPA_ID_INVALID)
        bind_node(followed);
    // Drop proxies of nodes that no longer matter (a sink we left).
    for (auto entry = bound.begin(); entry != bound.end();) {
        const auto node = nodes.find(entry->first);
        const bool wanted = entry->first == sink || entry->first == followed
            || (node != nodes.end() && node->second.media_class == stream_class);
        if (wanted) {
            ++entry;
        } else {
            retired.push_back(std::move(entry->second));
            entry = bound.erase(entry);
        }
    }

    Device_Path path;
    path.through_server = true;
    const auto held = bound.find(sink);
    if (!connected || !answering || held == bound.end() || !held->second->described) {
        publish(path, 0);
        return;
    }
    const Bound_Node& device = *held->second;
    path.known = true;
    path.device = device.shown;
    if (const auto global = nodes.find(sink); path.device.empty() && global != nodes.end())
        path.device = global->second.shown;
    const auto ours = bound.find(followed);
    if (ours != bound.end())
        path.format = ours->second->format_name;
    path.rate = graph_rate(device);
    path.channels = device.format_channels ? device.format_channels : static_cast<int>(device.channel_volumes.size());
    path.volume = desktop_volume(device.channel_volumes, device.master_volume);
    path.muted = device.muted;
    path.other_streams = other_streams();
    path.sink_format = device.format_name;
    path.sink_factory = device.factory;
    path.sink_codec = device.codec;
    publish(path, device.format_rate);
}

void State::publish(const Device_Path& path, uint32_t format_rate)
{
    {
        const std::lock_guard<std::mutex> lock(published_mutex);
        published = path;
        published_format_rate = format_rate;
        published_settled = published_settled || settled || !connected;
    }
    published_changed.notify_all();
}

Pipewire_Path_Watch::Pipewire_Path_Watch(const std::string& stream_node_name) : state(std::make_unique<State>())
{
    // The library's loop thread must not inherit a real-time caller's priority.
    const Normal_Priority normal;
    State& s = *state;
    s.followed_name = stream_node_name;
    s.published.through_server = true;
    init_library();
    s.loop = pw_thread_loop_new("ormelin-path", nullptr);
    if (!s.loop)
        return;
    pw_properties* properties = pw_properties_new(PW_KEY_APP_NAME, "Ormelin 3 path watch", nullptr);
    s.context = pw_context_new(pw_thread_loop_get_loop(s.loop), properties, 0);
    if (!s.context)
        return;
    // The profiler's protocol part; without it the graph's rate is read from
    // the sink's Format.
    pw_context_load_module(s.context, PW_EXTENSION_MODULE_PROFILER, nullptr, nullptr);
    if (pw_thread_loop_start(s.loop) != 0)
        return;
    pw_thread_loop_lock(s.loop);
    // Fails at once when no server listens; a frozen one accepts and is
    // found out by the round trip below.
    s.core = pw_context_connect(s.context, nullptr, 0);
    if (s.core) {
        s.connected = true;
        pw_core_add_listener(s.core, &s.core_listener, &core_events, &s);
        s.registry = pw_core_get_registry(s.core, PW_VERSION_REGISTRY, 0);
        pw_registry_add_listener(s.registry, &s.registry_listener, &registry_events, &s);
        s.ping_timer = pw_loop_add_timer(pw_thread_loop_get_loop(s.loop), on_ping_timer, &s);
        if (s.ping_timer) {
            timespec interval{0, static_cast<long>(std::chrono::nanoseconds(ping_interval).count())};
            pw_loop_update_timer(pw_thread_loop_get_loop(s.loop), s.ping_timer, &interval, &interval, false);
        }
        s.request_sync();
    }
    pw_thread_loop_unlock(s.loop);
    if (!s.core)
        return;
    std::unique_lock<std::mutex> lock(s.published_mutex);
    s.published_changed.wait_for(lock, path_watch_answer_time, [&s] { return s.published_settled; });
}

Pipewire_Path_Watch::~Pipewire_Path_Watch() = default;

void Pipewire_Path_Watch::follow_node(uint32_t id)
{
    State& s = *state;
    if (!s.loop)
        return;
    pw_thread_loop_lock(s.loop);
    s.follow_id = id;
    if (s.core)
        s.update();
    pw_thread_loop_unlock(s.loop);
}

Device_Path Pipewire_Path_Watch::facts() const
{
    const std::lock_guard<std::mutex> lock(state->published_mutex);
    return state->published;
}

uint32_t Pipewire_Path_Watch::sink_format_rate() const
{
    const std::lock_guard<std::mutex> lock(state->published_mutex);
    return state->published_format_rate;
}

double desktop_volume(const std::vector<float>& channel_volumes, float master_volume)
{
    if (channel_volumes.empty())
        return -1.0;
    const float loudest = *std::max_element(channel_volumes.begin(), channel_volumes.end());
    return std::cbrt(static_cast<double>(std::max(loudest, 0.0f)) * std::max(master_volume, 0.0f));
}
