/*
 * Test helpers that run external programs through QProcess and use ffmpeg to make and cut audio
 * files. make_audio_file builds a sine tone from ffmpeg's lavfi aevalsrc source, using the spec's
 * amplitude, frequency, phase, rate, length, channels and codec, plus an optional sample format,
 * tags and extra arguments. split_audio_file cuts one file into FLAC parts at sample offsets. Both
 * create missing parent folders, and both throw runtime_error when ffmpeg exits with a non-zero
 * code.
 */
#include "audio_fixtures.h"

#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <stdexcept>

namespace test_support {

// Returns the exit code. It returns -1 for an empty argument list, a program that does not start
// within 30 s, one that runs past 600 s, or an abnormal exit. Stdout is returned only when output
// is given; otherwise stderr goes to this process's stderr.
int run_program(const std::vector<std::string>& arguments, std::string* output)
{
    if (arguments.empty())
        return -1;
    QStringList rest;
    for (size_t i = 1; i < arguments.size(); ++i)
        rest << QString::fromStdString(arguments[i]);
    QProcess process;
    process.setProcessChannelMode(output ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
    process.start(QString::fromStdString(arguments[0]), rest);
    if (!process.waitForStarted(30000))
        return -1;
    // Closing stdin gives a program that reads input an end of file instead of leaving it waiting.
    process.closeWriteChannel();
    if (!process.waitForFinished(600000))
        return -1;
    if (output)
        *output = process.readAllStandardOutput().toStdString();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

std::string make_audio_file(const std::string& path, const Audio_Spec& spec)
{
    const auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent);
    std::vector<std::string> arguments = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
        "-f", "lavfi", "-i",
        "aevalsrc=" + std::to_string(spec.amplitude) + "*sin(2*PI*" + std::to_string(spec.frequency) + "*t+" + std::to_string(spec.phase) + ")"
            + ":s=" + std::to_string(spec.sample_rate) + ":d=" + std::to_string(spec.seconds),
        "-ac", std::to_string(spec.channels), "-c:a", spec.codec};
    if (!spec.sample_format.empty()) {
        arguments.push_back("-sample_fmt");
        arguments.push_back(spec.sample_format);
    }
    for (const auto& [key, value] : spec.tags) {
        arguments.push_back("-metadata");
        arguments.push_back(key + "=" + value);
    }
    // Extra arguments go after the codec options and before the path, because ffmpeg applies
    // output options to the file named after them.
    arguments.insert(arguments.end(), spec.extra_arguments.begin(), spec.extra_arguments.end());
    arguments.push_back(path);
    if (run_program(arguments) != 0)
        throw std::runtime_error("ffmpeg could not generate " + path);
    return path;
}

void split_audio_file(const std::string& whole, const std::vector<std::uint64_t>& starts,
    const std::vector<std::string>& parts, const std::vector<std::map<std::string, std::string>>& tags)
{
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto parent = std::filesystem::path(parts[i]).parent_path();
        if (!parent.empty())
            std::filesystem::create_directories(parent);
        // Part i runs from starts[i] to starts[i + 1], and the last part runs to the end. For
        // starts {0, 44100}, part 0 holds samples 0 to 44100 and part 1 the rest. starts needs at
        // least as many entries as parts.
        std::string trim = "atrim=start_sample=" + std::to_string(starts[i]);
        if (i + 1 < starts.size())
            trim += ":end_sample=" + std::to_string(starts[i + 1]);
        std::vector<std::string> arguments = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i",
            whole, "-af", trim, "-c:a", "flac", "-sample_fmt", "s16"};
        // Tags are optional per part; parts beyond the end of tags get none.
        if (i < tags.size())
            for (const auto& [key, value] : tags[i]) {
                arguments.push_back("-metadata");
                arguments.push_back(key + "=" + value);
            }
        arguments.push_back(parts[i]);
        if (run_program(arguments) != 0)
            throw std::runtime_error("ffmpeg could not cut " + parts[i]);
    }
}

} // namespace test_support
