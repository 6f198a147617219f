// Compares two renders of the same song sample for sample: the peak difference in dB of full scale
// (float files) or in steps of the last bit (16- and 24-bit files). Exit 0 when within the limit,
// 1 when not, 2 when the files cannot be compared.
//   quorix-compare-renders A.wav B.wav [LIMIT]   LIMIT: dBFS for float (default -120), steps for PCM (default 1)
#include "foundation/podoFileWAV.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Render {
  int32_t rate = 0, bits = 0, channels = 0, tag = 0;
  std::vector<double> samples;  // in steps for PCM, full scale 1 for float
};

bool load(const char* path, Render& render)
{
  podoFileWAV file;
  if (file.open(podoStr(path), podoFileFlags::read) != 0) return false;
  if (file.getFormat(&render.rate, &render.bits, &render.channels, &render.tag) <= 0) return false;
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  for (int64_t n; (n = file.accessData(nullptr, chunk, sizeof chunk)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
  const bool isFloat = render.tag == 3 && render.bits == 32;
  const bool isPcm = render.tag == 1 && (render.bits == 16 || render.bits == 24);
  if (!isFloat && !isPcm) return false;
  const size_t width = size_t(render.bits / 8);
  for (size_t at = 0; at + width <= bytes.size(); at += width) {
    if (isFloat) {
      float v;
      std::memcpy(&v, &bytes[at], 4);
      render.samples.push_back(v);
    } else {
      int32_t v = 0;
      for (size_t k = 0; k < width; ++k) v |= int32_t(bytes[at + k]) << (8 * k);
      const int shift = 32 - render.bits;
      render.samples.push_back(double(int32_t(uint32_t(v) << shift) >> shift));
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: quorix-compare-renders A.wav B.wav [LIMIT]\n");
    return 2;
  }
  Render a, b;
  for (auto [path, render] : {std::pair{argv[1], &a}, std::pair{argv[2], &b}})
    if (!load(path, *render)) {
      std::fprintf(stderr, "compare-renders: %s is no 16-bit, 24-bit or float WAV file\n", path);
      return 2;
    }
  if (a.rate != b.rate || a.bits != b.bits || a.channels != b.channels || a.tag != b.tag) {
    std::fprintf(stderr, "compare-renders: the formats differ\n");
    return 1;
  }
  if (a.samples.size() != b.samples.size()) {
    std::fprintf(stderr, "compare-renders: the lengths differ (%zu and %zu samples)\n", a.samples.size(),
                 b.samples.size());
    return 1;
  }
  double peak = 0;
  for (size_t i = 0; i < a.samples.size(); ++i) peak = std::max(peak, std::fabs(a.samples[i] - b.samples[i]));
  if (a.tag == 3) {
    const double limit = argc > 3 ? std::atof(argv[3]) : -120.0;
    const double db = peak > 0 ? 20 * std::log10(peak) : -INFINITY;
    std::printf("%zu samples, peak difference %.1f dBFS (limit %.1f)\n", a.samples.size(), db, limit);
    return db < limit ? 0 : 1;
  }
  const double limit = argc > 3 ? std::atof(argv[3]) : 1.0;
  std::printf("%zu samples, peak difference %.0f steps of %d bits (limit %.0f)\n", a.samples.size(), peak, a.bits,
              limit);
  return peak <= limit ? 0 : 1;
}
