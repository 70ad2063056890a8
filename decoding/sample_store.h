#pragma once
#include <vector>

// Appends converted samples to a channel of the track, clamped to
// [-1.0, 1.0]; `peak` follows the largest magnitude seen before clamping so
// that normalization can undo an overshoot.
void append_clamped(std::vector<double>& buffer, const double* samples, int count, double& peak);

// The larger of `peak` and the largest magnitude among the samples, as
// append_clamped follows it, for samples that are not kept.
double measure_peak(const double* samples, int count, double peak);

// Reserves room for `frames` more samples of a whole track, asking the
// kernel for huge pages where it offers them.
void reserve_track_buffer(std::vector<double>& buffer, std::size_t frames);
