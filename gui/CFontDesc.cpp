#include "gui/CFontDesc.h"

namespace qgui {

CFontDesc::CFontDesc(const std::string& n, CCoord s, int32_t st) : name(n), size(s), style(st) {}

CFontDesc::CFontDesc(const CFontDesc& other)
    : CBaseObject(), name(other.name), size(other.size), style(other.style) {}

CFontDesc::~CFontDesc() { reset(); }

void CFontDesc::reset() {
    face.reset();
    resolved.clear();
}

void CFontDesc::setName(const std::string& n) {
    if (n == name) return;
    name = n;
    reset();
}

void CFontDesc::setStyle(int32_t s) {
    if (s == style) return;
    style = s;
    reset();
}

const std::string& CFontDesc::getResolvedFamily() const {
    if (resolved.empty()) resolved = drawBackend().resolveFamily(name);
    return resolved;
}

const IPlatformFont* CFontDesc::getPlatformFont() const {
    if (!face) face = drawBackend().createFont(getResolvedFamily(), style & kBoldFace, style & kItalicFace);
    return face.get();
}

// Static objects rather than leaked ones: a plug-in unloaded by its host frees them, and the extra
// reference keeps the views' remember/forget from ever deleting them.
CFontDesc* kSystemFont() {
    static CFontDesc font(CFontDesc::kFallbackFamily, 12);
    static const bool held = (font.remember(), true);
    (void)held;
    return &font;
}

CFontDesc* kNormalFontSmall() {
    static CFontDesc font(CFontDesc::kFallbackFamily, 11);
    static const bool held = (font.remember(), true);
    (void)held;
    return &font;
}

}  // namespace qgui
