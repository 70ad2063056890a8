// The parts of Decoder for tracks too long to be held whole: the pass that
// finds their peak and length without keeping them, and the conversion in
// steps that a Track_Stream plays from.
#include "decoding/decoder.h"

#include "decoding/memory_budget.h"
#include "decoding/packet_places.h"
#include "decoding/parallel_conversion.h"
#include "decoding/peak_memo.h"
#include "decoding/track_stream.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <thread>

// Streams when the estimated bytes of the whole converted track exceed whole_track_budget, or when
// fits_in_memory rejects them; both tests use the same estimate from conversion_plan.
bool Decoder::will_stream() const
{
    const std::uint64_t whole = estimate_track_bytes(conversion_plan());
    return whole > whole_track_budget || !fits_in_memory(whole);
}

// A streamed track never holds the whole estimate. It first holds at most the measuring pass's
// queue of decoded frames and then the stream's window, and their sum is reported in place of the
// estimate.
std::uint64_t Decoder::planned_bytes() const
{
    if (!will_stream())
        return estimate_track_bytes(conversion_plan());
    // The measuring pass's queue of decoded frames, then the stream's window.
    return Parallel_Conversion::queued_bytes + Track_Stream::window_bytes(output_rate_value);
}

Sample_Feed* Decoder::feed() const
{
    return track_stream.get();
}

// Reuses a stored answer only when the memo exists and gives a nonempty stamp. Without a memo the
// stamp is empty, so the track is always measured and nothing is kept. The stamp is taken before
// the measuring pass reads the file.
void Decoder::find_peak()
{
    Peak_Query query;
    query.path = path_value;
    query.span_start = span.start;
    query.span_end = span.end;
    query.rate = output_rate_value;
    const std::string stamp = peak_memo ? peak_memo->stamp_of(path_value) : std::string();
    if (!stamp.empty()) {
        if (const std::optional<Track_Peak> known = peak_memo->recall(query, stamp)) {
            peak_value = known->peak;
            sample_count_value = static_cast<std::int64_t>(known->frames);
            return;
        }
    }
    measure_whole_track();
    if (!stamp.empty())
        peak_memo->keep(query, stamp, Track_Peak{peak_value, static_cast<std::uint64_t>(sample_count_value)});
}

// Also needs parallel conversion enabled and at least two seconds of source frames. At 44100 Hz
// that means 88200 frames or more.
bool Decoder::measures_in_halves() const
{
    // Unresampled, every output sample is its source sample converted on
    // its own, so two halves measured apart give exactly the whole's peak
    // and length; a lossless codec places every sample of a seek exactly.
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec_context_handle->codec_id);
    return parallel_conversion && !resampling_active_value && descriptor
        && (descriptor->props & AV_CODEC_PROP_LOSSLESS) && sample_count_value >= 2 * sample_rate_value;
}

// A span end of 0 means the file's end. For example, with a span of 0 to 1001, middle is 500, and
// the halves are [0, 500) and [500, 1001). Each half is measured by its own Decoder with parallel
// conversion off, sharing this decoder's cancel flag.
void Decoder::measure_in_halves()
{
    const std::uint64_t first = span.start;
    const std::uint64_t last = span.end == 0 ? file_sample_count : span.end;
    const std::uint64_t middle = first + (last - first) / 2;
    struct Half {
        std::uint64_t from;
        std::uint64_t to;
        double peak = 0.0;
        std::int64_t frames = 0;
        std::exception_ptr error;
    };
    Half halves[2] = {{first, middle, 0.0, 0, nullptr}, {middle, last, 0.0, 0, nullptr}};
    const auto measure = [this](Half& half) {
        try {
            Decoder part;
            part.set_parallel_conversion(false);
            part.set_cancel_flag(cancel_flag);
            part.open_file(path_value);
            part.set_span(half.from, half.to);
            part.prepare_conversion(output_rate_value, dithering_mode_value);
            part.measure_whole_track();
            half.peak = part.peak_value;
            half.frames = part.sample_count_value;
        } catch (...) {
            half.error = std::current_exception();
        }
    };
    // The second half runs on a new thread while the calling thread measures the first. The thread
    // is joined before any error is rethrown, so it never outlives this call. When both halves
    // fail, the first half's error is the one raised.
    std::thread second([&] { measure(halves[1]); });
    measure(halves[0]);
    second.join();
    for (const Half& half : halves)
        if (half.error)
            std::rethrow_exception(half.error);
    peak_value = std::max(halves[0].peak, halves[1].peak);
    sample_count_value = halves[0].frames + halves[1].frames;
}

// With keep_samples false, the conversion counts frames and follows the peak without keeping
// samples. Lanes are used only when they need not keep every source channel. They get no reserve
// and keep=false.
void Decoder::measure_whole_track()
{
    if (measures_in_halves()) {
        measure_in_halves();
        return;
    }
    // The same conversion as a kept track's, on both cores where the lanes
    // need not hold the track (they do when they mix after resampling).
    keep_samples = false;
    measured_frames = 0;
    start_span();
    if (converts_in_parallel()
        && !Parallel_Conversion::keeps_source_channels(
            channel_layout_value, sample_rate_value, static_cast<int>(output_rate_value)))
        parallel = std::make_unique<Parallel_Conversion>(channel_layout_value, codec_context_handle->sample_fmt,
            sample_rate_value, static_cast<int>(output_rate_value), dither_method_value, 0, channel_buffers[0],
            channel_buffers[1], false);
    // On any failure, the lanes are destroyed and keep_samples is restored before rethrowing, so
    // later conversions keep samples again.
    try {
        read_packets();
        finish_conversion();
    } catch (...) {
        parallel.reset();
        keep_samples = true;
        throw;
    }
    // The length comes from the lanes when they ran; otherwise it comes from measured_frames,
    // which was reset to zero above.
    const std::uint64_t frames = parallel ? parallel->frames_converted() : measured_frames;
    parallel.reset();
    keep_samples = true;
    sample_count_value = static_cast<std::int64_t>(frames);
}

// Both channel buffers are emptied first. Only the first start, and only at frame 0, begins like a
// kept track. Every other start reinitialises the resampler and flushes the codec, so no state
// from the old place reaches the new one.
void Decoder::start_stream(std::uint64_t first_frame)
{
    if (!packet || !frame || channel_buffers.size() != 2)
        throw std::runtime_error("Could not initialize the decoder.");
    for (auto& buffer : channel_buffers)
        buffer.clear();
    stream_finished = false;
    if (!stream_started && first_frame == 0) {
        // From the file's start, exactly as a kept track is converted.
        stream_started = true;
        start_span();
        return;
    }
    stream_started = true;
    swr_close(resampler.get());
    if (swr_init(resampler.get()) < 0)
        throw std::runtime_error("Could not initialize the resampler.");
    avcodec_flush_buffers(codec_context_handle.get());
    start_span_at(first_frame);
}

bool Decoder::convert_more(std::size_t frames)
{
    if (stream_finished)
        return false;
    // Pauses once channel 0 holds `frames` more than it does now: with 100 held and 8192 asked,
    // the pause comes at 8292. The limit is set back to SIZE_MAX on both paths.
    pause_at_frames = channel_buffers[0].size() + frames;
    bool paused = false;
    try {
        paused = read_packets();
    } catch (...) {
        pause_at_frames = SIZE_MAX;
        throw;
    }
    pause_at_frames = SIZE_MAX;
    if (paused)
        return true;
    // No pause means the file ended. The decoder and resampler give up what they still hold, and
    // every later call returns false.
    drain_decoder();
    drain_resampler();
    stream_finished = true;
    return false;
}

void Decoder::take_converted(std::vector<double>& left, std::vector<double>& right)
{
    // Swapping hands the converted samples over without copying them. The caller's old vectors
    // come back and are cleared, keeping their capacity for the next step.
    left.swap(channel_buffers[0]);
    right.swap(channel_buffers[1]);
    channel_buffers[0].clear();
    channel_buffers[1].clear();
}

bool Decoder::seeks_by_reading() const
{
    return format_context_handle && ::seeks_by_reading(*format_context_handle);
}

void Decoder::add_seek_points(const std::vector<Packet_Place>& places)
{
    if (!format_context_handle)
        return;
    AVStream* stream = format_context_handle->streams[stream_index_value];
    // Each place becomes a keyframe index entry of the decoded stream, with distance 0.
    for (const Packet_Place& place : places)
        av_add_index_entry(stream, place.position, place.timestamp, place.size, 0, AVINDEX_KEYFRAME);
}
