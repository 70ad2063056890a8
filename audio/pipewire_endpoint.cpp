#include "audio/pipewire_endpoint.h"

#include "audio/pipewire_path_watch.h"

#include "audio/rate_search.h"
#include "audio/stop_signal.h"
#include "audio/stream_title.h"
#include "audio/thread_priority.h"

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace {

// A track's last frames play in their own time; a server that takes none
// of them for this long beyond it has stopped.
constexpr std::chrono::seconds drain_stall_time{1};
// Periods the ring holds: one being written, the rest queued for the graph,
// whose cycles need not line up with our periods.
constexpr uint32_t ring_periods = 4;
constexpr uint32_t graph_quantum_frames = 1024;
// The largest cycle a server asks for unless its owner raised the limit
// (clock.quantum-limit): users who want fewer wake-ups raise the quantum.
constexpr uint32_t largest_graph_cycle_frames = 8192;
// Graph cycles between our stream and what the sink has played: the one
// being processed and the sink's own.
constexpr uint32_t cycles_in_flight = 2;

// Milliseconds to `deadline` for poll, rounded up so that a wait does not
// wake just short of it; 0 once it has passed.
int milliseconds_until(std::chrono::steady_clock::time_point deadline) noexcept
{
    using namespace std::chrono;
    const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT32_MAX));
}

void clear_event(int descriptor) noexcept
{
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t ignored = read(descriptor, &count, sizeof count);
}

void raise_event(int descriptor) noexcept
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = write(descriptor, &one, sizeof one);
}

void init_library()
{
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// The name inside a default-node value, {"name":"alsa_output.pci…"}.
std::string json_name(const char* value)
{
    if (!value)
        return {};
    const char* key = std::strstr(value, "\"name\"");
    if (!key)
        return {};
    const char* open = std::strchr(key + 6, '"');
    if (!open)
        return {};
    const char* close = std::strchr(open + 1, '"');
    return close ? std::string(open + 1, close) : std::string();
}

} // namespace

struct Pipewire_Endpoint::Connection {
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    spa_hook core_listener{};
    pw_registry* registry = nullptr;
    spa_hook registry_listener{};
    pw_proxy* metadata = nullptr;
    spa_hook metadata_listener{};
    pw_proxy* sink = nullptr;
    spa_hook sink_listener{};
    pw_stream* stream = nullptr;
    spa_hook stream_listener{};

    // Discovery, touched with the loop locked.
    int sync_seq = 0;
    bool synced = false;
    // The objects the server had when we connected have been listed.
    bool discovered = false;
    uint32_t default_metadata_id = SPA_ID_INVALID;
    std::string default_sink;
    std::map<std::string, uint32_t> sinks;
    // The sink `sink` is bound to, by registry id.
    uint32_t bound_sink_id = SPA_ID_INVALID;
    uint32_t format_rate = 0;
    uint32_t offered_rate = 0;
    pw_stream_state stream_state = PW_STREAM_STATE_UNCONNECTED;

    // The ring between the render thread (writer) and the data thread. It
    // has room for the largest cycle, but the writer keeps it filled only
    // to fill_limit(), so what is written is heard soon.
    std::vector<uint8_t> ring;
    uint32_t ring_frames = 0;
    uint32_t usual_fill_frames = 0;
    // Frames the graph asked for in its last cycle.
    std::atomic<uint32_t> cycle_frames{graph_quantum_frames};
    // Frames of ours the last cycle handed to the graph: the sink takes
    // them at the next cycle, whatever we do meanwhile.
    std::atomic<uint32_t> cycle_handed{0};
    uint32_t fill_limit() const noexcept
    {
        const uint32_t cycle = cycle_frames.load(std::memory_order_relaxed);
        return std::min(ring_frames, std::max(usual_fill_frames, cycle + 2 * period_frames));
    }
    uint32_t stride = 0;
    uint32_t rate = 0;
    std::atomic<uint64_t> written{0};
    std::atomic<uint64_t> taken{0};
    std::atomic<bool> playing{false};
    // Frames before this are dropped rather than played (a seek or stop).
    std::atomic<uint64_t> discard_to{0};
    std::atomic<bool> failed{false};
    std::atomic<uint64_t> underruns{0};
    // Data thread: the last cycle was handed whole. After a start, a seek or
    // a run-dry, sound resumes only once the ring holds a whole cycle, else a
    // cycle would carry the first frames and then a hole of silence.
    std::atomic<bool> flowing{false};
    // A track's end: its last frames go out even short of a whole cycle.
    std::atomic<bool> draining{false};
    int room_event = -1;
    // Written by the loop thread when the server answers something a wait
    // may be after, so waits poll it beside the stop.
    int answer_event = -1;
    // Ends the waits of an open (see Endpoint::set_stop).
    std::atomic<const Stop_Signal*> open_stop{nullptr};
    // The rate the next stream asks the graph for; 0 asks for none.
    uint32_t wished_rate = 0;
    // The sink the user chose (node.name); empty follows the default.
    std::string target_node;
    // Made on the first question about the path: a connection of its own
    // that follows the sink's side of it.
    std::mutex watch_mutex;
    std::unique_ptr<Pipewire_Path_Watch> watch;

    // The render thread's period block.
    std::vector<uint8_t> block;
    uint32_t period_frames = 0;

    ~Connection();
    bool round_trip();
    uint32_t default_sink_rate();
    void forget_metadata() noexcept;
    void wake_writer() noexcept;
    void fail() noexcept;
    void process() noexcept;

    // With the loop locked: waits until `answered` holds. False when the
    // connection failed, the open's stop was raised, or the server did not
    // answer within server_answer_time of the call, however often the loop
    // woke meanwhile: such a server is taken for gone.
    template <typename Answered>
    bool wait_for(Answered answered)
    {
        const auto deadline = std::chrono::steady_clock::now() + server_answer_time;
        for (;;) {
            // Cleared before the check, so an answer after it wakes the poll.
            clear_event(answer_event);
            if (answered())
                return true;
            const Stop_Signal* stop = open_stop.load(std::memory_order_acquire);
            if (failed.load() || (stop && stop->raised()))
                return false;
            const int left_ms = milliseconds_until(deadline);
            if (left_ms == 0) {
                fail();
                return false;
            }
            pollfd descriptors[2] = {{answer_event, POLLIN, 0}, {stop ? stop->descriptor() : -1, POLLIN, 0}};
            pw_thread_loop_unlock(loop);
            poll(descriptors, 2, left_ms);
            pw_thread_loop_lock(loop);
        }
    }
};

namespace {

using Connection = Pipewire_Endpoint::Connection;

void on_core_done(void* data, uint32_t id, int seq)
{
    auto* connection = static_cast<Connection*>(data);
    if (id == PW_ID_CORE && seq == connection->sync_seq) {
        connection->synced = true;
        raise_event(connection->answer_event);
    }
}

void on_core_error(void* data, uint32_t id, int, int, const char*)
{
    // An error on the core itself is the connection's end (the server went
    // away or refused us); errors of single objects are theirs.
    if (id == PW_ID_CORE)
        static_cast<Connection*>(data)->fail();
}

const pw_core_events core_events = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.done = on_core_done;
    events.error = on_core_error;
    return events;
}();

void on_global(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props)
{
    auto* connection = static_cast<Connection*>(data);
    if (!props)
        return;
    if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0) {
        const char* name = spa_dict_lookup(props, PW_KEY_METADATA_NAME);
        if (name && std::strcmp(name, "default") == 0)
            connection->default_metadata_id = id;
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
        const char* media_class = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
        const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
        if (media_class && name && std::strcmp(media_class, "Audio/Sink") == 0)
            connection->sinks[name] = id;
    }
}

// A connection may serve several opens: what the server removed is
// forgotten, and engine_rate binds anew.
void on_global_remove(void* data, uint32_t id)
{
    auto* connection = static_cast<Connection*>(data);
    if (id == connection->default_metadata_id)
        connection->default_metadata_id = SPA_ID_INVALID;
    for (auto sink = connection->sinks.begin(); sink != connection->sinks.end(); ++sink) {
        if (sink->second == id) {
            connection->sinks.erase(sink);
            break;
        }
    }
}

const pw_registry_events registry_events = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = on_global;
    events.global_remove = on_global_remove;
    return events;
}();

int on_metadata_property(void* data, uint32_t subject, const char* key, const char*, const char* value)
{
    auto* connection = static_cast<Connection*>(data);
    if (subject == PW_ID_CORE && key && std::strcmp(key, "default.audio.sink") == 0)
        connection->default_sink = json_name(value);
    return 0;
}

const pw_metadata_events metadata_events = [] {
    pw_metadata_events events{};
    events.version = PW_VERSION_METADATA_EVENTS;
    events.property = on_metadata_property;
    return events;
}();

uint32_t pod_rate(const spa_pod* param)
{
    const spa_pod_prop* prop = spa_pod_find_prop(param, nullptr, SPA_FORMAT_AUDIO_rate);
    if (!prop)
        return 0;
    uint32_t count = 0;
    uint32_t choice = 0;
    // A fixed value, or the preferred one of a choice.
    const spa_pod* value = spa_pod_get_values(&prop->value, &count, &choice);
    int32_t rate = 0;
    if (count == 0 || spa_pod_get_int(value, &rate) < 0 || rate <= 0)
        return 0;
    return static_cast<uint32_t>(rate);
}

void on_sink_param(void* data, int, uint32_t id, uint32_t, uint32_t, const spa_pod* param)
{
    auto* connection = static_cast<Connection*>(data);
    if (!param)
        return;
    const uint32_t rate = pod_rate(param);
    if (id == SPA_PARAM_Format && rate)
        connection->format_rate = rate;
    else if (id == SPA_PARAM_EnumFormat && rate && connection->offered_rate == 0)
        connection->offered_rate = rate;
}

const pw_node_events sink_events = [] {
    pw_node_events events{};
    events.version = PW_VERSION_NODE_EVENTS;
    events.param = on_sink_param;
    return events;
}();

void on_stream_state(void* data, pw_stream_state, pw_stream_state state, const char*)
{
    auto* connection = static_cast<Connection*>(data);
    connection->stream_state = state;
    if (state == PW_STREAM_STATE_ERROR)
        connection->fail();
    raise_event(connection->answer_event);
}

void on_stream_process(void* data)
{
    static_cast<Connection*>(data)->process();
}

const pw_stream_events stream_events = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = on_stream_state;
    events.process = on_stream_process;
    return events;
}();

} // namespace

Pipewire_Endpoint::Connection::~Connection()
{
    if (loop)
        pw_thread_loop_stop(loop);
    if (stream)
        pw_stream_destroy(stream);
    if (sink)
        pw_proxy_destroy(sink);
    if (metadata)
        pw_proxy_destroy(metadata);
    if (registry)
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
    if (core)
        pw_core_disconnect(core);
    if (context)
        pw_context_destroy(context);
    if (loop)
        pw_thread_loop_destroy(loop);
    if (room_event >= 0)
        close(room_event);
    if (answer_event >= 0)
        close(answer_event);
}

bool Pipewire_Endpoint::Connection::round_trip()
{
    synced = false;
    sync_seq = pw_core_sync(core, PW_ID_CORE, sync_seq);
    return wait_for([this] { return synced; });
}

void Pipewire_Endpoint::Connection::forget_metadata() noexcept
{
    spa_hook_remove(&metadata_listener);
    pw_proxy_destroy(metadata);
    metadata = nullptr;
    default_sink.clear();
}

// With the loop locked. The rate the default sink runs at; 0 when the
// server did not answer in time or the open was stopped.
uint32_t Pipewire_Endpoint::Connection::default_sink_rate()
{
    if (!discovered)
        discovered = round_trip();
    if (!discovered)
        return 0;
    // Asked again at every open of a kept connection: the user may have
    // picked another default sink, or WirePlumber may have started anew.
    if (metadata && default_metadata_id == SPA_ID_INVALID)
        forget_metadata();
    if (!metadata && default_metadata_id != SPA_ID_INVALID) {
        metadata = static_cast<pw_proxy*>(
            pw_registry_bind(registry, default_metadata_id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
        if (metadata) {
            pw_proxy_add_object_listener(metadata, &metadata_listener, &metadata_events, this);
            // Its properties may not all have come: the next open asks anew.
            if (!round_trip()) {
                forget_metadata();
                return 0;
            }
        }
    }
    // A chosen sink that is there is the one played to; else the default.
    const auto chosen = target_node.empty() ? sinks.end() : sinks.find(target_node);
    const auto found = chosen != sinks.end() ? chosen : sinks.find(default_sink);
    const uint32_t sink_id = found != sinks.end() ? found->second : SPA_ID_INVALID;
    if (sink && bound_sink_id != sink_id) {
        spa_hook_remove(&sink_listener);
        pw_proxy_destroy(sink);
        sink = nullptr;
        bound_sink_id = SPA_ID_INVALID;
    }
    if (!sink && sink_id != SPA_ID_INVALID) {
        sink = static_cast<pw_proxy*>(pw_registry_bind(registry, sink_id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
        if (sink) {
            pw_proxy_add_object_listener(sink, &sink_listener, &sink_events, this);
            bound_sink_id = sink_id;
        }
    }
    // The rate the sink runs at now; a suspended sink has none and answers
    // with the rate it prefers.
    format_rate = 0;
    offered_rate = 0;
    if (sink) {
        auto* node = reinterpret_cast<pw_node*>(sink);
        pw_node_enum_params(node, 0, SPA_PARAM_Format, 0, 1, nullptr);
        pw_node_enum_params(node, 0, SPA_PARAM_EnumFormat, 0, UINT32_MAX, nullptr);
        if (!round_trip())
            return 0;
    }
    // The format it runs at; else the rate it prefers; else the rate PipeWire
    // runs its graph at unless told otherwise.
    const uint32_t sink_rate = format_rate ? format_rate : offered_rate;
    return sink_rate ? sink_rate : 48000;
}

void Pipewire_Endpoint::Connection::wake_writer() noexcept
{
    raise_event(room_event);
}

void Pipewire_Endpoint::Connection::fail() noexcept
{
    failed.store(true);
    wake_writer();
    raise_event(answer_event);
}

// On the server's data thread once per graph cycle: hand over what the ring
// holds, silence for what it lacks.
void Pipewire_Endpoint::Connection::process() noexcept
{
    pw_buffer* buffer = pw_stream_dequeue_buffer(stream);
    if (!buffer)
        return;
    spa_data& target = buffer->buffer->datas[0];
    auto* out = static_cast<uint8_t*>(target.data);
    if (!out || stride == 0) {
        pw_stream_queue_buffer(stream, buffer);
        return;
    }
    uint32_t wanted = target.maxsize / stride;
    if (buffer->requested)
        wanted = static_cast<uint32_t>(std::min<uint64_t>(wanted, buffer->requested));
    cycle_frames.store(wanted, std::memory_order_relaxed);

    const uint64_t previous_head = taken.load(std::memory_order_relaxed);
    uint64_t head = previous_head;
    const uint64_t tail = written.load(std::memory_order_acquire);
    const uint64_t cut = discard_to.load(std::memory_order_acquire);
    if (cut > head) {
        head = std::min(cut, tail);
        flowing.store(false, std::memory_order_relaxed);
    }
    uint32_t copied = 0;
    const bool whole = tail - head >= wanted;
    const bool resumes = whole || draining.load(std::memory_order_acquire);
    if (playing.load(std::memory_order_acquire) && (flowing.load(std::memory_order_relaxed) || resumes)) {
        copied = static_cast<uint32_t>(std::min<uint64_t>(tail - head, wanted));
        for (uint32_t done = 0; done < copied;) {
            const auto at = static_cast<uint32_t>((head + done) % ring_frames);
            const uint32_t run = std::min(copied - done, ring_frames - at);
            std::memcpy(out + static_cast<std::size_t>(done) * stride, ring.data() + static_cast<std::size_t>(at) * stride,
                static_cast<std::size_t>(run) * stride);
            done += run;
        }
        if (copied < wanted)
            underruns.fetch_add(1, std::memory_order_relaxed);
        flowing.store(whole, std::memory_order_relaxed);
    }
    std::memset(out + static_cast<std::size_t>(copied) * stride, 0, static_cast<std::size_t>(wanted - copied) * stride);
    taken.store(head + copied, std::memory_order_release);
    cycle_handed.store(copied, std::memory_order_release);
    target.chunk->offset = 0;
    target.chunk->stride = static_cast<int32_t>(stride);
    target.chunk->size = wanted * stride;
    pw_stream_queue_buffer(stream, buffer);
    // Room was made, by playing or by dropping what a seek or stop left:
    // the writer may be waiting for it.
    if (head + copied != previous_head)
        wake_writer();
}

Pipewire_Endpoint::Pipewire_Endpoint(std::unique_ptr<Connection> connection) : server(std::move(connection)) {}

Pipewire_Endpoint::~Pipewire_Endpoint() = default;

std::unique_ptr<Pipewire_Endpoint> Pipewire_Endpoint::connect()
{
    // The render thread connects; the library's threads (its loop and the
    // data thread, started with the context) must not inherit its priority.
    const Normal_Priority normal;
    init_library();
    auto connection = std::make_unique<Connection>();
    connection->room_event = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    connection->answer_event = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    connection->loop = pw_thread_loop_new("ormelin-pipewire", nullptr);
    if (connection->room_event < 0 || connection->answer_event < 0 || !connection->loop)
        return nullptr;
    // The real-time client set-up, as PipeWire's own players use: it raises
    // the data thread to the server's priority, above our render thread and
    // the busy threads of a loaded machine. The plain set-up leaves it at the
    // priority it started with, where it now and then misses a graph cycle.
    pw_properties* context_properties = pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", PW_KEY_APP_NAME,
        stream_application_name, PW_KEY_APP_ICON_NAME, stream_icon_name, PW_KEY_APP_ID, stream_icon_name, nullptr);
    connection->context = pw_context_new(pw_thread_loop_get_loop(connection->loop), context_properties, 0);
    if (!connection->context)
        return nullptr;
    pw_thread_loop_lock(connection->loop);
    bool ready = pw_thread_loop_start(connection->loop) == 0;
    if (ready) {
        // Fails at once when no daemon listens.
        connection->core = pw_context_connect(connection->context, nullptr, 0);
        ready = connection->core != nullptr;
    }
    if (ready) {
        pw_core_add_listener(connection->core, &connection->core_listener, &core_events, connection.get());
        connection->registry = pw_core_get_registry(connection->core, PW_VERSION_REGISTRY, 0);
        // The list of the server's objects is awaited by engine_rate, whose
        // wait a stop can end.
        pw_registry_add_listener(connection->registry, &connection->registry_listener, &registry_events,
            connection.get());
    }
    pw_thread_loop_unlock(connection->loop);
    if (!ready)
        return nullptr;
    return std::unique_ptr<Pipewire_Endpoint>(new Pipewire_Endpoint(std::move(connection)));
}

void Pipewire_Endpoint::set_stop(const Stop_Signal* stop) noexcept
{
    server->open_stop.store(stop, std::memory_order_release);
}

uint32_t Pipewire_Endpoint::engine_rate()
{
    Connection& c = *server;
    pw_thread_loop_lock(c.loop);
    const uint32_t rate = c.default_sink_rate();
    pw_thread_loop_unlock(c.loop);
    return rate;
}

bool Pipewire_Endpoint::activate()
{
    close_stream();
    return !server->failed.load();
}

bool Pipewire_Endpoint::set_client_properties()
{
    return false;
}

Format_Query Pipewire_Endpoint::is_format_supported(bool exclusive, const Stream_Format& format)
{
    // The server converts between any of its formats; we still offer the
    // sink's own rate so that it need not.
    if (exclusive || format.rate == 0)
        return Format_Query::refused;
    return Format_Query::accepted;
}

Initialize_Result Pipewire_Endpoint::initialize(bool exclusive, int64_t duration, const Stream_Format& format)
{
    Connection& c = *server;
    if (exclusive || c.failed.load())
        return Initialize_Result::failed;
    close_stream();
    c.stride = format.block_align();
    c.rate = format.rate;
    c.period_frames = std::max<uint32_t>(duration_frames(duration, format.rate), 1);
    // At least a tenth of a second, so a busy machine's late wake-up of the
    // render thread is not heard.
    c.usual_fill_frames = std::max(ring_periods * c.period_frames,
        (format.rate / 10 + c.period_frames - 1) / c.period_frames * c.period_frames);
    c.ring_frames = std::max(c.usual_fill_frames, largest_graph_cycle_frames + 2 * c.period_frames);
    c.cycle_frames.store(graph_quantum_frames);
    c.ring.assign(static_cast<std::size_t>(c.ring_frames) * c.stride, 0);
    c.block.assign(static_cast<std::size_t>(c.period_frames) * c.stride, 0);
    c.written.store(0);
    c.taken.store(0);
    c.discard_to.store(0);
    c.flowing.store(false);
    c.draining.store(false);

    const std::string title = stream_title();
    // The graph's usual cycle (about 21 ms); shorter cycles cost every
    // client in the graph and gain little over our ring.
    const std::string latency = std::to_string(std::max(c.period_frames, graph_quantum_frames)) + "/"
        + std::to_string(format.rate);
    pw_properties* properties = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
        PW_KEY_MEDIA_ROLE, "Music", PW_KEY_APP_NAME, stream_application_name, PW_KEY_APP_ICON_NAME, stream_icon_name,
        PW_KEY_APP_ID, stream_icon_name, PW_KEY_NODE_NAME, stream_application_name, PW_KEY_MEDIA_NAME,
        title.empty() ? stream_application_name : title.c_str(), PW_KEY_NODE_LATENCY, latency.c_str(), nullptr);
    // A chosen sink is played to and only to it: when it goes, the stream
    // fails rather than moving to another output.
    pw_thread_loop_lock(c.loop);
    const bool targeted = !c.target_node.empty() && c.sinks.count(c.target_node) != 0;
    pw_thread_loop_unlock(c.loop);
    if (targeted) {
        pw_properties_set(properties, PW_KEY_TARGET_OBJECT, c.target_node.c_str());
        pw_properties_set(properties, PW_KEY_NODE_DONT_RECONNECT, "true");
    }
    if (c.wished_rate != 0 && c.wished_rate == format.rate)
        pw_properties_setf(properties, PW_KEY_NODE_RATE, "1/%u", format.rate);
    c.wished_rate = 0;

    uint8_t pod_space[1024];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, pod_space, sizeof pod_space);
    spa_audio_info_raw info{};
    info.format = format.container_bits == 32 ? SPA_AUDIO_FORMAT_S32_LE : SPA_AUDIO_FORMAT_S24_LE;
    info.rate = format.rate;
    info.channels = 2;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};

    pw_thread_loop_lock(c.loop);
    c.stream = pw_stream_new(c.core, stream_application_name, properties);
    bool ready = c.stream != nullptr;
    if (ready) {
        pw_stream_add_listener(c.stream, &c.stream_listener, &stream_events, &c);
        // No target: the session manager links us to the default sink and
        // moves us when the user picks another.
        const auto flags = static_cast<pw_stream_flags>(
            PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
        ready = pw_stream_connect(c.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) == 0;
    }
    // Connected once the format is agreed (paused) or it already runs.
    ready = ready && c.wait_for([&c] {
        return c.stream_state == PW_STREAM_STATE_PAUSED || c.stream_state == PW_STREAM_STATE_STREAMING;
    });
    pw_thread_loop_unlock(c.loop);
    return ready ? Initialize_Result::ok : Initialize_Result::failed;
}

uint32_t Pipewire_Endpoint::buffer_size()
{
    return server->period_frames;
}

bool Pipewire_Endpoint::get_render_client()
{
    return server->stream != nullptr && server->period_frames > 0;
}

bool Pipewire_Endpoint::create_event()
{
    return server->room_event >= 0;
}

void Pipewire_Endpoint::wait_event(const Stop_Signal& stop)
{
    Connection& c = *server;
    const int timeout_ms = std::max(200, static_cast<int>(4000ull * c.period_frames / std::max(1u, c.rate)));
    pollfd descriptors[2] = {{c.room_event, POLLIN, 0}, {stop.descriptor(), POLLIN, 0}};
    for (;;) {
        if (stop.raised() || c.failed.load())
            return;
        const uint64_t queued = c.written.load(std::memory_order_relaxed) - c.taken.load(std::memory_order_acquire);
        if (queued + c.period_frames <= c.fill_limit())
            return;
        const int ready = poll(descriptors, 2, timeout_ms);
        if (ready == 0 || (ready < 0 && errno != EINTR))
            return;
        clear_event(c.room_event);
    }
}

Buffer_Request Pipewire_Endpoint::get_buffer(uint32_t frames)
{
    Connection& c = *server;
    if (c.failed.load() || !c.stream || frames > c.period_frames)
        return {Buffer_Status::failed, nullptr};
    const uint64_t queued = c.written.load(std::memory_order_relaxed) - c.taken.load(std::memory_order_acquire);
    if (queued + frames > c.fill_limit())
        return {Buffer_Status::failed, nullptr};
    return {Buffer_Status::ok, c.block.data()};
}

bool Pipewire_Endpoint::release_buffer(uint32_t frames, bool silent)
{
    Connection& c = *server;
    // A server lost since get_buffer is not a failed release: the block
    // still goes into our ring, and the next get_buffer reports the loss.
    if (frames > c.period_frames)
        return false;
    if (silent)
        std::memset(c.block.data(), 0, static_cast<std::size_t>(frames) * c.stride);
    const uint64_t tail = c.written.load(std::memory_order_relaxed);
    for (uint32_t done = 0; done < frames;) {
        const auto at = static_cast<uint32_t>((tail + done) % c.ring_frames);
        const uint32_t run = std::min(frames - done, c.ring_frames - at);
        std::memcpy(c.ring.data() + static_cast<std::size_t>(at) * c.stride,
            c.block.data() + static_cast<std::size_t>(done) * c.stride, static_cast<std::size_t>(run) * c.stride);
        done += run;
    }
    c.written.store(tail + frames, std::memory_order_release);
    c.draining.store(false, std::memory_order_release);
    return true;
}

bool Pipewire_Endpoint::start()
{
    server->draining.store(false, std::memory_order_release);
    server->playing.store(true, std::memory_order_release);
    return !server->failed.load();
}

void Pipewire_Endpoint::drain(const Stop_Signal& stop)
{
    Connection& c = *server;
    c.draining.store(true, std::memory_order_release);
    const uint64_t queued = c.written.load(std::memory_order_relaxed) - c.taken.load(std::memory_order_acquire);
    const auto deadline = std::chrono::steady_clock::now() + drain_stall_time
        + std::chrono::nanoseconds(queued * SPA_NSEC_PER_SEC / std::max(c.rate, 1u));
    pollfd descriptors[2] = {{c.room_event, POLLIN, 0}, {stop.descriptor(), POLLIN, 0}};
    // What the ring still holds, then what the graph holds.
    while (!stop.raised() && !c.failed.load()
        && c.written.load(std::memory_order_relaxed) != c.taken.load(std::memory_order_acquire)) {
        const int left_ms = milliseconds_until(deadline);
        if (left_ms == 0 || poll(descriptors, 2, left_ms) == 0)
            return;
        clear_event(c.room_event);
    }
    pw_time time{};
    if (stop.raised() || c.failed.load() || !c.stream || pw_stream_get_time_n(c.stream, &time, sizeof time) < 0
        || time.rate.denom == 0)
        return;
    // The graph's delay leaves out the cycles on their way through it: our
    // last frames may be in the cycle being processed and in the sink's.
    const int64_t delay_ns = time.delay * SPA_NSEC_PER_SEC * time.rate.num / time.rate.denom
        + int64_t{cycles_in_flight} * c.cycle_frames.load() * SPA_NSEC_PER_SEC / std::max(c.rate, 1u);
    stop.sleep_for(std::chrono::nanoseconds(std::clamp<int64_t>(delay_ns, 0, SPA_NSEC_PER_SEC)));
}

void Pipewire_Endpoint::drop()
{
    flush();
    server->playing.store(false, std::memory_order_release);
}

uint32_t Pipewire_Endpoint::delay()
{
    Connection& c = *server;
    if (!c.stream || c.failed.load())
        return 0;
    uint64_t queued = c.written.load(std::memory_order_relaxed) - c.taken.load(std::memory_order_acquire)
        + c.cycle_handed.load(std::memory_order_acquire);
    // Then the sink's own delay to the listener, in the graph's ticks; it
    // leaves out the cycle on its way to the sink, counted above.
    pw_time time{};
    if (pw_stream_get_time_n(c.stream, &time, sizeof time) == 0 && time.rate.denom != 0 && time.delay > 0)
        queued += static_cast<uint64_t>(time.delay) * c.rate * time.rate.num / time.rate.denom;

    return static_cast<uint32_t>(std::min<uint64_t>(queued, UINT32_MAX));
}

uint32_t Pipewire_Endpoint::delay_past_drop()
{
    Connection& c = *server;
    return c.stream && !c.failed.load() ? c.cycle_handed.load(std::memory_order_acquire) : 0;
}

void Pipewire_Endpoint::flush()
{
    // The data thread drops what the ring holds now at its next cycle.
    server->discard_to.store(server->written.load(std::memory_order_relaxed), std::memory_order_release);
}

void Pipewire_Endpoint::rename_stream(const std::string& title)
{
    Connection& c = *server;
    if (!c.stream || title.empty())
        return;
    const spa_dict_item item = SPA_DICT_ITEM_INIT(PW_KEY_MEDIA_NAME, title.c_str());
    const spa_dict properties = SPA_DICT_INIT(&item, 1);
    pw_thread_loop_lock(c.loop);
    pw_stream_update_properties(c.stream, &properties);
    pw_thread_loop_unlock(c.loop);
}

uint64_t Pipewire_Endpoint::underruns() const noexcept
{
    return server->underruns.load(std::memory_order_relaxed);
}

void Pipewire_Endpoint::set_output_target(const Output_Target& target)
{
    server->target_node = target.pipewire_node;
}

bool Pipewire_Endpoint::request_rate(uint32_t rate)
{
    server->wished_rate = rate;
    return true;
}

Device_Path Pipewire_Endpoint::device_path()
{
    Connection& c = *server;
    uint32_t node = SPA_ID_INVALID;
    uint32_t clock_rate = 0;
    pw_thread_loop_lock(c.loop);
    const bool open = c.stream != nullptr && !c.failed.load();
    if (open) {
        node = pw_stream_get_node_id(c.stream);
        pw_time time{};
        if (pw_stream_get_time_n(c.stream, &time, sizeof time) == 0 && time.rate.num == 1)
            clock_rate = time.rate.denom;
    }
    const uint32_t stride = c.stride;
    pw_thread_loop_unlock(c.loop);
    if (!open)
        return {};
    Device_Path path;
    {
        const std::lock_guard lock(c.watch_mutex);
        if (!c.watch)
            c.watch = std::make_unique<Pipewire_Path_Watch>(stream_application_name);
        c.watch->follow_node(node);
        path = c.watch->facts();
    }
    if (!path.known)
        return {};
    path.through_server = true;
    // What our stream hands the graph, and the clock it runs by: known at
    // once, while the server's own report comes about once a second.
    path.format = stride == 8 ? "S32LE" : "S24LE";
    if (clock_rate != 0)
        path.rate = clock_rate;
    path.channels = 2;
    return path;
}

void Pipewire_Endpoint::close_stream() noexcept
{
    Connection& c = *server;
    c.playing.store(false);
    if (!c.stream)
        return;
    pw_thread_loop_lock(c.loop);
    pw_stream_destroy(c.stream);
    c.stream = nullptr;
    c.stream_state = PW_STREAM_STATE_UNCONNECTED;
    pw_thread_loop_unlock(c.loop);
}

