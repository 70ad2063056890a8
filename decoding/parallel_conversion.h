#pragma once
#include "decoding/frame_queue.h"
#include "decoding/ffmpeg_handles.h"

#include <atomic>
#include <exception>
#include <thread>
#include <vector>

// The conversion of Decoder split so that it runs on two cores and overlaps
// decoding: the calling thread only decodes; two lanes each convert the
// sample format (and the channel layout, where libswresample would do that
// before resampling) and run single-channel SoX resamplers for half of the
// channels.
// SoX treats channels independently, so every step computes exactly what the
// one multichannel resampler computes, in the same order and the same
// precision: the samples are bit-identical.
class Parallel_Conversion {
public:
    // Whether the split reproduces the single resampler for this input: it
    // does where libswresample works in single-precision float internally.
    static bool suits(const AVChannelLayout& input_layout, AVSampleFormat input_format);
    // Whether every source channel is resampled on its own and kept, as
    // 32-bit floats at the output rate, until the whole track is mixed to
    // stereo at the end (libswresample's order for this conversion).
    static bool keeps_source_channels(const AVChannelLayout& input_layout, int input_rate, int output_rate);
    // Decoded frames that can wait for the lanes: this many, and no more
    // bytes of samples than queued_bytes (but always one frame).
    static constexpr std::size_t queued_frames = 128;
    static constexpr std::size_t queued_bytes = 4u << 20;

    // The lanes append to `left` and `right` until finish(); the caller
    // must not touch them before. Without `keep` they only count the frames
    // and follow the peak (a layout mixed after resampling is always kept).
    Parallel_Conversion(const AVChannelLayout& input_layout, AVSampleFormat input_format, int input_rate,
        int output_rate, int dither_method, std::size_t reserve, std::vector<double>& left,
        std::vector<double>& right, bool keep = true);
    ~Parallel_Conversion();
    Parallel_Conversion(const Parallel_Conversion&) = delete;
    Parallel_Conversion& operator=(const Parallel_Conversion&) = delete;

    // Hands a new reference to one decoded frame to the lanes.
    void push(const AVFrame& frame);
    // Waits for the lanes, completes the track and raises `peak` to the
    // track's peak. With `drain`, the samples the resamplers still hold for
    // their delay are added at the end (the file ended normally). Rethrows a
    // lane's failure.
    void finish(double& peak, bool drain);
    // The frames of each channel converted so far (after finish: all).
    std::uint64_t frames_converted() const { return lanes[0].frames; }

private:
    struct Lane {
        std::vector<int> channels;
        ffmpeg::Resampler format_stage;
        std::vector<ffmpeg::Resampler> resamplers;
        // The format stage's output: every plane, of which the lane resamples its own.
        std::vector<std::vector<float>> planes;
        Frame_Queue queue{queued_frames, queued_bytes};
        std::thread thread;
        std::exception_ptr error;
        double peak = 0.0;
        std::uint64_t frames = 0;
        std::vector<double> scratch;
    };

    void run_lane(Lane& lane);
    void convert_frame(Lane& lane, const AVFrame& frame);
    // Converts input (null: flushes) to the lane's planes; returns their frames.
    int run_format_stage(Lane& lane, const uint8_t** input, int input_frames);
    void resample_planes(Lane& lane, int frames, bool flushing);
    void drain_lane(Lane& lane);
    void stop_lanes();
    void mix_down(double& peak);

    bool mix_after_resampling = false;
    bool keep_output = true;
    int plane_count = 0;
    AVChannelLayout input_layout{};
    ffmpeg::Resampler mix_stage;
    std::vector<double>* outputs[2];
    // Resampled planes kept until mix_down when the layout is mixed after resampling.
    std::vector<std::vector<float>> resampled;
    Lane lanes[2];
    std::atomic<bool> abandon{false};
};
