#pragma once
// RAII owners of the FFmpeg handles a Decoder holds, so release order is
// written once and an early throw cannot leak.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include <memory>

namespace ffmpeg {

struct Format_Context_Release {
    void operator()(AVFormatContext* context) const noexcept
    {
        // avformat_close_input frees and clears the pointer; free it should
        // it still be set.
        avformat_close_input(&context);
        if (context)
            avformat_free_context(context);
    }
};

struct Codec_Context_Release {
    void operator()(AVCodecContext* context) const noexcept { avcodec_free_context(&context); }
};

struct Frame_Release {
    void operator()(AVFrame* frame) const noexcept { av_frame_free(&frame); }
};

struct Packet_Release {
    void operator()(AVPacket* packet) const noexcept { av_packet_free(&packet); }
};

struct Resampler_Release {
    void operator()(SwrContext* resampler) const noexcept { swr_free(&resampler); }
};

using Format_Context = std::unique_ptr<AVFormatContext, Format_Context_Release>;
using Codec_Context = std::unique_ptr<AVCodecContext, Codec_Context_Release>;
using Frame = std::unique_ptr<AVFrame, Frame_Release>;
using Packet = std::unique_ptr<AVPacket, Packet_Release>;
using Resampler = std::unique_ptr<SwrContext, Resampler_Release>;

} // namespace ffmpeg
