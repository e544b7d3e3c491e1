/*
 * Resizes a picture in two passes, one per axis. For each axis a list of weights says which old
 * pixels every new one covers; the first pass applies the horizontal list to each old row, the
 * second mixes the resulting rows by the vertical list. The two weights multiply, which gives the
 * share of the covered rectangle. Values stay linear floats between the passes and are rounded to
 * 8 bits once, at the end.
 */
#include "platform/posix/area_resample.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The sRGB decoding curve, from 0..255 to 0..1. Values up to 10 (10 / 255 = 0.039) take the
// straight piece near black, the others the power curve.
float to_linear(int v) {
    const float c = static_cast<float>(v) / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

uint8_t to_srgb(float linear) {
    // Rounded weights can add up to slightly more than 1; the clamp keeps the byte below within
    // 0..255.
    const float l = std::clamp(linear, 0.0f, 1.0f);
    const float c = l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
    return static_cast<uint8_t>(std::lround(c * 255.0f));
}

struct Tap {
    int first = 0;               // the first old pixel covered
    std::vector<float> weights;  // for it and those after it, adding up to 1
};

// For each of `to` new pixels along one axis of `from` old ones: the old
// pixels it covers, and how much of each.
std::vector<Tap> taps(int from, int to) {
    std::vector<Tap> out(static_cast<size_t>(to));
    // From 5 to 2 the step is 2.5: new pixel 0 spans 0 to 2.5 and gets weights 0.4, 0.4, 0.2;
    // pixel 1 starts at old pixel 2 with 0.2, 0.4, 0.4.
    const double step = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
        const double start = i * step;
        const double end = (i + 1) * step;
        Tap& tap = out[static_cast<size_t>(i)];
        tap.first = static_cast<int>(start);
        // The test against `from` keeps a last `end` rounded up past the edge from reaching a
        // pixel that does not exist.
        for (int k = tap.first; k < from && k < end; ++k) {
            const double covered = std::min<double>(end, k + 1) - std::max<double>(start, k);
            if (covered > 0) tap.weights.push_back(static_cast<float>(covered / step));
        }
    }
    return out;
}

}  // namespace

std::vector<uint8_t> resample_area(const uint8_t* rgb, int width, int height, int new_width, int new_height) {
    // Built on the first call and kept, so that the inner loop looks values up instead of calling
    // pow.
    static const std::array<float, 256> kLinear = [] {
        std::array<float, 256> table{};
        for (int v = 0; v < 256; ++v) table[static_cast<size_t>(v)] = to_linear(v);
        return table;
    }();
    const std::vector<Tap> across = taps(width, new_width);
    const std::vector<Tap> down = taps(height, new_height);
    // Rows first: every old row at the new width, in linear light.
    std::vector<float> rows(static_cast<size_t>(new_width) * static_cast<size_t>(height) * 3);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = rgb + static_cast<size_t>(y) * static_cast<size_t>(width) * 3;
        float* out = rows.data() + static_cast<size_t>(y) * static_cast<size_t>(new_width) * 3;
        for (int x = 0; x < new_width; ++x) {
            const Tap& tap = across[static_cast<size_t>(x)];
            for (size_t k = 0; k < tap.weights.size(); ++k)
                for (size_t c = 0; c < 3; ++c)
                    out[3 * static_cast<size_t>(x) + c] +=
                        tap.weights[k] * kLinear[row[3 * (static_cast<size_t>(tap.first) + k) + c]];
        }
    }
    std::vector<uint8_t> result(static_cast<size_t>(new_width) * static_cast<size_t>(new_height) * 3);
    std::vector<float> sum(static_cast<size_t>(new_width) * 3);
    for (int y = 0; y < new_height; ++y) {
        // The one row of sums is reused, so the previous new row must be cleared out first.
        std::fill(sum.begin(), sum.end(), 0.0f);
        const Tap& tap = down[static_cast<size_t>(y)];
        for (size_t k = 0; k < tap.weights.size(); ++k) {
            const float* row = rows.data() + (static_cast<size_t>(tap.first) + k) * static_cast<size_t>(new_width) * 3;
            for (size_t i = 0; i < sum.size(); ++i) sum[i] += tap.weights[k] * row[i];
        }
        uint8_t* out = result.data() + static_cast<size_t>(y) * static_cast<size_t>(new_width) * 3;
        for (size_t i = 0; i < sum.size(); ++i) out[i] = to_srgb(sum[i]);
    }
    return result;
}
