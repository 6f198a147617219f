// quorix-compare-editor-pages A B: the editor's pages as quorix-editor-pages wrote them on two systems,
// compared. Every view's rectangle and text must agree exactly; the pictures, each blurred over 2 pixels,
// may differ by more than 10 % of full scale in at most 2 % of their pixels. One line per page; the exit
// status is 1 when any page fails.
#include "gui/CDrawBackend.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Each blur pass averages 2 × 2 + 1 = 5 pixels, so a blurred pixel is the mean of a 5 × 5 square.
constexpr int kBlurRadius = 2;
constexpr int kLevel = 26;              // 10 % of 255, rounded up
constexpr double kMostDiffering = 0.02;  // of the pixels

// A trailing carriage return is dropped, so a layout written with CRLF line ends compares equal to
// one written with LF.
std::vector<std::string> lines(const std::filesystem::path& file)
{
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// Colour channels as floats in rows; pixel (x, y) starts at index (y × width + x) × 3, in red,
// green, blue order.
struct Picture {
  int width = 0, height = 0;
  std::vector<float> rgb;  // 3 per pixel
};

bool load(const std::filesystem::path& file, Picture& p)
{
  auto surface = qgui::drawBackend().loadPNG(file.string());
  qgui::CPixelBuffer pixels;
  // A missing or unreadable PNG, or one whose pixels cannot be locked, makes load fail before p is
  // touched.
  if (!surface || !surface->lockPixels(pixels)) return false;
  p.width = pixels.width;
  p.height = pixels.height;
  p.rgb.resize(size_t(p.width) * p.height * 3);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      // The packed pixel holds red in bits 16–23, green in 8–15 and blue in 0–7; the top byte is
      // not read, so transparency plays no part.
      const uint32_t v = pixels.at(x, y);
      float* to = &p.rgb[(size_t(y) * p.width + x) * 3];
      to[0] = float((v >> 16) & 0xFF);
      to[1] = float((v >> 8) & 0xFF);
      to[2] = float(v & 0xFF);
    }
  surface->unlockPixels(false);
  return true;
}

// A box blur of (2r + 1)² pixels, the edges repeated.
Picture blurred(const Picture& p, int r)
{
  // Both copies start as p only to get its size; every value is overwritten below.
  Picture across = p, out = p;
  auto at = [](const Picture& q, int x, int y) {
    // Coordinates outside the picture are clamped to the border, so at x = 0 the pixels at -2 and
    // -1 are the edge pixel again and it weighs three fifths.
    x = std::clamp(x, 0, q.width - 1);
    y = std::clamp(y, 0, q.height - 1);
    return &q.rgb[(size_t(y) * q.width + x) * 3];
  };
  const float n = float(2 * r + 1);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      for (int c = 0; c < 3; ++c) {
        float sum = 0;
        // First pass: each row averaged horizontally into across.
        for (int d = -r; d <= r; ++d) sum += at(p, x + d, y)[c];
        across.rgb[(size_t(y) * p.width + x) * 3 + c] = sum / n;
      }
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      for (int c = 0; c < 3; ++c) {
        float sum = 0;
        // Second pass averages across vertically; the two passes give the full 5 × 5 mean without
        // summing 25 pixels each time.
        for (int d = -r; d <= r; ++d) sum += at(across, x, y + d)[c];
        out.rgb[(size_t(y) * p.width + x) * 3 + c] = sum / n;
      }
  return out;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc != 3) {
    std::fprintf(stderr, "usage: quorix-compare-editor-pages FOLDER_A FOLDER_B\n");
    return 2;
  }
  const std::filesystem::path a = argv[1], b = argv[2];
  std::vector<std::filesystem::path> layouts;
  // The pages are the .txt files of the first folder; a page found only in the second folder is
  // not compared.
  for (const auto& entry : std::filesystem::directory_iterator(a))
    if (entry.path().extension() == ".txt") layouts.push_back(entry.path().filename());
  // Sorted so the table's rows come in the same order on every system.
  std::sort(layouts.begin(), layouts.end());
  if (layouts.empty()) {
    std::fprintf(stderr, "quorix-compare-editor-pages: no pages in %s\n", argv[1]);
    return 2;
  }
  int failed = 0;
  std::printf("   %-16s %6s %7s %12s\n", "page", "views", "texts", "differing");
  for (const auto& layout : layouts) {
    const std::string name = layout.stem().string();
    bool ok = true;
    // Views and texts.
    const auto la = lines(a / layout), lb = lines(b / layout);
    // A different count of lines counts as one wrong view; the loop compares only the lines both
    // files have.
    size_t views = 0, texts = 0, wrongViews = la.size() != lb.size() ? 1 : 0, wrongTexts = 0;
    for (size_t i = 0; i < std::min(la.size(), lb.size()); ++i) {
      // A line's place is what stands before " | "; a line without that separator is all place and
      // carries no text.
      const std::string placeA = la[i].substr(0, la[i].find(" | ")), placeB = lb[i].substr(0, lb[i].find(" | "));
      ++views;
      if (placeA != placeB) {
        // Only the first three wrong views and three wrong texts of a page are printed; the
        // counters keep counting.
        if (wrongViews++ < 3) std::fprintf(stderr, "   %s: view %s against %s\n", name.c_str(), la[i].c_str(), lb[i].c_str());
      } else if (la[i].find(" | ") != std::string::npos) {
        ++texts;
        if (la[i] != lb[i] && wrongTexts++ < 3)
          std::fprintf(stderr, "   %s: text %s against %s\n", name.c_str(), la[i].c_str(), lb[i].c_str());
      }
    }
    ok = ok && wrongViews == 0 && wrongTexts == 0;
    // Pixels.
    Picture pa, pb;
    // Stays 1, shown as 100 %, when a picture is missing or the sizes differ.
    double share = 1;
    if (!load(a / (name + ".png"), pa) || !load(b / (name + ".png"), pb)) {
      std::fprintf(stderr, "   %s: a picture is missing\n", name.c_str());
      ok = false;
    } else if (pa.width != pb.width || pa.height != pb.height) {
      std::fprintf(stderr, "   %s: %d x %d against %d x %d\n", name.c_str(), pa.width, pa.height, pb.width, pb.height);
      ok = false;
    } else {
      const Picture ba = blurred(pa, kBlurRadius), bb = blurred(pb, kBlurRadius);
      size_t differing = 0;
      for (size_t i = 0; i < ba.rgb.size(); i += 3) {
        bool off = false;
        // A pixel differs when any one channel of the blurred pictures is off by more than 26; on
        // a 100 × 100 page, 200 such pixels (2 %) pass and 201 fail.
        for (int c = 0; c < 3; ++c) off = off || std::abs(ba.rgb[i + c] - bb.rgb[i + c]) > kLevel;
        differing += off;
      }
      share = double(differing) / double(ba.rgb.size() / 3);
      ok = ok && share <= kMostDiffering;
    }
    char views_[32], texts_[32];
    // A "!" after a count marks that kind as wrong on this page.
    std::snprintf(views_, sizeof views_, "%zu%s", views, wrongViews ? "!" : "");
    std::snprintf(texts_, sizeof texts_, "%zu%s", texts, wrongTexts ? "!" : "");
    std::printf("   %-16s %6s %7s %11.2f%% %s\n", name.c_str(), views_, texts_, 100 * share, ok ? "" : "FAILED");
    failed += !ok;
  }
  return failed ? 1 : 0;
}
