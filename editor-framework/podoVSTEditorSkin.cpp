// The skin operations of the editor: image list, skin folders, image files and their zoom variants,
// colours, and the records shared between the editors of the process.
#include "editor-framework/controls/vgcControl.h"
#include "editor-framework/podoVSTEditor.h"
#include "foundation/podoFile.h"
#include "foundation/podoFileCFG.h"
#include "foundation/podoFileFind.h"
#include "foundation/podoLog.h"
#include "gui/CBitmap.h"
#include "gui/CFrame.h"
#include "gui/CSlider.h"
#include "host/podoVST.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using namespace qgui;

// skinImageNames is loaded once per process and kept sorted; a name's index there is its slot in
// every SkinRecord's images. sharedSkin is the record freeSkin returns every editor to.
davalArrayString skinImageNames;
davalArrayString skinNames;
SkinRecord sharedSkin;

namespace {

// A key's position is its index in skin->colours, as loadColors reads them.
const char *const colourKeys[skinColorCount] = {
    "font-default", "font-second", "font-glossy", "font-highlight", "font-disabled",
    "back-default", "back-second", "back-glossy", "back-highlight", "back-disabled",
};

bool pathExists(const podoStr &path)
{
    std::error_code error;
    // The error_code overload makes an unreadable path count as missing instead of throwing;
    // u8path takes the narrow form as UTF-8.
    return std::filesystem::exists(std::filesystem::u8path(path.getNarrow()), error);
}

// Images named with a leading '$' sit directly under skinsRoot for every skin; imagePath leaves
// out the skin folder for them and findImageFile does not log them as missing.
bool sharedName(const char *name) { return name && name[0] == '$'; }

} // namespace

bool readImageNames(const podoStr &path, davalArrayString &names)
{
    podoFile file;
    // A non-zero result is a failure, and names is left untouched.
    if (file.open(path, podoFileFlags::read) != 0)
        return false;
    // Read whole, in one call: the list is small and read at every start.
    const int64_t size = file.size();
    std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    // A short read cuts the text to what was read; a zero size skips the read.
    text.resize(text.empty() ? 0 : file.read(text.data(), 1, text.size()));
    file.close();
    // The lines up to the first empty one, carriage returns left out; blank ones are skipped.
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        // find gives npos on the last line, which min turns into text.size(), so the file needs no
        // final newline.
        const size_t end = std::min(text.find('\n', at), text.size());
        std::string line;
        for (size_t i = at; i < end; ++i)
            if (text[i] != '\r')
                line += text[i];
        // "a\r\nb\n\nc" yields a and b; everything after the first empty line is ignored.
        if (line.empty())
            break;
        lines.push_back(std::move(line));
        at = end + 1;
    }
    names.reserve(names.getCount() + static_cast<int32_t>(lines.size()));
    for (const std::string &kept : lines) {
        podoStr line;
        line.setNarrow(kept.data(), static_cast<int32_t>(kept.size()));
        // Trimming comes after the empty-line check, so a line of spaces ends nothing but adds no
        // name.
        line.trim(" \t\r\n");
        if (!line.isEmpty())
            names.add(line);
    }
    return true;
}

CColor parseSkinColor(const podoStr &text)
{
    // The hex value's four bytes, most significant first, fill CColor's members in declaration
    // order: "11223344" gives 0x11, 0x22, 0x33, 0x44; "FF" gives 0, 0, 0, 0xFF.
    const uint32_t v = text.toULong(0, 16);
    return CColor{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

bool podoVSTEditor::loadImageList()
{
    // A list already loaded returns false without reading; editors after the first reuse it.
    if (skinImageNames.getCount() > 0)
        return false;
    const podoStr path = skinsRoot + "images.lst";
    if (!readImageNames(path, skinImageNames)) {
        podo::logMessage(4, true, "podoVSTEditor: failed to load image list : %s", path.getNarrow());
        return false;
    }
    // Sorting lets findImage and releaseImage use findSorted and fixes each name's slot in images.
    skinImageNames.sort(true);
    return true;
}

davalArrayString &podoVSTEditor::listSkins()
{
    skinNames.removeAll();
    podoStr pattern = skinsRoot;
    pattern.addTrailingSeparator();
    pattern += "*";
    podoFileFind find;
    podoStr name;
    uint32_t attributes = 0;
    for (bool more = find.findFirst(pattern, &name, &attributes); more; more = find.findNext(&name, &attributes))
        if (attributes & podoFileAttributes::folder)
            skinNames.add(name);
    find.close();
    skinNames.sort(true);
    return skinNames;
}

void podoVSTEditor::imagePath(podoStr &out, const podoStr &skinName, const char *name)
{
    out = skinsRoot;
    // Skin "Blue" and name "knob" give skinsRoot, Blue, a separator and knob; "$logo" gives
    // skinsRoot followed by $logo.
    if (!sharedName(name)) {
        out += skinName;
        out.addTrailingSeparator();
    }
    out += name ? name : "";
}

int32_t podoVSTEditor::findImageFile(podoStr *out, const podoStr &skinName, const char *name, int32_t percent)
{
    podoStr base;
    imagePath(base, skinName, name);
    // From the zoom downwards, one variant per step of 100 %: a zoom between two variants is drawn from
    // the nearer one.
    int32_t n = percent;
    // A zoom of 175 tries only @2x (k = 2) and returns 200 when it exists; 125 gives k = 1, tries
    // the plain .png and returns 100.
    for (; n >= 100; n -= 100) {
        const long k = std::lround(float(n) * 0.01f);
        podoStr candidate = base;
        if (k > 1) {
            podoStr variant;
            variant.format("@%dx", int(k));
            candidate += variant;
        }
        candidate += ".png";
        if (pathExists(candidate)) {
            if (out)
                *out = candidate;
            return int32_t(k * 100);
        }
    }
    if (!sharedName(name))
        podo::logMessage(4, true, "podoVSTEditor: failed to find image file : %s", base.getNarrow());
    if (out)
        *out = base + ".png";
    // Without a file the result is what is left below 100: 75 for 175, 0 for 200, the zoom itself
    // below 100; out still receives the plain .png path.
    return n;
}

bool podoVSTEditor::loadImages(const podoStr &skinName, int32_t percent)
{
    const int32_t n = skinImageNames.getCount();
    if (n == 0)
        return false;
    // The first listed image's variant sets the skin's zoom, at least 100 even when that image is
    // missing.
    const int32_t z = std::max(findImageFile(nullptr, skinName, skinImageNames.at(0)->getNarrow(), percent), 100);
    if (skin->name != skinName || skin->zoom != z) {
        // Under processLock the instance count and the switch agree; a lone instance changes
        // sharedSkin in place.
        if (skin == &sharedSkin) {
            podoSyncCriticalBlock block(&processLock());
            if (podoVST::getInstanceCount() > 1)
                skin = new SkinRecord; // the others keep showing the shared record
        }
        skin->name = skinName;
        skin->zoom = z;
        podo::logMessage(1, false, "podoVSTEditor::loadImages(%s %d%%)", skinName.getNarrow(), int(z));
    }
    // Resizing keeps existing bitmaps so they are refilled in place; new slots start null.
    if (int32_t(skin->images.size()) != n)
        skin->images.resize(size_t(n), nullptr);
    // Every image is drawn at the record's zoom: the first listed image's variant decides for the skin.
    const double scale = skin->zoom * 0.01;
    for (int32_t i = 0; i < n; ++i) {
        podoStr path;
        const int32_t k = findImageFile(&path, skinName, skinImageNames.at(i)->getNarrow(), z);
        if (k < 1)
            continue;
        std::shared_ptr<CPlatformBitmap> pixels = CPlatformBitmap::createFromPath(path.getNarrow());
        if (!pixels) {
            podo::logMessage(4, true, "podoVSTEditor: failed to load image file : %s", path.getNarrow());
            continue;
        }
        pixels->setScaleFactor(scale);
        CBitmap *&slot = skin->images[size_t(i)];
        // Refilling the existing CBitmap lets controls already pointing at it show the new pixels
        // without being reassigned.
        if (slot)
            slot->setPlatformBitmap(std::move(pixels));
        else
            slot = new CBitmap(std::move(pixels));
    }
    return true;
}

bool podoVSTEditor::loadSkin(const podoStr &skinName, int32_t percent)
{
    podoStr name = skinName;
    const podoStr folder = skinsRoot + name;
    if (!pathExists(folder)) {
        podo::logMessage(3, true, "podoVSTEditor: skin folder not found: %s", folder.getNarrow());
        // The fallback name is what loadImages stores in the record.
        name = "Default";
    }
    podo::logMessage(1, false, "podoVSTEditor: loadSkin(  %s %d%%  )", name.getNarrow(), int(percent));
    const bool images = loadImages(name, percent);
    const bool colours = loadSkinColors();
    // Both loads run before the check, so a failing image load does not keep the colours from
    // loading.
    if (!images || !colours)
        return false;
    if (frame)
        frame->invalid();
    return true;
}

void podoVSTEditor::setSkin(const podoStr &skinName, int32_t percent)
{
    // An empty name keeps the current skin, a percent of zero or less the current zoom.
    if (!skinName.isEmpty())
        skin->name = skinName;
    if (percent > 0 && percent != zoomPercent)
        zoomPercent = percent;
    setZoom(zoomPercent, 0, 0);
    // The zoom loaded comes from zoomFactor after setZoom, truncated: 1.5 gives 150.
    const int32_t z = int32_t(zoomFactor * 100);
    loadSkin(podoStr(skin->name), z);
    updateControlBitmaps(z);
}

void podoVSTEditor::updateControlBitmaps(int32_t)
{
    // lastSkin is the record the controls' backgrounds came from; nothing changes while it is
    // still current.
    if (skin == lastSkin)
        return;
    for (int32_t i = 0; i < getControlCount(); ++i) {
        CControl *control = getControlAt(i);
        // Each background is found by position in the previous record and replaced by the same
        // position in the new one; backgrounds not from lastSkin are left alone.
        const int32_t index = control ? imageIndex(control->getBackground(), lastSkin) : -1;
        if (index >= 0 && index < int32_t(skin->images.size()))
            control->setBackground(skin->images[size_t(index)]);
    }
    lastSkin = skin;
}

int32_t podoVSTEditor::imageIndex(CBitmap *bitmap, SkinRecord *record)
{
    // A null record means the current skin.
    if (!record)
        record = skin;
    if (!bitmap)
        return -1;
    for (size_t i = 0; i < record->images.size(); ++i)
        if (record->images[i] == bitmap)
            return int32_t(i);
    return -1;
}

bool podoVSTEditor::loadSkinColors()
{
    podoStr path = skinsRoot + skin->name;
    path.addTrailingSeparator();
    path += "colors.txt";
    return loadColors(path);
}

bool podoVSTEditor::loadColors(const podoStr &path)
{
    podoFileCFG file(path);
    if (!file.isOpen())
        return false;
    file.load();
    // Every colour starts white, so a missing or empty key leaves white.
    skin->colours.assign(skinColorCount, kWhiteCColor);
    for (int32_t i = 0; i < skinColorCount; ++i) {
        podoStr text;
        if (file.get(podoStr(colourKeys[i]), text) && !text.isEmpty())
            skin->colours[size_t(i)] = parseSkinColor(text);
    }
    file.close();
    publishSkinColors();
    return true;
}

void podoVSTEditor::publishSkinColors() { vgcSetSkinColors(skin->colours); }

CBitmap *podoVSTEditor::findImage(const char *name)
{
    currentImage = nullptr;
    currentImageRect = CRect();
    if (skin->images.empty() || !name)
        return nullptr;
    // The index into the sorted names is the slot in images.
    const int32_t index = skinImageNames.findSorted(podoStr(name));
    if (index >= 0 && index < int32_t(skin->images.size()) && skin->images[size_t(index)]) {
        currentImage = skin->images[size_t(index)];
        currentImageRect = CRect(0, 0, currentImage->getWidth(), currentImage->getHeight());
    }
    if (!currentImage)
        podo::logMessage(3, true, "podoVSTEditor::findImage(%s) - not found", name);
    return currentImage;
}

bool podoVSTEditor::setControlImage(CControl *control, const char *name)
{
    if (!control)
        return false;
    // A null name clears the background and reports false.
    if (!name) {
        control->setBackground(nullptr);
        return false;
    }
    CBitmap *bitmap = findImage(name);
    if (!bitmap)
        return false;
    control->setBackground(bitmap);
    return true;
}

bool podoVSTEditor::setHandleImage(CSlider *slider, const podoStr &name)
{
    CBitmap *bitmap = findImage(name.getNarrow());
    if (!bitmap || !slider)
        return false;
    slider->setHandle(bitmap);
    return true;
}

// Views that still hold the bitmap keep a valid object that draws nothing.
bool podoVSTEditor::releaseBitmap(CBitmap *bitmap)
{
    if (!bitmap)
        return false;
    bitmap->setPlatformBitmap(nullptr);
    bitmap->forget();
    return true;
}

bool podoVSTEditor::releaseImage(const char *name)
{
    if (skin->images.empty() || !name)
        return false;
    const int32_t index = skinImageNames.findSorted(podoStr(name));
    if (index < 0 || index >= int32_t(skin->images.size()) || !skin->images[size_t(index)])
        return false;
    releaseBitmap(skin->images[size_t(index)]);
    // The slot is nulled so findImage reports the name as not found and freeImages does not
    // release it again.
    skin->images[size_t(index)] = nullptr;
    return true;
}

void podoVSTEditor::freeImages(SkinRecord *record)
{
    if (!record)
        return;
    for (CBitmap *bitmap : record->images)
        releaseBitmap(bitmap);
    // Swapping with temporaries releases the vectors' storage, not only their elements.
    std::vector<CBitmap *>().swap(record->images);
    std::vector<CColor>().swap(record->colours);
}

void podoVSTEditor::freeSkin()
{
    // Holding processLock keeps the instance count fixed while deciding whether the shared record
    // may be freed.
    podoSyncCriticalBlock block(&processLock());
    const int32_t instances = podoVST::getInstanceCount();
    // The shared record is left alone while other instances use it.
    if (skin == &sharedSkin && instances > 1)
        return;
    // The last instance, holding a private record, also frees the shared record's images.
    if (instances <= 1 && skin != &sharedSkin)
        freeImages(&sharedSkin);
    freeImages(skin);
    if (skin != &sharedSkin)
        delete skin;
    // Both point back to sharedSkin, so a following updateControlBitmaps with that record does
    // nothing.
    skin = lastSkin = &sharedSkin;
}
