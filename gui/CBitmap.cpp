/*
 * Checks a PNG cheaply when it is opened and decodes it only when it is first drawn.
 * createFromPath reads the bytes, walks their chunks and keeps the path with the header's pixel
 * size. getSurface decodes once and falls back to a blank surface of that size. CBitmap holds a
 * shared CPlatformBitmap and turns pixel size into logical size through its scale factor.
 */
#include "gui/CBitmap.h"

#include "gui/CDrawContext.h"

#include <cstring>

namespace qgui {

namespace {

uint32_t bigEndian(const std::string& bytes, size_t at) {
    // Four bytes read from `at` as a big-endian unsigned value; callers keep at + 4 within the
    // string, so bytes 00 00 00 0D give 13.
    const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

// Bit depth and colour type as the format allows them together.
bool validDepth(uint8_t depth, uint8_t colourType) {
    // PNG colour types: 0 grey, 2 truecolour, 3 palette, 4 grey with alpha, 6 truecolour with
    // alpha.
    switch (colourType) {
        case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case 2:
        case 4:
        case 6: return depth == 8 || depth == 16;
        default: return false;
    }
}

// The pixel size a PNG file's header gives, when its bytes are a PNG: the signature, the header chunk
// first and every chunk whole up to the end chunk (a file cut short fails).
bool pngSize(const std::string& bytes, int32_t& width, int32_t& height) {
    static const char signature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    if (bytes.size() < 8 || std::memcmp(bytes.data(), signature, 8) != 0) return false;
    uint32_t w = 0, h = 0;
    bool header = false, data = false;
    // Each chunk has 12 bytes of framing (length, type, CRC). The loop stops when fewer remain,
    // which leaves a trailing fragment unread.
    for (size_t at = 8; bytes.size() - at >= 12;) {
        const uint32_t length = bigEndian(bytes, at);
        // Written as a subtraction so that a length near 2^32 cannot wrap at + 12 + length;
        // passing it keeps `at` within the string.
        if (length > bytes.size() - at - 12) return false;  // cut short
        const std::string type = bytes.substr(at + 4, 4);
        if (!header) {
            // field(i) starts at the header's ninth data byte: depth, colour type, compression,
            // filter and interlace. The last three must be 0, 0 and 0 or 1.
            if (type != "IHDR" || length != 13) return false;
            w = bigEndian(bytes, at + 8);
            h = bigEndian(bytes, at + 12);
            const auto field = [&](size_t i) { return static_cast<uint8_t>(bytes[at + 16 + i]); };
            // Past 32767 pixels a side no rasterizer here makes the image.
            if (w == 0 || h == 0 || w > 32767 || h > 32767 || !validDepth(field(0), field(1)) || field(2) != 0 ||
                field(3) != 0 || field(4) > 1)
                return false;
            header = true;
        } else if (type == "IDAT") {
            data = true;
        } else if (type == "IEND") {
            // An end chunk reached before any image data fails; chunks of other types are skipped
            // unread.
            if (!data) return false;
            width = static_cast<int32_t>(w);
            height = static_cast<int32_t>(h);
            return true;
        }
        at += 12 + size_t(length);
    }
    // Ran out of whole chunks before an end chunk.
    return false;
}

}  // namespace

CPlatformBitmap::CPlatformBitmap(std::unique_ptr<IDrawSurface> s)
    : surface(std::move(s)), width(surface->getWidth()), height(surface->getHeight()) {}

CPlatformBitmap::CPlatformBitmap(std::string pngPath, int32_t pixelWidth, int32_t pixelHeight)
    : path(std::move(pngPath)), width(pixelWidth), height(pixelHeight) {}

CPlatformBitmap::~CPlatformBitmap() = default;

std::shared_ptr<CPlatformBitmap> CPlatformBitmap::createFromPath(const std::string& pngPath) {
    std::string bytes;
    int32_t w = 0, h = 0;
    if (!drawBackend().readFile(pngPath, bytes) || !pngSize(bytes, w, h)) return nullptr;
    return std::shared_ptr<CPlatformBitmap>(new CPlatformBitmap(pngPath, w, h));
}

IDrawSurface* CPlatformBitmap::getSurface() const {
    // call_once decodes once, even when threads ask for the surface at the same time.
    std::call_once(decoded, [this] {
        // A bitmap made by create already holds its surface and no path.
        if (surface) return;
        surface = drawBackend().loadPNG(path);
        // A file changed or broken since it was checked draws as nothing, at the size the views took.
        if (!surface || surface->getWidth() != width || surface->getHeight() != height)
            surface = drawBackend().createSurface(width, height);
    });
    return surface.get();
}

std::shared_ptr<CPlatformBitmap> CPlatformBitmap::create(int32_t w, int32_t h) {
    // Sizes below 1 become 1, so a 0 × 0 request yields a 1 × 1 surface.
    auto s = drawBackend().createSurface(std::max(w, 1), std::max(h, 1));
    if (!s) return nullptr;
    return std::shared_ptr<CPlatformBitmap>(new CPlatformBitmap(std::move(s)));
}

CBitmap::CBitmap(std::shared_ptr<CPlatformBitmap> p) : platformBitmap(std::move(p)) {}

CBitmap::CBitmap(const std::string& pngPath, double scaleFactor) { load(pngPath, scaleFactor); }

CBitmap::CBitmap(CCoord width, CCoord height, double scaleFactor) {
    // Logical size times scale, rounded up: a width of 10.3 at factor 1.5 gives 15.45, which
    // becomes 16 pixels.
    platformBitmap = CPlatformBitmap::create(static_cast<int32_t>(std::ceil(width * scaleFactor)),
                                             static_cast<int32_t>(std::ceil(height * scaleFactor)));
    if (platformBitmap) platformBitmap->setScaleFactor(scaleFactor);
}

bool CBitmap::load(const std::string& pngPath, double scaleFactor) {
    auto p = CPlatformBitmap::createFromPath(pngPath);
    if (!p) return false;
    p->setScaleFactor(scaleFactor);
    platformBitmap = std::move(p);
    return true;
}

CCoord CBitmap::getWidth() const {
    // A 200-pixel image at factor 2 is 100 units wide; with no image the width is 0.
    return platformBitmap ? platformBitmap->getPixelWidth() / platformBitmap->getScaleFactor() : 0;
}

CCoord CBitmap::getHeight() const {
    return platformBitmap ? platformBitmap->getPixelHeight() / platformBitmap->getScaleFactor() : 0;
}

void CBitmap::draw(CDrawContext* context, const CRect& dest, const CPoint& offset, float alpha) {
    // Draws nothing when either the context or the image is missing.
    if (context && platformBitmap) context->drawBitmap(this, dest, offset, alpha);
}

}  // namespace qgui
