#pragma once

// The beat detector's amplitude test smooths each lead with the valid part of
// a convolution: out[i - (taps - 1)] = sum of kernel[j] * x[i - j] over
// j < taps, for i in [taps - 1, count). This runs that convolution in the
// build of the chosen variant. Defined in the signal library; only the tests
// declare it.
void convolveValidForTests(const double* x, int count, const double* kernel, int taps, double* out);
