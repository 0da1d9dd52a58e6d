#pragma once
// Finds where a known sound lies in a recording: normalised cross-
// correlation through an FFT, peaks at least one sound length apart.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace correlate {

inline void Fft(std::vector<std::complex<double>>& a, bool inverse) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = 2 * M_PI / double(len) * (inverse ? 1 : -1);
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
    if (inverse)
        for (auto& x : a) x /= double(n);
}

// Start times (seconds) of the places where `sound` lies in `recording`
// with a normalised correlation of at least `threshold`.
inline std::vector<double> Occurrences(const std::vector<int16_t>& recording, const std::vector<int16_t>& sound,
                                       int rate, double threshold = 0.7) {
    std::vector<double> found;
    const size_t m = sound.size();
    if (m == 0 || recording.size() < m) return found;
    size_t n = 1;
    while (n < recording.size() + m) n <<= 1;
    std::vector<std::complex<double>> a(n), b(n);
    for (size_t i = 0; i < recording.size(); ++i) a[i] = recording[i];
    for (size_t i = 0; i < m; ++i) b[i] = sound[m - 1 - i];
    Fft(a, false);
    Fft(b, false);
    for (size_t i = 0; i < n; ++i) a[i] *= b[i];
    Fft(a, true);
    double soundEnergy = 0;
    for (int16_t s : sound) soundEnergy += double(s) * s;
    std::vector<double> prefix(recording.size() + 1, 0.0);
    for (size_t i = 0; i < recording.size(); ++i) prefix[i + 1] = prefix[i] + double(recording[i]) * recording[i];
    const size_t lags = recording.size() - m + 1;
    std::vector<double> score(lags, 0.0);
    for (size_t lag = 0; lag < lags; ++lag) {
        const double e = prefix[lag + m] - prefix[lag];
        if (e <= 0 || soundEnergy <= 0) continue;
        score[lag] = a[lag + m - 1].real() / std::sqrt(e * soundEnergy);
    }
    size_t lag = 0;
    while (lag < lags) {
        if (score[lag] < threshold) {
            ++lag;
            continue;
        }
        // The best lag within one sound length.
        size_t best = lag;
        for (size_t k = lag; k < std::min(lags, lag + m); ++k)
            if (score[k] > score[best]) best = k;
        found.push_back(double(best) / rate);
        lag = best + m;
    }
    return found;
}

// The samples of a 16-bit mono WAV file.
inline std::vector<int16_t> WaveSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> out;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t len;
        std::memcpy(&len, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0) {
            const size_t count = std::min<size_t>(len, bytes.size() - at - 8) / 2;
            out.resize(count);
            std::memcpy(out.data(), bytes.data() + at + 8, count * 2);
            break;
        }
        at += 8 + len + (len & 1);
    }
    return out;
}

}  // namespace correlate
