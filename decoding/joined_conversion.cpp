// Tracks that play one into the next without a pause, resampled as one:
// the resampler of a track sees the end of the file before it and the
// start of the file after it, on the output grid the tracks before it set.
#include "decoding/decoder.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace {

// As much of each neighbour as an album image's track sees of the image
// around it: the resampler's filter reaches far less.
constexpr std::uint64_t neighbour_divisor = 10;

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b)
{
    return a / b + (a % b != 0 ? 1 : 0);
}

// Codecs whose last and first frames, read on their own, are the frames
// the whole file gives: lossless ones and MP3. AAC's read after a seek was
// seen to differ, which made the joins worse than none.
bool reads_neighbours_exactly(const AVCodec* codec)
{
    if (!codec)
        return false;
    if (codec->id == AV_CODEC_ID_MP3)
        return true;
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec->id);
    return descriptor && (descriptor->props & AV_CODEC_PROP_LOSSLESS) != 0;
}

// The points where source and output frames fall at the same time: every
// `source_step` source frames, every `output_step` output frames.
struct Output_Grid {
    std::uint64_t source_step;
    std::uint64_t output_step;
};

Output_Grid output_grid(int source_rate, std::uint64_t output_rate)
{
    const auto in = static_cast<std::uint64_t>(source_rate);
    const std::uint64_t common = std::gcd(in, output_rate);
    return {in / common, output_rate / common};
}

} // namespace

std::vector<const uint8_t*> Decoder::Source_Frames::pointers() const
{
    std::vector<const uint8_t*> result;
    for (const auto& plane : planes)
        result.push_back(plane.data());
    return result;
}

void Decoder::capture_frames(const uint8_t* const* input, int frames)
{
    const auto format = codec_context_handle->sample_fmt;
    const auto sample_bytes = static_cast<std::size_t>(av_get_bytes_per_sample(format));
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const std::size_t plane_count = planar ? static_cast<std::size_t>(channels_value) : 1;
    capture->frame_bytes = planar ? sample_bytes : sample_bytes * static_cast<std::size_t>(channels_value);
    capture->planes.resize(plane_count);
    const std::size_t bytes = static_cast<std::size_t>(std::max(frames, 0)) * capture->frame_bytes;
    for (std::size_t c = 0; c < plane_count; ++c)
        capture->planes[c].insert(capture->planes[c].end(), input[c], input[c] + bytes);
    capture->frames += static_cast<std::uint64_t>(std::max(frames, 0));
}

Decoder::Source_Frames Decoder::read_neighbour(const std::string& path, bool tail, std::uint64_t count) const
{
    try {
        Decoder other;
        other.set_cancel_flag(cancel_flag);
        other.open_file(path);
        const AVSampleFormat format = codec_context_handle->sample_fmt;
        // Unsigned 8-bit silence is not zero bytes, which the lead-in pads with.
        if (other.sample_rate_value != sample_rate_value || !other.codec_context_handle
            || other.codec_context_handle->sample_fmt != format || format == AV_SAMPLE_FMT_U8
            || format == AV_SAMPLE_FMT_U8P
            || av_channel_layout_compare(&other.channel_layout_value, &channel_layout_value) != 0)
            return {};
        other.prepare_conversion(static_cast<std::uint32_t>(other.sample_rate_value), dithering_mode_value);
        Source_Frames frames;
        other.capture = &frames;
        other.reset_span(true);
        if (tail) {
            // The container's length may be a little off: read from well
            // before the end and keep the last frames.
            const std::uint64_t total = other.file_sample_count;
            other.span.feed_from = total > 2 * count ? total - 2 * count : 0;
            other.span.feed_to = UINT64_MAX;
        } else {
            other.span.feed_from = 0;
            other.span.feed_to = count;
        }
        if (other.span.feed_from > 0)
            other.seek_source(other.span.feed_from);
        else
            other.seek_to_file_start();
        other.read_packets();
        other.drain_decoder();
        other.capture = nullptr;
        if (frames.frames > count) {
            const std::size_t extra = static_cast<std::size_t>(frames.frames - count) * frames.frame_bytes;
            for (auto& plane : frames.planes) {
                if (tail)
                    plane.erase(plane.begin(), plane.begin() + static_cast<std::ptrdiff_t>(extra));
                else
                    plane.resize(plane.size() - extra);
            }
            frames.frames = count;
        }
        return frames;
    } catch (const std::exception&) {
        // A neighbour that cannot be read is left out.
        return {};
    }
}

void Decoder::read_neighbours()
{
    lead_in = {};
    lead_out = {};
    join_start = 0;
    join_keep_from = 0;
    grid_shift = 0;
    if (!resampling_active_value)
        return;
    const Output_Grid grid = output_grid(sample_rate_value, output_rate_value);
    const std::uint64_t step = grid.source_step;
    const std::uint64_t roll = std::max<std::uint64_t>(static_cast<std::uint64_t>(sample_rate_value) / neighbour_divisor, 1);
    const Join_Point& before = join_plan.previous_end;
    const bool joins_before = !join_plan.previous_path.empty() && before.valid && before.source_phase < step;
    const bool starts_file = span.start == 0;
    const bool ends_file = span.end == 0 || span.to_file_end;
    if (joins_before && !starts_file && join_plan.previous_path == path_value && before.end_sample == span.start) {
        // The track before it in the image may lie on the grid of the files
        // joined before the image: this one keeps to it. Its resampler
        // starts on a grid point before its roll, inside the file.
        if (span.start >= roll + step)
            grid_shift = (before.source_phase + step - span.start % step) % step;
    }
    if (!reads_neighbours_exactly(codec_value))
        return;
    if (joins_before && starts_file && before.file_end) {
        // The resampler starts on a point of the joined tracks' grid at
        // least `roll` frames before this track, with the previous file's
        // last frames (silence where it is shorter than that).
        const std::uint64_t grid_steps = roll / step + 1;
        const std::uint64_t wanted = before.source_phase + grid_steps * step;
        lead_in = read_neighbour(join_plan.previous_path, true, wanted);
        if (lead_in.frames > 0) {
            const std::size_t missing = static_cast<std::size_t>(wanted - lead_in.frames) * lead_in.frame_bytes;
            for (auto& plane : lead_in.planes)
                plane.insert(plane.begin(), missing, uint8_t{0});
            lead_in.frames = wanted;
            join_start = wanted;
            join_keep_from = grid_steps * grid.output_step + before.output_lead;
        }
    }
    if (ends_file && !join_plan.next_path.empty())
        lead_out = read_neighbour(join_plan.next_path, false, roll);
}

void Decoder::end_joined_conversion()
{
    // The next file's frames only finished this track's last samples: the
    // track ends where its own last frame's time falls on the grid.
    if (lead_out.frames > 0) {
        const auto in = static_cast<std::uint64_t>(sample_rate_value);
        const std::uint64_t end = ceil_div((join_start + own_frames_fed) * output_rate_value, in);
        const std::uint64_t kept = end > span.keep_from ? end - span.keep_from : 0;
        for (auto& buffer : channel_buffers)
            if (buffer.size() > kept)
                buffer.resize(static_cast<std::size_t>(kept));
    }
    peak_value = 0.0;
    for (const auto& buffer : channel_buffers)
        for (const double sample : buffer)
            peak_value = std::max(peak_value, std::fabs(sample));
}

void Decoder::note_join_point()
{
    join_end = {};
    if (!resampling_active_value || streaming || channel_buffers.empty())
        return;
    const Output_Grid grid = output_grid(sample_rate_value, output_rate_value);
    // Positions from the resampler's first frame, which lies on the grid:
    // the own file's frames follow the lead-in, or start at the window's
    // first frame. A track that ends its file ends where the file did.
    const bool ends_file = span.end == 0 || span.to_file_end;
    const std::uint64_t source_end = join_start + (ends_file ? own_frames_fed : span.end - span.feed_from);
    const std::uint64_t output_end = span.keep_from + channel_buffers[0].size();
    const std::uint64_t grid_point = source_end / grid.source_step * grid.output_step;
    if (output_end < grid_point)
        return;
    join_end = Join_Point{true, source_end % grid.source_step, output_end - grid_point,
        ends_file ? file_sample_count : span.end, ends_file};
}
