#include "gui/CBitmap.h"

#include "gui/CDrawContext.h"

namespace qgui {

CPlatformBitmap::CPlatformBitmap(std::unique_ptr<IDrawSurface> s) : surface(std::move(s)) {}

CPlatformBitmap::~CPlatformBitmap() = default;

std::shared_ptr<CPlatformBitmap> CPlatformBitmap::createFromPath(const std::string& pngPath) {
    auto s = drawBackend().loadPNG(pngPath);
    if (!s) return nullptr;
    return std::shared_ptr<CPlatformBitmap>(new CPlatformBitmap(std::move(s)));
}

std::shared_ptr<CPlatformBitmap> CPlatformBitmap::create(int32_t w, int32_t h) {
    auto s = drawBackend().createSurface(std::max(w, 1), std::max(h, 1));
    if (!s) return nullptr;
    return std::shared_ptr<CPlatformBitmap>(new CPlatformBitmap(std::move(s)));
}

int32_t CPlatformBitmap::getPixelWidth() const { return surface->getWidth(); }
int32_t CPlatformBitmap::getPixelHeight() const { return surface->getHeight(); }

CBitmap::CBitmap(std::shared_ptr<CPlatformBitmap> p) : platformBitmap(std::move(p)) {}

CBitmap::CBitmap(const std::string& pngPath, double scaleFactor) { load(pngPath, scaleFactor); }

CBitmap::CBitmap(CCoord width, CCoord height, double scaleFactor) {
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
    return platformBitmap ? platformBitmap->getPixelWidth() / platformBitmap->getScaleFactor() : 0;
}

CCoord CBitmap::getHeight() const {
    return platformBitmap ? platformBitmap->getPixelHeight() / platformBitmap->getScaleFactor() : 0;
}

void CBitmap::draw(CDrawContext* context, const CRect& dest, const CPoint& offset, float alpha) {
    if (context && platformBitmap) context->drawBitmap(this, dest, offset, alpha);
}

}  // namespace qgui
