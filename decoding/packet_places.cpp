/*
 * Scans one stream of a file by demuxing alone and keeps the byte position, timestamp and size of
 * one packet in every `every`, for a demuxer that would otherwise read forward to seek. The scan
 * opens its own format context, whose interrupt callback polls the caller's cancel flag, so a
 * raised flag stops a blocked read as well as the loop. A cancelled scan returns no places, not a
 * partial list.
 */
#include "decoding/packet_places.h"

#include "decoding/ffmpeg_handles.h"

#include <cstring>

namespace {

int cancelled(void* flag)
{
    return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

} // namespace

bool seeks_by_reading(const AVFormatContext& context)
{
    return context.iformat && context.iformat->name && std::strcmp(context.iformat->name, "mp3") == 0;
}

std::vector<Packet_Place> scan_packet_places(
    const std::string& path, int stream_index, const std::atomic<bool>& cancel, int every)
{
    std::vector<Packet_Place> places;
    ffmpeg::Format_Context context(avformat_alloc_context());
    const ffmpeg::Packet packet(av_packet_alloc());
    if (!context || !packet)
        return places;
    context->interrupt_callback = AVIOInterruptCB{cancelled, const_cast<std::atomic<bool>*>(&cancel)};
    // avformat_open_input frees a context it fails to open, so ownership is given up before the
    // call and taken back only on success.
    AVFormatContext* raw = context.release();
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) != 0)
        return places;
    context.reset(raw);
    if (stream_index < 0 || static_cast<unsigned>(stream_index) >= context->nb_streams)
        return places;
    for (unsigned i = 0; i < context->nb_streams; ++i)
        context->streams[i]->discard = static_cast<int>(i) == stream_index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    for (long count = 0; !cancel.load(std::memory_order_relaxed); av_packet_unref(packet.get())) {
        if (av_read_frame(context.get(), packet.get()) < 0)
            break;
        // A packet without pts falls back to dts; one with neither, or with no byte position, is
        // skipped without being counted.
        const std::int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (packet->stream_index != stream_index || time == AV_NOPTS_VALUE || packet->pos < 0)
            continue;
        // With `every` at 8 the counted packets 0, 8, 16 and so on are noted.
        if (count++ % every == 0)
            places.push_back(Packet_Place{packet->pos, time, packet->size});
    }
    av_packet_unref(packet.get());
    if (cancel.load())
        places.clear();
    return places;
}
