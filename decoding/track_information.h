#pragma once
#include <string>

class Decoder;

// The fourteen-line description of a prepared track and its processing
// chain, as UTF-8. `exclusive` is whether "Exclusive Mode" is "On";
// `dithering_mode` is the "Dithering Mode" setting as stored.
std::string track_information(const Decoder& decoder, bool exclusive, const std::string& dithering_mode);

// A gain as C's "%f" writes it (six decimals), independent of the locale.
std::string fixed_six_decimals(double value);
