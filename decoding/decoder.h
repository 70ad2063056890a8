#pragma once
#include "decoding/ffmpeg_handles.h"
#include "decoding/memory_budget.h"
#include "decoding/tag_rules.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Parallel_Conversion;
class Peak_Memo;
struct Packet_Place;
class Sample_Feed;
class Track_Stream;

// Where a resampled track ended on the output grid of the tracks joined
// before it: its source position modulo the grid's step, and the output
// frames from the grid point before it to its end. The next track starts
// its resampler there, so that the joined tracks are resampled as one.
// Also where in its file it ended, and whether that is the file's end.
struct Join_Point {
    bool valid = false;
    std::uint64_t source_phase = 0;
    std::uint64_t output_lead = 0;
    std::uint64_t end_sample = 0;
    bool file_end = false;
    bool operator==(const Join_Point& other) const
    {
        return valid == other.valid && source_phase == other.source_phase && output_lead == other.output_lead
            && end_sample == other.end_sample && file_end == other.file_end;
    }
};

// The files heard around a track that plays without a pause between
// tracks: the resampler is fed the end of the one before and the start of
// the one after, so the joins sound as if the files were one. Empty paths:
// nothing joins on that side. A track takes what its place in its file
// allows: the file before where it starts its file and the track before
// ended its own, the file after where it ends its file. A track inside an
// album image that follows the one before it there keeps to that one's grid.
struct Join_Plan {
    std::string previous_path;
    Join_Point previous_end;
    std::string next_path;
    bool operator==(const Join_Plan& other) const
    {
        return previous_path == other.previous_path && previous_end == other.previous_end
            && next_path == other.next_path;
    }
};

// One open audio file: its tags and stream facts, and once prepared and
// decoded, the whole track as two sequences of 64-bit samples at the output
// rate; or, for a track too long to be held whole, its peak and length,
// with a stream that converts it again as it plays (track_stream.h). Not
// safe for two threads at once; no Qt and no settings access.
class Decoder {
public:
    Decoder();
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Reading the file. Throws std::runtime_error with the reader's messages.
    void open_file(const std::string& path);
    // One track of an album image: after open_file, before
    // prepare_conversion, limits the track to the file's source samples
    // [start, end). An end at or past sample_count() is the end of the
    // file, however long it turns out to be. sample_count() and length()
    // are then the span's. 0 and 0 (as after open_file) is the whole file.
    // Throws std::runtime_error for an empty span or one starting past the
    // end.
    void set_span(std::uint64_t start, std::uint64_t end);
    // The file open_file opened; empty with no file.
    const std::string& path() const { return path_value; }
    std::uint64_t span_start() const { return span.start; }
    std::uint64_t span_end() const { return span.end; }
    // While `flag` is raised, FFmpeg abandons what it is reading for this
    // decoder (opening a file fails at once), so a cancelled library scan
    // does not wait for a slow file. Null: never interrupted.
    void set_interrupt_flag(const std::atomic<bool>* flag) { interrupt_flag = flag; }
    void close_file();

    const std::string& artist_name() const { return tags.artist_name; }
    bool album_artist_tagged() const { return tags.album_artist_tagged; }
    const std::string& album_title() const { return tags.album_title; }
    const std::string& year() const { return tags.year; }
    const std::string& disc() const { return tags.disc; }
    const std::string& number() const { return tags.number; }
    const std::string& title() const { return tags.title; }
    const std::string& length() const { return length_value; }
    std::int64_t sample_count() const { return sample_count_value; }
    int sample_rate() const { return sample_rate_value; }
    int bit_depth() const { return bit_depth_value; }
    int channels() const { return channels_value; }
    int stream_index() const { return stream_index_value; }
    // The decoder's short name upper-cased, e.g. "FLAC"; empty with no file.
    std::string format_name() const;
    // The cue sheet the file's tags hold (CUESHEET in the container's or
    // the stream's tags, any case); empty when none.
    const std::string& embedded_cue_sheet() const { return embedded_cue_sheet_value; }

    const AVFormatContext* format_context() const { return format_context_handle.get(); }
    const AVCodec* codec() const { return codec_value; }
    const AVCodecContext* codec_context() const { return codec_context_handle.get(); }
    const AVChannelLayout& channel_layout() const { return channel_layout_value; }

    // Converting. `dithering_mode` is the "Dithering Mode" setting's value.
    void prepare_conversion(std::uint32_t output_rate, const std::string& dithering_mode);
    // Converts the whole track and keeps it; or, when it would take more
    // than the whole-track budget or than the memory the system can still
    // give, converts it without keeping it to find its peak and length
    // (or takes them from the peak memo), and streams it. Fails with "The
    // track is too long to be held in memory." only when memory runs out
    // while a kept track is decoded; the buffers are then released.
    void decode_track();
    // Whether decode_track will stream the prepared track.
    bool will_stream() const;
    // The most memory the prepared track will take, streamed or whole.
    std::uint64_t planned_bytes() const;
    // The converted track as it plays; null for a track held whole.
    Sample_Feed* feed() const;
    bool streamed() const { return streaming; }
    // Tests and benchmarks stream short tracks by lowering the budget.
    static constexpr std::uint64_t default_whole_track_budget = std::uint64_t{512} << 20;
    void set_whole_track_budget(std::uint64_t bytes) { whole_track_budget = bytes; }
    // Where peaks of streamed tracks are remembered; null: nowhere.
    void set_peak_memo(Peak_Memo* memo) { peak_memo = memo; }

    // The conversion as a stream, for Track_Stream: after prepare_conversion,
    // start at an output frame of the track (again at any time: a seek
    // restarts the resampler a little before it, and a lossy decoder before
    // that, so that from there on the samples are the whole conversion's),
    // convert at least `frames` more frames (false once the track has ended)
    // and take what was converted.
    void start_stream(std::uint64_t first_frame);
    bool convert_more(std::size_t frames);
    void take_converted(std::vector<double>& left, std::vector<double>& right);
    // Whether a seek in this file reads forward to its place; such a file
    // seeks at once once told where its packets lie (packet_places.h).
    bool seeks_by_reading() const;
    void add_seek_points(const std::vector<Packet_Place>& places);
    // Before decode_track: resample this track as one with its neighbours
    // (see Join_Plan). A neighbour of another rate, sample format or channel
    // layout (or one that cannot be read) is left out: on that side the
    // resampler starts or ends on its own.
    void set_join_plan(Join_Plan plan) { join_plan = std::move(plan); }
    // Where this track ends for the next one to join it; invalid where no
    // resampler is carried (no resampling, a streamed track).
    Join_Point join_point() const { return join_end; }
    // Frames of each neighbour the resampler saw: 0 where it was left out.
    std::uint64_t lead_in_frames() const { return lead_in.frames; }
    std::uint64_t lead_out_frames() const { return lead_out.frames; }

    // How the prepared track will be converted, for its memory estimate.
    Conversion_Plan conversion_plan() const;
    // The bytes this decoder's converted track holds now.
    std::uint64_t held_bytes() const;
    void normalize_track();

    // 0 = left, 1 = right; both always hold the same number of samples.
    const std::vector<double>& channel_buffer(int channel) const;
    std::uint32_t output_rate() const { return output_rate_value; }
    double peak() const { return peak_value; }
    double normalization_gain() const { return normalization_gain_value; }
    bool normalization_applied() const { return normalization_applied_value; }
    bool resampling_active() const { return resampling_active_value; }
    // The libswresample dither method chosen by prepare_conversion. The
    // resampler's output is floating point, where it adds no noise, so the
    // render stage applies this method when it quantises to 24 bits.
    int dither_method() const { return dither_method_value; }

    // Resampling on two threads, overlapped with decoding (the default), or
    // on the calling thread alone. Both give the same samples bit for bit.
    void set_parallel_conversion(bool enabled) { parallel_conversion = enabled; }
    // decode_track stops between two packets with an error once this flag
    // is raised (null: never), so a stop need not wait for a whole track.
    void set_cancel_flag(const std::atomic<bool>* flag) { cancel_flag = flag; }

private:
    void release_file();
    void reset_file_state();
    bool read_tags(const AVDictionary* metadata);
    void read_stream_facts();
    void convert_whole_track();
    void find_peak();
    void measure_whole_track();
    bool measures_in_halves() const;
    // Measures the two halves of the track on two threads at once.
    void measure_in_halves();
    // True when it stopped because enough frames were converted.
    bool read_packets();
    void finish_conversion();
    void decode_packet();
    void drain_decoder();
    void drain_resampler();
    int receive_frames();
    void convert_frame();
    void keep_packet_duration();
    void append_samples(const double* left, const double* right, int count);
    void start_span();
    void start_span_at(std::uint64_t first_frame);
    void reset_span(bool windowed);
    void place_resampled_window(std::uint64_t wanted_source, std::uint64_t wanted_output, std::uint64_t shift);
    void seek_source(std::uint64_t position);
    // Source frames decoded before a seek's place and dropped.
    std::uint64_t decoder_preroll() const;
    void seek_to_file_start();
    void feed_resampler(const uint8_t* const* input, int frames);
    std::size_t reserved_frames() const;
    bool converts_in_parallel() const;
    // Source frames in the resampler's own format, planes as FFmpeg lays
    // them out.
    struct Source_Frames {
        std::vector<std::vector<uint8_t>> planes;
        std::uint64_t frames = 0;
        std::size_t frame_bytes = 0;
        std::vector<const uint8_t*> pointers() const;
    };
    bool joins() const { return lead_in.frames > 0 || lead_out.frames > 0; }
    void read_neighbours();
    // The first or last `count` source frames of the file at `path`;
    // nothing when it differs from this one's format.
    Source_Frames read_neighbour(const std::string& path, bool tail, std::uint64_t count) const;
    void capture_frames(const uint8_t* const* input, int frames);
    void end_joined_conversion();
    void note_join_point();

    ffmpeg::Format_Context format_context_handle;
    const AVCodec* codec_value = nullptr;
    ffmpeg::Codec_Context codec_context_handle;
    ffmpeg::Packet packet;
    ffmpeg::Frame frame;
    ffmpeg::Resampler resampler;
    AVChannelLayout channel_layout_value{};

    Tag_Values tags;
    std::string path_value;
    std::string embedded_cue_sheet_value;
    std::string length_value;
    std::int64_t sample_count_value = 0;
    int stream_index_value = 0;
    int channels_value = 0;
    int sample_rate_value = 0;
    int bit_depth_value = 0;

    std::uint32_t output_rate_value = 0;
    int output_channels = 0;
    int dither_method_value = 0;
    std::vector<std::vector<double>> channel_buffers;
    std::vector<double> conversion_left;
    std::vector<double> conversion_right;
    double peak_value = 0.0;
    double normalization_gain_value = 1.0;
    bool normalization_applied_value = false;
    bool resampling_active_value = false;
    bool parallel_conversion = true;
    const std::atomic<bool>* interrupt_flag = nullptr;
    std::unique_ptr<Parallel_Conversion> parallel;
    const std::atomic<bool>* cancel_flag = nullptr;

    std::string dithering_mode_value;
    std::uint64_t whole_track_budget = default_whole_track_budget;
    Peak_Memo* peak_memo = nullptr;
    bool streaming = false;
    std::unique_ptr<Track_Stream> track_stream;
    // While measuring, samples are counted and their peak taken, not kept.
    bool keep_samples = true;
    std::uint64_t measured_frames = 0;
    // A stream's state: whether it has started once, and whether the file
    // has ended for it; read_packets pauses once this many frames are held.
    bool stream_started = false;
    bool stream_finished = false;
    std::size_t pause_at_frames = SIZE_MAX;
    // The span as set_span was given it, for the stream's own decoder.
    std::uint64_t requested_span_start = 0;
    std::uint64_t requested_span_end = 0;

    // The span of an album image's track and, while decoding it, which
    // source samples reach the resampler and which of its output samples
    // are kept (counted from the first sample fed). Whole files feed and
    // keep everything.
    struct Span {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        bool to_file_end = false;
        // Frames are placed by their timestamps (a span, or a stream
        // started anywhere); otherwise everything is fed as it comes.
        bool windowed = false;
        std::uint64_t feed_from = 0;
        std::uint64_t feed_to = UINT64_MAX;
        std::uint64_t keep_from = 0;
        std::uint64_t keep_to = UINT64_MAX;
        // The next output sample's index and the next source sample's position.
        std::uint64_t output_index = 0;
        std::int64_t position = 0;
        bool position_known = false;
        bool fed_all = false;
        // A seek was made and its first frame not yet placed; that frame
        // lay after the wanted sample.
        bool sought = false;
        bool seek_missed = false;
        std::vector<const uint8_t*> planes;
    };
    Span span;
    std::uint64_t file_sample_count = 0;

    Join_Plan join_plan;
    Join_Point join_end;
    Source_Frames lead_in;
    Source_Frames lead_out;
    // Where the own file's first frame lies, in frames from the lead-in's
    // first, and the own file's frames fed so far.
    std::uint64_t join_start = 0;
    std::uint64_t join_keep_from = 0;
    std::uint64_t own_frames_fed = 0;
    // An image's track on the grid of the tracks joined before it: the
    // grid's points lie where a position of the file plus this is a
    // multiple of the grid's step (0: on the file's own grid).
    std::uint64_t grid_shift = 0;
    // Set while a neighbour's frames are read: they are kept, not resampled.
    Source_Frames* capture = nullptr;
};
