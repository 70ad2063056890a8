/*
 * Converts decoded frames to stereo doubles on up to two worker lanes. Each pushed frame is cloned
 * once and shared through every active lane's bounded queue. A lane converts the frame to float
 * planes, then runs one mono SoX resampler for each channel it owns. When libswresample's own rule
 * would mix channels after resampling, whole resampled planes are kept and a final mix stage makes
 * stereo; otherwise the format stage already mixes to stereo and lanes write the outputs directly.
 * finish follows the last push: it stops the lanes, rethrows a lane's error, drains the stages on
 * the caller's thread, then mixes.
 */
#include "decoding/parallel_conversion.h"

#include "decoding/sample_store.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <stdexcept>

namespace {

const AVChannelLayout stereo_layout = AV_CHANNEL_LAYOUT_STEREO;
const AVChannelLayout mono_layout = AV_CHANNEL_LAYOUT_MONO;

// Block size of the final channel mix; it has no resampler, so the block
// size does not change the samples.
constexpr int mix_block = 8192;

// Output frames taken per call while flushing a stage.
constexpr int drain_block = 4096;

ffmpeg::Resampler make_stage(const AVChannelLayout& out_layout, AVSampleFormat out_format, int out_rate,
    const AVChannelLayout& in_layout, AVSampleFormat in_format, int in_rate, int dither_method)
{
    SwrContext* raw = nullptr;
    // This FFmpeg takes the layouts as non-const; it only reads them.
    swr_alloc_set_opts2(&raw, const_cast<AVChannelLayout*>(&out_layout), out_format, out_rate,
        const_cast<AVChannelLayout*>(&in_layout), in_format, in_rate, 0, nullptr);
    // The handle owns whatever was allocated; if allocation failed it is null and the check below
    // throws.
    ffmpeg::Resampler stage(raw);
    // The same options as the single resampler, so every stage computes what it would.
    if (!stage || av_opt_set_int(stage.get(), "resampler", SWR_ENGINE_SOXR, 0) != 0
        || av_opt_set_int(stage.get(), "precision", 33, 0) != 0 || av_opt_set_int(stage.get(), "cheby", 1, 0) != 0
        || av_opt_set_int(stage.get(), "dither_method", dither_method, 0) != 0 || swr_init(stage.get()) < 0)
        throw std::runtime_error("Could not initialize the resampler.");
    return stage;
}

// libswresample mixes channels after resampling when this holds (its own
// rule, integer division included); otherwise before.
bool mixes_after_resampling(int input_channels, int input_rate, int output_rate)
{
    // Integer division: mono gives 1, stereo 0, wider layouts -1. So six channels always mix
    // after; stereo only when upsampling; mono only above double the rate (44100 to 96000 does,
    // 48000 to 96000 does not).
    const int channel_term = 2 / input_channels - 1;
    const float rate_ratio = static_cast<float>(output_rate) / static_cast<float>(input_rate);
    return channel_term < static_cast<double>(rate_ratio) - 1.0;
}

} // namespace

bool Parallel_Conversion::suits(const AVChannelLayout& input_layout, AVSampleFormat input_format)
{
    // Wider input makes libswresample work in double precision instead.
    const int bytes = av_get_bytes_per_sample(input_format);
    // Only samples of up to 4 bytes pass, which excludes double and 64-bit integer input.
    return bytes > 0 && bytes <= 4 && input_layout.nb_channels > 0 && av_channel_layout_check(&input_layout);
}

bool Parallel_Conversion::keeps_source_channels(const AVChannelLayout& layout, int input_rate, int output_rate)
{
    // Stereo input never keeps its channels, since it needs no mix.
    return av_channel_layout_compare(&layout, &stereo_layout) != 0
        && mixes_after_resampling(layout.nb_channels, input_rate, output_rate);
}

Parallel_Conversion::Parallel_Conversion(const AVChannelLayout& layout, AVSampleFormat input_format,
    int input_rate, int output_rate, int dither_method, std::size_t reserve, std::vector<double>& left,
    std::vector<double>& right, bool keep)
    : keep_output(keep)
    , outputs{&left, &right}
{
    if (av_channel_layout_copy(&input_layout, &layout) < 0)
        throw std::runtime_error("Could not initialize the resampler.");
    mix_after_resampling = keeps_source_channels(input_layout, input_rate, output_rate);
    // Planes the format stage produces: one per source channel when the mix comes later, else the
    // already mixed stereo pair.
    plane_count = mix_after_resampling ? input_layout.nb_channels : 2;

    const auto& planes_layout = mix_after_resampling ? input_layout : stereo_layout;
    const auto lane_format = mix_after_resampling ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_DBLP;
    for (int channel = 0; channel < plane_count; ++channel) {
        // Channels alternate between the lanes; mono input leaves the second lane empty, and it
        // gets no stage or thread.
        Lane& lane = lanes[channel % 2];
        lane.channels.push_back(channel);
        // Float output while the planes wait for the mix, doubles when the output is final.
        lane.resamplers.push_back(make_stage(mono_layout, lane_format, output_rate, mono_layout,
            AV_SAMPLE_FMT_FLTP, input_rate, dither_method));
    }
    if (mix_after_resampling) {
        // Equal rates on both sides: this stage only mixes the kept planes down to stereo doubles.
        mix_stage = make_stage(stereo_layout, AV_SAMPLE_FMT_DBLP, output_rate, input_layout, AV_SAMPLE_FMT_FLTP,
            output_rate, dither_method);
        resampled.resize(static_cast<std::size_t>(plane_count));
        for (auto& plane : resampled)
            plane.reserve(reserve);
    }
    for (Lane& lane : lanes) {
        if (lane.channels.empty())
            continue;
        // Each lane converts every channel into its own planes, then resamples only its own, so
        // lanes share no buffers.
        lane.format_stage = make_stage(planes_layout, AV_SAMPLE_FMT_FLTP, input_rate, input_layout, input_format,
            input_rate, dither_method);
        lane.planes.resize(static_cast<std::size_t>(plane_count));
    }
    try {
        for (Lane& lane : lanes)
            if (!lane.channels.empty())
                lane.thread = std::thread([this, &lane] { run_lane(lane); });
    } catch (...) {
        // The second lane failed to start: the destructor does not run for
        // a throwing constructor, so the first lane is stopped here.
        abandon = true;
        stop_lanes();
        av_channel_layout_uninit(&input_layout);
        throw;
    }
}

Parallel_Conversion::~Parallel_Conversion()
{
    abandon = true;
    stop_lanes();
    av_channel_layout_uninit(&input_layout);
}

void Parallel_Conversion::stop_lanes()
{
    for (Lane& lane : lanes) {
        lane.queue.close();
        if (lane.thread.joinable())
            lane.thread.join();
    }
}

void Parallel_Conversion::push(const AVFrame& frame)
{
    // The clone shares the frame's buffers; the deleter frees it once the last lane drops its
    // reference.
    Shared_Frame shared(av_frame_clone(&frame), [](const AVFrame* done) {
        AVFrame* owned = const_cast<AVFrame*>(done);
        av_frame_free(&owned);
    });
    if (!shared)
        throw std::runtime_error("Could not resample a frame.");
    // Counted for the queues' byte limit: samples times channels times bytes per sample.
    const auto bytes = static_cast<std::size_t>(std::max(frame.nb_samples, 0))
        * static_cast<std::size_t>(std::max(frame.ch_layout.nb_channels, 0))
        * static_cast<std::size_t>(std::max(av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame.format)), 0));
    for (Lane& lane : lanes)
        if (!lane.channels.empty())
            lane.queue.push(shared, bytes);
}

void Parallel_Conversion::run_lane(Lane& lane)
{
    // After a failure the lane keeps taking frames so the producer never blocks.
    while (auto frame = lane.queue.pop()) {
        // Frames are still popped but dropped, so push never waits on a lane that stopped working.
        if (lane.error || abandon)
            continue;
        try {
            convert_frame(lane, *frame);
        } catch (...) {
            lane.error = std::current_exception();
        }
    }
}

void Parallel_Conversion::convert_frame(Lane& lane, const AVFrame& frame)
{
    const int frames = run_format_stage(lane, const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
    resample_planes(lane, frames, false);
}

int Parallel_Conversion::run_format_stage(Lane& lane, const uint8_t** input, int input_frames)
{
    // For 1152 input frames this may be a little over 1152; the planes still get at least 4096
    // frames of room.
    const int converted = swr_get_out_samples(lane.format_stage.get(), input_frames);
    if (converted < 0)
        throw std::runtime_error("Could not allocate a resample buffer.");
    // Room for a flush too, which asks for output without input.
    const auto room = static_cast<std::size_t>(std::max(converted, drain_block));
    std::vector<uint8_t*> pointers;
    for (auto& plane : lane.planes) {
        if (plane.size() < room)
            plane.resize(room);
        pointers.push_back(reinterpret_cast<uint8_t*>(plane.data()));
    }
    // A flush has no input to size by, so it asks for up to a drain block.
    const int capacity = input ? converted : drain_block;
    const int frames = swr_convert(lane.format_stage.get(), pointers.data(), capacity, input, input_frames);
    if (frames < 0)
        throw std::runtime_error("Could not resample a frame.");
    return frames;
}

void Parallel_Conversion::resample_planes(Lane& lane, int frames, bool flushing)
{
    for (std::size_t i = 0; i < lane.channels.size(); ++i) {
        const auto channel = static_cast<std::size_t>(lane.channels[i]);
        SwrContext* resampler = lane.resamplers[i].get();
        // A normal call asks for what the input can give at once; a flush asks for a drain block
        // per call.
        const int capacity = flushing ? drain_block : swr_get_out_samples(resampler, frames);
        if (capacity < 0)
            throw std::runtime_error("Could not allocate a resample buffer.");
        const auto* plane_input = reinterpret_cast<const uint8_t*>(lane.planes[channel].data());
        const uint8_t** input = flushing ? nullptr : &plane_input;
        const int input_frames = flushing ? 0 : frames;
        // A flush hands out the resampler's delay in as many calls as it takes.
        for (;;) {
            int count = 0;
            if (mix_after_resampling) {
                auto& plane = resampled[channel];
                const auto used = plane.size();
                // Grown by the full capacity, then cut back to the frames swr_convert wrote.
                plane.resize(used + static_cast<std::size_t>(capacity));
                auto* output = reinterpret_cast<uint8_t*>(plane.data() + used);
                count = swr_convert(resampler, &output, capacity, input, input_frames);
                plane.resize(used + static_cast<std::size_t>(std::max(count, 0)));
            } else {
                if (lane.scratch.size() < static_cast<std::size_t>(capacity))
                    lane.scratch.resize(static_cast<std::size_t>(capacity));
                auto* output = reinterpret_cast<uint8_t*>(lane.scratch.data());
                count = swr_convert(resampler, &output, capacity, input, input_frames);
                // Without kept output the samples are only measured for the peak.
                if (count > 0 && keep_output)
                    append_clamped(*outputs[channel], lane.scratch.data(), count, lane.peak);
                else if (count > 0)
                    lane.peak = measure_peak(lane.scratch.data(), count, lane.peak);
                // Only the lane holding channel 0 counts frames.
                if (count > 0 && channel == 0)
                    lane.frames += static_cast<std::uint64_t>(count);
            }
            if (count < 0)
                throw std::runtime_error("Could not resample a frame.");
            // Normal input takes one call; a flush repeats until the resampler gives nothing.
            if (!flushing || count == 0)
                break;
        }
    }
}

void Parallel_Conversion::drain_lane(Lane& lane)
{
    // Whatever the format stage still holds goes through the resamplers
    // first, then each resampler gives up the samples of its delay.
    for (;;) {
        // With no input the format stage hands out what it still buffers; a return of zero means
        // it is empty.
        const int frames = run_format_stage(lane, nullptr, 0);
        if (frames == 0)
            break;
        resample_planes(lane, frames, false);
    }
    resample_planes(lane, 0, true);
}

void Parallel_Conversion::finish(double& peak, bool drain)
{
    // pop hands out queued frames before it reports the closed queue, so the lanes convert
    // everything pushed before they are joined.
    stop_lanes();
    for (Lane& lane : lanes) {
        // An error in the first lane is thrown before the second lane is drained or its peak
        // merged.
        if (lane.error)
            std::rethrow_exception(lane.error);
        if (drain && !lane.channels.empty())
            drain_lane(lane);
        peak = std::max(peak, lane.peak);
    }
    // The mix runs once, after every lane is drained, since it needs every plane's full length.
    if (mix_after_resampling)
        mix_down(peak);
}

void Parallel_Conversion::mix_down(double& peak)
{
    // Plane 0's length sets the total; each step below mixes that many frames from every plane.
    const std::size_t total = resampled.empty() ? 0 : resampled[0].size();
    std::vector<double> left(mix_block);
    std::vector<double> right(mix_block);
    std::vector<const uint8_t*> inputs(resampled.size());
    for (std::size_t offset = 0; offset < total; offset += mix_block) {
        // For 20000 frames the blocks are 8192, 8192 and 3616.
        const int block = static_cast<int>(std::min<std::size_t>(mix_block, total - offset));
        for (std::size_t c = 0; c < resampled.size(); ++c)
            inputs[c] = reinterpret_cast<const uint8_t*>(resampled[c].data() + offset);
        uint8_t* output[2] = {reinterpret_cast<uint8_t*>(left.data()), reinterpret_cast<uint8_t*>(right.data())};
        const int count = swr_convert(mix_stage.get(), output, block, inputs.data(), block);
        if (count < 0)
            throw std::runtime_error("Could not resample a frame.");
        append_clamped(*outputs[0], left.data(), count, peak);
        append_clamped(*outputs[1], right.data(), count, peak);
    }
    // The kept planes are released once their samples are in the outputs.
    resampled.clear();
}
