// Inputs and helpers shared by the compressor tests.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "compress/compress.h"
#include "compress/decompress.h"

namespace ctest {

using Bytes = std::vector<uint8_t>;

inline Bytes random_bytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

// Words from a small vocabulary with a skewed choice: text-like data with
// matches of every length and distance.
inline Bytes word_text(size_t size, uint32_t seed) {
    static const char* const kWords[] = {"the ",    "stub ",  "reads ",        "a ",        "block ",
                                         "header ", "and ",   "then ",         "decodes ",  "symbols ",
                                         "until ",  "its ",   "end-of-block ", "mark;\r\n", "window ",
                                         "of ",     "32768 ", "bytes ",        "(match) ",  "= "};
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < size) {
        unsigned r = static_cast<unsigned>(rng() % 400);
        size_t w = r < 200 ? r % 4 : r < 320 ? 4 + r % 8 : 12 + r % 8;
        for (const char* p = kWords[w]; *p != '\0'; ++p) out.push_back(static_cast<uint8_t>(*p));
    }
    out.resize(size);
    return out;
}

// Decodes `stream` with the stub's decoder, `portion` bytes per read,
// and compares the result with `original`, naming the first difference.
inline ::testing::AssertionResult decodes_to(const Bytes& stream, const Bytes& original, size_t portion = 16384) {
    Bytes out;
    nax::DecodeResult r = nax::decompress(stream.data(), stream.size(), out, portion);
    if (r != nax::DecodeResult::ok)
        return ::testing::AssertionFailure()
               << "decode failed: " << (r == nax::DecodeResult::truncated ? "truncated" : "bad stream");
    if (out == original) return ::testing::AssertionSuccess();
    size_t k = 0;
    while (k < out.size() && k < original.size() && out[k] == original[k]) ++k;
    return ::testing::AssertionFailure() << "decoded " << out.size() << " bytes for " << original.size()
                                         << ", first difference at byte " << k;
}

// Regular files under `dir` (not following links), sorted by path.
inline void list_files(const std::string& dir, std::vector<std::string>& out, int depth = 0) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        std::string path = dir + "/" + n;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISREG(st.st_mode))
            out.push_back(path);
        else if (S_ISDIR(st.st_mode) && depth < 3)
            list_files(path, out, depth + 1);
    }
}

}  // namespace ctest
