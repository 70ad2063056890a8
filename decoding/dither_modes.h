#pragma once
#include <string>

// The libswresample dither method for a "Dithering Mode" value (byte for
// byte, case-sensitive). Throws std::runtime_error("Invalid dither mode.")
// for any other value, the empty text included.
int dither_method_for(const std::string& dithering_mode);
