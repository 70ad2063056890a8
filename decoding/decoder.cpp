#include "decoding/decoder.h"

#include "decoding/parallel_conversion.h"
#include "decoding/track_stream.h"

#include <cmath>
#include <stdexcept>

namespace {

int interrupted(void* flag)
{
    return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

} // namespace

Decoder::Decoder() = default;

Decoder::~Decoder()
{
    release_file();
    av_channel_layout_uninit(&channel_layout_value);
}

void Decoder::release_file()
{
    // Order matters: the pipeline and its handles before the decoder, the
    // decoder before the demuxer whose stream it was made from.
    track_stream.reset();
    parallel.reset();
    packet.reset();
    frame.reset();
    resampler.reset();
    codec_context_handle.reset();
    format_context_handle.reset();
    codec_value = nullptr;
}

void Decoder::reset_file_state()
{
    sample_count_value = 0;
    normalization_applied_value = false;
    channel_buffers.clear();
    channel_buffers.shrink_to_fit();
    conversion_left = {};
    conversion_right = {};
    length_value.clear();
    tags = Tag_Values{};
    embedded_cue_sheet_value.clear();
    path_value.clear();
    span = Span{};
    file_sample_count = 0;
    streaming = false;
    stream_started = false;
    stream_finished = false;
    requested_span_start = 0;
    requested_span_end = 0;
    join_plan = {};
    join_end = {};
    lead_in = {};
    lead_out = {};
    join_start = 0;
    join_keep_from = 0;
    own_frames_fed = 0;
    grid_shift = 0;
}

void Decoder::close_file()
{
    release_file();
    reset_file_state();
}

bool Decoder::read_tags(const AVDictionary* metadata)
{
    bool album_artist_seen = false;
    bool any = false;
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(metadata, "", entry, AV_DICT_IGNORE_SUFFIX)))
        any = apply_tag(tags, album_artist_seen, entry->key, entry->value) || any;
    return any;
}

void Decoder::open_file(const std::string& path)
{
    close_file();

    format_context_handle.reset(avformat_alloc_context());
    if (!format_context_handle)
        throw std::runtime_error("Could not allocate the format context.");
    if (interrupt_flag)
        format_context_handle->interrupt_callback
            = AVIOInterruptCB{interrupted, const_cast<std::atomic<bool>*>(interrupt_flag)};
    // On failure FFmpeg frees the context and clears the pointer.
    AVFormatContext* raw = format_context_handle.release();
    const int opened = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    format_context_handle.reset(raw);
    if (opened != 0)
        throw std::runtime_error("Could not open the file \"" + path + "\".");
    path_value = path;

    const bool container_tagged = read_tags(format_context_handle->metadata);

    if (avformat_find_stream_info(format_context_handle.get(), nullptr) < 0)
        throw std::runtime_error("Could not retrieve the stream information.");

    const AVCodec* chosen = nullptr;
    const int index = av_find_best_stream(format_context_handle.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &chosen, 0);
    if (index < 0 || !chosen)
        throw std::runtime_error("Could not find a supported audio stream.");
    stream_index_value = index;
    codec_value = chosen;

    // Ogg Vorbis and Opus keep their tags with the stream, not the container.
    if (!container_tagged)
        read_tags(format_context_handle->streams[index]->metadata);
    // An album image may carry its cue sheet in its tags.
    for (const AVDictionary* metadata :
        {format_context_handle->metadata, format_context_handle->streams[index]->metadata}) {
        const AVDictionaryEntry* sheet = av_dict_get(metadata, "CUESHEET", nullptr, 0);
        if (sheet && sheet->value) {
            embedded_cue_sheet_value = sheet->value;
            break;
        }
    }

    codec_context_handle.reset(avcodec_alloc_context3(codec_value));
    if (!codec_context_handle)
        throw std::runtime_error("Could not initialize the codec context.");
    if (avcodec_parameters_to_context(codec_context_handle.get(), format_context_handle->streams[index]->codecpar) < 0)
        throw std::runtime_error("Could not set the codec context's parameters.");
    // Lets the decoder move a frame's timestamp past the samples it drops
    // (an encoder's delay, Opus's pre-skip), so the frame is placed where
    // its first kept sample lies.
    codec_context_handle->pkt_timebase = format_context_handle->streams[index]->time_base;

    read_stream_facts();
}

void Decoder::read_stream_facts()
{
    const AVCodecContext& context = *codec_context_handle;
    channels_value = context.ch_layout.nb_channels;
    sample_rate_value = context.sample_rate;
    bit_depth_value = context.bits_per_raw_sample;
    output_channels = channels_value;
    output_rate_value = 0;

    const int64_t duration = format_context_handle->duration;
    if (duration == AV_NOPTS_VALUE || duration < 0)
        throw std::runtime_error("Invalid duration.");
    const double seconds = static_cast<double>(duration) / 1000000.0;
    sample_count_value = std::llround(sample_rate_value * seconds);
    // FLAC and PCM containers count the stream in samples: exact, where the
    // container's microseconds may be one sample off, and a cue sheet's
    // last track ends exactly there.
    const AVStream& stream = *format_context_handle->streams[stream_index_value];
    if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0 && stream.time_base.num == 1
        && stream.time_base.den == sample_rate_value && (stream.start_time == AV_NOPTS_VALUE || stream.start_time == 0)
        && std::llabs(stream.duration - sample_count_value) <= 1)
        sample_count_value = stream.duration;
    file_sample_count = static_cast<std::uint64_t>(sample_count_value);
    length_value = length_text(rounded_seconds(seconds));

    av_channel_layout_uninit(&channel_layout_value);
    if (context.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || context.ch_layout.nb_channels == 0
        || av_channel_layout_copy(&channel_layout_value, &context.ch_layout) < 0)
        av_channel_layout_default(&channel_layout_value, channels_value);
}

void Decoder::set_span(std::uint64_t start, std::uint64_t end)
{
    if (!codec_context_handle)
        throw std::runtime_error("Could not open the track.");
    requested_span_start = start;
    requested_span_end = end;
    if (start == 0 && end == 0) {
        span = Span{};
        sample_count_value = static_cast<std::int64_t>(file_sample_count);
        return;
    }
    if (end <= start || start >= file_sample_count || sample_rate_value <= 0)
        throw std::runtime_error("The track lies outside its file.");
    span = Span{};
    span.start = start;
    span.to_file_end = end >= file_sample_count;
    span.end = span.to_file_end ? file_sample_count : end;
    sample_count_value = static_cast<std::int64_t>(span.end - span.start);
    length_value = length_text(rounded_seconds(static_cast<double>(sample_count_value) / sample_rate_value));
    // A sheet beside per-track files tells each file as one track: such a
    // span is the whole file, converted and joined to its neighbours as one.
    if (start == 0 && span.to_file_end)
        span = Span{};
}

std::string Decoder::format_name() const
{
    return codec_value && codec_value->name ? upper_ascii(codec_value->name) : std::string();
}

const std::vector<double>& Decoder::channel_buffer(int channel) const
{
    static const std::vector<double> none;
    if (channel < 0 || static_cast<std::size_t>(channel) >= channel_buffers.size())
        return none;
    return channel_buffers[static_cast<std::size_t>(channel)];
}
