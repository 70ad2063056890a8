/*
 * Converts between paths of raw bytes and percent-encoded file URLs. file_url keeps unreserved
 * bytes and '/' and writes every other byte as '%' followed by two uppercase hex digits.
 * path_of_file_url undoes this by decoding each valid escape and copying every other character
 * unchanged, so a non-empty path survives the round trip.
 */
#include "interface/file_url.h"

namespace {

const char scheme[] = "file://";
constexpr std::size_t scheme_length = sizeof(scheme) - 1;

bool unreserved(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-'
        || byte == '.' || byte == '_' || byte == '~';
}

int hex_value(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    return -1;
}

} // namespace

std::string file_url(const std::string& path)
{
    if (path.empty())
        return {};
    static const char digits[] = "0123456789ABCDEF";
    std::string url = scheme;
    url.reserve(scheme_length + path.size() * 3);
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (unreserved(byte) || byte == '/') {
            url += c;
        } else {
            url += '%';
            // The high nibble, then the low one: the byte 0xE9 gives "%E9".
            url += digits[byte >> 4];
            url += digits[byte & 0x0F];
        }
    }
    return url;
}

std::string path_of_file_url(const std::string& url)
{
    if (url.compare(0, scheme_length, scheme) != 0)
        return {};
    std::string path;
    for (std::size_t at = scheme_length; at < url.size(); ++at) {
        // An escape needs two hex digits before the end, in either case. "%41" gives "A", while a
        // trailing "%4" or a "%zz" is copied literally.
        const int high = at + 2 < url.size() ? hex_value(url[at + 1]) : -1;
        const int low = at + 2 < url.size() ? hex_value(url[at + 2]) : -1;
        if (url[at] == '%' && high >= 0 && low >= 0) {
            path += static_cast<char>(high * 16 + low);
            at += 2;
        } else {
            path += url[at];
        }
    }
    return path;
}
