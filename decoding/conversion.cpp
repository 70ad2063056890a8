// The decode and convert pipeline of Decoder: SoX resampling to stereo
// 64-bit floats at the output rate, the whole track kept in memory.
#include "decoding/decoder.h"

#include "decoding/dither_modes.h"
#include "decoding/memory_budget.h"
#include "decoding/parallel_conversion.h"
#include "decoding/sample_store.h"
#include "decoding/track_stream.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numeric>
#include <stdexcept>

namespace {

// A demuxer that keeps failing without reaching the end of the file would
// loop forever; this many failed reads in a row end the track as if the file
// had ended there (the frames decoded so far are kept).
constexpr int max_consecutive_read_failures = 1000;

// Reservations never exceed this many frames per byte of file, so a bogus
// container duration cannot make us reserve gigabytes for a tiny file.
constexpr double max_frames_per_file_byte = 64.0;

const char* const too_long_message = "The track is too long to be held in memory.";

// Output frames taken per call while flushing the resampler.
constexpr std::size_t drain_block = 4096;

// A track of an album image is resampled with this much of the image
// before and after it (a tenth of a second), so the resampler's filter sees
// what it sees in the whole image and the tracks join as the image plays.
constexpr std::uint64_t span_roll_divisor = 10;

constexpr std::uint64_t unbounded = std::numeric_limits<std::uint64_t>::max();

// How far before a seek's place a lossy decoder starts, so that its samples
// there are those of a decode from the file's start: MP3 gives them after
// a few frames, Opus within a 24-bit step after half a second and exactly
// after 0.7 s (far past the 80 ms its container states).
constexpr std::uint64_t lossy_preroll_milliseconds = 1000;

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b)
{
    return a / b + (a % b != 0 ? 1 : 0);
}

} // namespace

void Decoder::prepare_conversion(std::uint32_t output_rate, const std::string& dithering_mode)
{
    resampling_active_value = static_cast<std::int64_t>(output_rate) != sample_rate_value;
    output_channels = 2;
    output_rate_value = output_rate;
    peak_value = 0.0;
    if (!codec_context_handle)
        throw std::runtime_error("Could not initialize the resampler.");

    SwrContext* raw = nullptr;
    // This FFmpeg takes the layouts as non-const; it only reads them.
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    swr_alloc_set_opts2(&raw, &stereo, AV_SAMPLE_FMT_DBLP, static_cast<int>(output_rate), &channel_layout_value,
        codec_context_handle->sample_fmt, sample_rate_value, 0, nullptr);
    resampler.reset(raw);
    if (!resampler || av_opt_set_int(resampler.get(), "resampler", SWR_ENGINE_SOXR, 0) != 0)
        throw std::runtime_error("Could not enable the SOX resampler.");
    if (av_opt_set_int(resampler.get(), "precision", 33, 0) != 0)
        throw std::runtime_error("Could not set the SOX resampler precision.");
    if (av_opt_set_int(resampler.get(), "cheby", 1, 0) != 0)
        throw std::runtime_error("Could not enable Chebyshev passband rolloff.");
    dither_method_value = dither_method_for(dithering_mode);
    dithering_mode_value = dithering_mode;
    if (av_opt_set_int(resampler.get(), "dither_method", dither_method_value, 0) != 0)
        throw std::runtime_error("Could not enable Shibata noise shaping dithering.");
    swr_init(resampler.get());
    if (!swr_is_initialized(resampler.get()))
        throw std::runtime_error("Could not initialize the resampler.");

    if (avcodec_open2(codec_context_handle.get(), codec_value, nullptr) < 0)
        throw std::runtime_error("Could not initialize the decoder.");
    frame.reset(av_frame_alloc());
    packet.reset(av_packet_alloc());
    if (!frame || !packet)
        throw std::runtime_error("Could not create the frame.");
    channel_buffers.resize(2);
}

std::size_t Decoder::reserved_frames() const
{
    if (sample_rate_value <= 0 || sample_count_value <= 0)
        return 0;
    double estimate = static_cast<double>(sample_count_value) * output_rate_value / sample_rate_value;
    // A little headroom, so a slightly short estimate does not double the buffers.
    estimate = estimate * 1.002 + 4096.0;
    const int64_t file_size = format_context_handle->pb ? avio_size(format_context_handle->pb) : -1;
    estimate = std::min(estimate, static_cast<double>(std::max<int64_t>(file_size, 0)) * max_frames_per_file_byte);
    return static_cast<std::size_t>(std::max(estimate, 0.0));
}

void Decoder::decode_track()
{
    if (!packet || !frame || channel_buffers.size() != 2)
        throw std::runtime_error("Could not initialize the decoder.");
    track_stream.reset();
    streaming = false;
    // The buffers of this decoder's previous track were given back when the file was opened.
    if (will_stream()) {
        find_peak();
        streaming = true;
        return;
    }
    try {
        convert_whole_track();
        return;
    } catch (const std::bad_alloc&) {
        // Give the track's memory back first.
        parallel.reset();
        for (auto& buffer : channel_buffers) {
            buffer.clear();
            buffer.shrink_to_fit();
        }
        sample_count_value = 0;
    }
    // The memory the estimate counted on was not there after all: the
    // track is read again from its start and converted as it plays. Only
    // when not even that fits does this track fail.
    try {
        const std::string path = path_value;
        const std::uint32_t rate = output_rate_value;
        const std::string mode = dithering_mode_value;
        const std::uint64_t start = requested_span_start;
        const std::uint64_t end = requested_span_end;
        open_file(path);
        set_span(start, end);
        prepare_conversion(rate, mode);
        find_peak();
        streaming = true;
    } catch (const std::bad_alloc&) {
        parallel.reset();
        sample_count_value = 0;
        throw std::runtime_error(too_long_message);
    }
}

bool Decoder::converts_in_parallel() const
{
    // A span keeps only part of what it resamples, which the lanes do not
    // know how to cut: it converts on this thread.
    return parallel_conversion && resampling_active_value && span.end == 0 && !joins()
        && Parallel_Conversion::suits(channel_layout_value, codec_context_handle->sample_fmt);
}

Conversion_Plan Decoder::conversion_plan() const
{
    Conversion_Plan plan;
    if (!codec_context_handle)
        return plan;
    plan.output_frames = reserved_frames();
    if (!converts_in_parallel())
        return plan;
    // Each decoded frame waits in the lanes' queue, and every resampled
    // channel (or both stereo channels) has its own resampler.
    plan.queued_bytes = Parallel_Conversion::queued_bytes;
    const bool keeps = Parallel_Conversion::keeps_source_channels(
        channel_layout_value, sample_rate_value, static_cast<int>(output_rate_value));
    plan.kept_float_planes = keeps ? channels_value : 0;
    plan.resamplers = keeps ? channels_value : 2;
    return plan;
}

std::uint64_t Decoder::held_bytes() const
{
    std::uint64_t samples = conversion_left.capacity() + conversion_right.capacity();
    for (const auto& buffer : channel_buffers)
        samples += buffer.capacity();
    return samples * sizeof(double);
}

void Decoder::convert_whole_track()
{
    const auto reserve = reserved_frames();
    for (auto& buffer : channel_buffers)
        reserve_track_buffer(buffer, reserve);
    own_frames_fed = 0;
    join_end = {};
    read_neighbours();
    start_span();
    if (lead_in.frames > 0) {
        // The output counts from the lead-in's first frame.
        const auto in = static_cast<std::uint64_t>(sample_rate_value);
        span.keep_from = join_keep_from;
        if (span.keep_to != unbounded)
            span.keep_to = ceil_div((join_start + span.end) * output_rate_value, in);
        feed_resampler(lead_in.pointers().data(), static_cast<int>(lead_in.frames));
    }
    if (converts_in_parallel())
        parallel = std::make_unique<Parallel_Conversion>(channel_layout_value, codec_context_handle->sample_fmt,
            sample_rate_value, static_cast<int>(output_rate_value), dither_method_value, reserve,
            channel_buffers[0], channel_buffers[1]);

    try {
        try {
            read_packets();
        } catch (...) {
            // Keep what was decoded before the failure, as the single-threaded
            // path does: let the lanes convert the frames they were handed.
            if (parallel)
                parallel->finish(peak_value, false);
            throw;
        }
        finish_conversion();
    } catch (...) {
        // The lanes write the channel buffers; stop them before anyone reads.
        parallel.reset();
        sample_count_value = static_cast<std::int64_t>(std::min(channel_buffers[0].size(), channel_buffers[1].size()));
        channel_buffers[0].resize(static_cast<std::size_t>(sample_count_value));
        channel_buffers[1].resize(static_cast<std::size_t>(sample_count_value));
        throw;
    }
    parallel.reset();
    if (joins())
        end_joined_conversion();
    sample_count_value = static_cast<std::int64_t>(channel_buffers[0].size());
    note_join_point();
}

void Decoder::finish_conversion()
{
    // The file has been read: what the decoder and the resamplers still hold
    // for their delay comes out at the end.
    drain_decoder();
    if (lead_out.frames > 0 && !parallel)
        feed_resampler(lead_out.pointers().data(), static_cast<int>(lead_out.frames));
    if (parallel)
        parallel->finish(peak_value, true);
    else
        drain_resampler();
}

bool Decoder::read_packets()
{
    int failures = 0;
    for (;;) {
        if (cancel_flag && cancel_flag->load(std::memory_order_relaxed))
            throw std::runtime_error("The decoding was stopped.");
        // Only a stream pauses; it converts on this thread alone (lanes
        // write the buffers while a whole track is read).
        if (pause_at_frames != SIZE_MAX && channel_buffers[0].size() >= pause_at_frames)
            return true;
        if (span.fed_all)
            return false;
        if (span.seek_missed)
            seek_to_file_start();
        const int status = av_read_frame(format_context_handle.get(), packet.get());
        if (status == AVERROR_EOF)
            return false;
        if (status < 0) {
            // A blank packet would start draining the decoder, so it is not sent.
            if (++failures >= max_consecutive_read_failures)
                return false;
            continue;
        }
        failures = 0;
        decode_packet();
    }
}

void Decoder::drain_decoder()
{
    // A decoder with delay hands out the frames it held back only once it
    // is told that no packet follows.
    if (avcodec_send_packet(codec_context_handle.get(), nullptr) != 0)
        return;
    const int status = receive_frames();
    if (status != AVERROR_EOF && status != AVERROR(EAGAIN))
        throw std::runtime_error("Could not process a decoded frame.");
}

void Decoder::drain_resampler()
{
    // The resampler keeps the last samples of the track for its filter's
    // delay until it is flushed with no input.
    if (conversion_left.size() < drain_block) {
        conversion_left.resize(drain_block);
        conversion_right.resize(drain_block);
    }
    for (;;) {
        uint8_t* planes[2] = {reinterpret_cast<uint8_t*>(conversion_left.data()),
            reinterpret_cast<uint8_t*>(conversion_right.data())};
        const int count = swr_convert(resampler.get(), planes, static_cast<int>(drain_block), nullptr, 0);
        if (count < 0)
            throw std::runtime_error("Could not resample a frame.");
        if (count == 0)
            return;
        append_samples(conversion_left.data(), conversion_right.data(), count);
    }
}

void Decoder::decode_packet()
{
    if (packet->stream_index != stream_index_value) {
        av_packet_unref(packet.get());
        return;
    }
    const int sent = avcodec_send_packet(codec_context_handle.get(), packet.get());
    av_packet_unref(packet.get());
    if (sent != 0)
        throw std::runtime_error("Could not send a packet to the decoder.");
    if (receive_frames() != AVERROR(EAGAIN))
        throw std::runtime_error("Could not process a decoded frame.");
}

int Decoder::receive_frames()
{
    for (;;) {
        const int status = avcodec_receive_frame(codec_context_handle.get(), frame.get());
        if (status < 0)
            return status;
        convert_frame();
        av_frame_unref(frame.get());
    }
}

void Decoder::convert_frame()
{
    // A decoder that changes format or channel count mid-stream would make
    // the resampler read past the frame's planes.
    if (frame->format != codec_context_handle->sample_fmt || frame->ch_layout.nb_channels != channels_value)
        throw std::runtime_error("Could not resample a frame.");
    keep_packet_duration();
    if (parallel || !span.windowed)
        own_frames_fed += static_cast<std::uint64_t>(std::max(frame->nb_samples, 0));
    if (parallel) {
        parallel->push(*frame);
        return;
    }
    if (!span.windowed) {
        feed_resampler(frame->extended_data, frame->nb_samples);
        return;
    }
    // Where the frame lies in the file, by its timestamp where it has one.
    const AVStream& stream = *format_context_handle->streams[stream_index_value];
    std::int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    if (pts != AV_NOPTS_VALUE) {
        if (stream.start_time != AV_NOPTS_VALUE)
            pts -= stream.start_time;
        // Before the file's first sample (an Opus pre-skip read again after
        // a seek to the start, which the decoder then does not drop) the
        // position is negative, and those samples are dropped here.
        span.position = av_rescale_q(pts, stream.time_base, AVRational{1, sample_rate_value});
        span.position_known = true;
    }
    if (!span.position_known)
        throw std::runtime_error("Could not find the track in its file.");
    if (span.seek_missed)
        return;
    const auto feed_from = static_cast<std::int64_t>(span.feed_from);
    if (span.sought) {
        span.sought = false;
        // A demuxer that seeks only roughly may land after the wanted
        // sample: the track is then found by decoding from the start.
        if (span.position > feed_from) {
            span.seek_missed = true;
            return;
        }
    }
    const std::int64_t first = span.position;
    const std::int64_t last = first + frame->nb_samples;
    span.position = last;
    if (last <= feed_from)
        return;
    const auto from = static_cast<std::uint64_t>(std::max(first, feed_from));
    if (from >= span.feed_to) {
        span.fed_all = true;
        return;
    }
    const auto skip = static_cast<std::uint64_t>(static_cast<std::int64_t>(from) - first);
    const std::uint64_t through = std::min(static_cast<std::uint64_t>(last), span.feed_to);
    if (through == span.feed_to)
        span.fed_all = true;
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const auto sample_bytes = static_cast<std::size_t>(av_get_bytes_per_sample(format));
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const std::size_t plane_count = planar ? static_cast<std::size_t>(channels_value) : 1;
    const std::size_t step = planar ? sample_bytes : sample_bytes * static_cast<std::size_t>(channels_value);
    span.planes.resize(plane_count);
    for (std::size_t c = 0; c < plane_count; ++c)
        span.planes[c] = frame->extended_data[c] + skip * step;
    own_frames_fed += through - from;
    feed_resampler(span.planes.data(), static_cast<int>(through - from));
}

void Decoder::keep_packet_duration()
{
    // An MP4 file says how long its last AAC frame plays (the rest is the
    // encoder's padding), which the decoder does not cut: the frame keeps
    // only that much, so that gapless albums join without it.
    if (codec_value == nullptr || codec_value->id != AV_CODEC_ID_AAC || frame->pkt_duration <= 0)
        return;
    const AVStream& stream = *format_context_handle->streams[stream_index_value];
    const std::int64_t lasts = av_rescale_q(frame->pkt_duration, stream.time_base, AVRational{1, sample_rate_value});
    if (lasts > 0 && lasts < frame->nb_samples)
        frame->nb_samples = static_cast<int>(lasts);
}

void Decoder::feed_resampler(const uint8_t* const* input, int frames)
{
    if (capture) {
        capture_frames(input, frames);
        return;
    }
    const int n_out = swr_get_out_samples(resampler.get(), frames);
    if (n_out < 0)
        throw std::runtime_error("Could not allocate a resample buffer.");
    const auto size = static_cast<std::size_t>(n_out);
    if (conversion_left.size() < size) {
        conversion_left.resize(size);
        conversion_right.resize(size);
    }
    uint8_t* planes[2] = {reinterpret_cast<uint8_t*>(conversion_left.data()),
        reinterpret_cast<uint8_t*>(conversion_right.data())};
    const int count = swr_convert(resampler.get(), planes, n_out, const_cast<const uint8_t**>(input), frames);
    if (count < 0)
        throw std::runtime_error("Could not resample a frame.");
    append_samples(conversion_left.data(), conversion_right.data(), count);
}

void Decoder::start_span()
{
    reset_span(span.end != 0);
    if (span.end == 0)
        return;
    if (!resampling_active_value) {
        span.feed_from = span.start;
        span.feed_to = span.to_file_end ? unbounded : span.end;
    } else {
        const auto in = static_cast<std::uint64_t>(sample_rate_value);
        const std::uint64_t start = span.start + grid_shift;
        place_resampled_window(start, ceil_div(start * output_rate_value, in), grid_shift);
    }
    if (span.feed_from > 0)
        seek_source(span.feed_from);
}

void Decoder::start_span_at(std::uint64_t first_frame)
{
    reset_span(true);
    const bool whole_file = span.end == 0;
    if (!resampling_active_value) {
        span.feed_from = span.start + first_frame;
        span.feed_to = whole_file || span.to_file_end ? unbounded : span.end;
    } else {
        const auto in = static_cast<std::uint64_t>(sample_rate_value);
        const std::uint64_t out = output_rate_value;
        const std::uint64_t wanted_output = (whole_file ? 0 : ceil_div(span.start * out, in)) + first_frame;
        place_resampled_window(wanted_output * in / out, wanted_output, 0);
    }
    if (span.feed_from > 0)
        seek_source(span.feed_from);
    else
        seek_to_file_start();
}

void Decoder::reset_span(bool windowed)
{
    const Span chosen = span;
    span = Span{};
    span.start = chosen.start;
    span.end = chosen.end;
    span.to_file_end = chosen.to_file_end;
    span.position_known = true;
    span.windowed = windowed;
}

void Decoder::place_resampled_window(std::uint64_t wanted_source, std::uint64_t wanted_output, std::uint64_t shift)
{
    // The resampler starts a little before the wanted sample, where its
    // output grid meets the whole file's: at a source position whose output
    // time is a whole sample. Output samples are then kept from the whole
    // file's `wanted_output` on, and for a span up to its end's
    // ceil(end * out / in). Positions and output counts here are the
    // file's plus `shift` (see grid_shift), which the caller keeps small
    // enough for the grid point to lie inside the file.
    const auto in = static_cast<std::uint64_t>(sample_rate_value);
    const std::uint64_t out = output_rate_value;
    const std::uint64_t common = std::gcd(in, out);
    const std::uint64_t step = in / common;
    const std::uint64_t roll = std::max<std::uint64_t>(in / span_roll_divisor, 1);
    const std::uint64_t wanted = wanted_source > roll ? wanted_source - roll : 0;
    const std::uint64_t first_point = wanted / step * step;
    span.feed_from = first_point - shift;
    const std::uint64_t base = first_point / step * (out / common);
    const bool to_end = span.end == 0 || span.to_file_end;
    span.feed_to = to_end || span.end + roll >= file_sample_count ? unbounded : span.end + roll;
    span.keep_from = wanted_output - base;
    span.keep_to = to_end ? unbounded : ceil_div((span.end + shift) * out, in) - base;
}

void Decoder::seek_source(std::uint64_t position)
{
    AVFormatContext* context = format_context_handle.get();
    const AVStream& stream = *context->streams[stream_index_value];
    // What a lossy decoder gives before the pre-roll's end is dropped as it
    // comes: the frames before `position` are not fed.
    const std::uint64_t roll = decoder_preroll();
    const std::uint64_t from = position > roll ? position - roll : 0;
    std::int64_t target = av_rescale_q(static_cast<std::int64_t>(from), AVRational{1, sample_rate_value},
        stream.time_base);
    if (stream.start_time != AV_NOPTS_VALUE)
        target += stream.start_time;
    // Where the demuxer cannot seek, the frames before the span are decoded
    // from the file's start and dropped. A freshly opened file is there; a
    // stream starting again may have been left anywhere by the failed seek.
    if (av_seek_frame(context, stream_index_value, target, AVSEEK_FLAG_BACKWARD) < 0) {
        if (stream_started)
            seek_to_file_start();
        return;
    }
    avcodec_flush_buffers(codec_context_handle.get());
    span.position_known = false;
    span.sought = true;
}

std::uint64_t Decoder::decoder_preroll() const
{
    // A lossy decoder's first frames after a seek lack what the frames
    // before them left it (MP3's bit reservoir and overlap, Opus's
    // prediction): it settles to the samples a decode from the start gives
    // only some way in.
    const AVCodecParameters& parameters = *format_context_handle->streams[stream_index_value]->codecpar;
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters.codec_id);
    if (!descriptor || !(descriptor->props & AV_CODEC_PROP_LOSSY) || sample_rate_value <= 0)
        return 0;
    const auto settling = static_cast<std::uint64_t>(sample_rate_value) * lossy_preroll_milliseconds / 1000;
    return std::max(settling, static_cast<std::uint64_t>(std::max(parameters.seek_preroll, 0)));
}

void Decoder::seek_to_file_start()
{
    AVFormatContext* context = format_context_handle.get();
    const AVStream& stream = *context->streams[stream_index_value];
    const std::int64_t start = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
    if (av_seek_frame(context, stream_index_value, start, AVSEEK_FLAG_BACKWARD) < 0)
        throw std::runtime_error("Could not find the track in its file.");
    avcodec_flush_buffers(codec_context_handle.get());
    span.seek_missed = false;
    span.position = 0;
    span.position_known = true;
}

void Decoder::append_samples(const double* left, const double* right, int count)
{
    // Only the kept samples count, for the peak too: a span is normalized
    // by its own samples.
    const std::uint64_t first = span.output_index;
    span.output_index += static_cast<std::uint64_t>(std::max(count, 0));
    const std::uint64_t from = std::max(first, span.keep_from);
    const std::uint64_t to = std::min(span.output_index, span.keep_to);
    if (to <= from)
        return;
    const auto offset = static_cast<std::size_t>(from - first);
    const auto kept = static_cast<int>(to - from);
    if (!keep_samples) {
        peak_value = measure_peak(left + offset, kept, peak_value);
        peak_value = measure_peak(right + offset, kept, peak_value);
        measured_frames += static_cast<std::uint64_t>(kept);
        return;
    }
    append_clamped(channel_buffers[0], left + offset, kept, peak_value);
    append_clamped(channel_buffers[1], right + offset, kept, peak_value);
}

void Decoder::normalize_track()
{
    if (peak_value >= 1.0) {
        normalization_gain_value = 1.0 / peak_value;
        normalization_applied_value = true;
    }
    if (streaming) {
        Track_Stream::Source source;
        source.path = path_value;
        source.span_start = requested_span_start;
        source.span_end = requested_span_end;
        source.rate = output_rate_value;
        source.dithering_mode = dithering_mode_value;
        source.normalized = normalization_applied_value;
        source.gain = normalization_gain_value;
        source.frames = static_cast<std::uint64_t>(sample_count_value);
        try {
            track_stream = std::make_unique<Track_Stream>(std::move(source));
        } catch (const std::exception&) {
            // Not even the stream's window or thread could be had.
            throw std::runtime_error(too_long_message);
        }
        return;
    }
    if (!normalization_applied_value)
        return;
    for (auto& buffer : channel_buffers)
        for (double& sample : buffer)
            sample *= normalization_gain_value;
}
