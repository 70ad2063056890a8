#include "decoding/sample_store.h"

#include <cmath>

void append_clamped(std::vector<double>& buffer, const double* samples, int count, double& peak)
{
    for (int j = 0; j < count; ++j) {
        double x = samples[j];
        if (std::fabs(x) > peak)
            peak = std::fabs(x);
        if (x > 1.0)
            x = 1.0;
        else if (x < -1.0)
            x = -1.0;
        buffer.push_back(x);
    }
}
