// A drum cell's menu: copy, paste and swap a slot's 17 values through one clipboard of the process,
// and load or save them as a drum-slot file.
#include "editor/Quorix_Editor.h"

#include "engine/ConfigurationBlock.h"
#include "engine/EngineLimits.h"
#include "engine/FileBackup.h"
#include "engine/ParameterIndex.h"
#include "engine/Quorix.h"
#include "foundation/podoFile.h"
#include "foundation/podoMenu.h"
#include "foundation/podoShell.h"
#include "foundation/podoWnd.h"
#include "gui/CFrame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

using namespace qgui;
using namespace engine;

namespace {

// Lets a drum cell's menu copy, paste, swap, load and save the values of one slot of the current
// channel. Copy fills a single function-local static clipboard shared by the whole process, and
// the menu greys paste and swap until that clipboard has been filled. A slot file holds the
// engine's byte-order mark, then each value as four bytes in this machine's float layout; reading
// swaps the bytes when the mark differs. After any menu choice other than dismissal, the engine
// reapplies the slot and the frame is redrawn.
constexpr int32_t slotValueCount = DrumSlotClipboard::valueCount;

// Returns the text after the last slash or backslash, or the whole path when it has neither; the
// result prefills the file dialog.
podoStr fileNameOf(const podoStr &path)
{
    const std::string text = path.getNarrow();
    const size_t slash = text.find_last_of("\\/");
    return podoStr((slash == std::string::npos ? text : text.substr(slash + 1)).c_str());
}

} // namespace

DrumSlotClipboard &drumSlotClipboard()
{
    // Built on first use and kept for the life of the process, so every editor reads and writes
    // the same values.
    static DrumSlotClipboard clipboard;
    return clipboard;
}

int32_t Quorix_Editor::drumSlotParameter(int32_t slot, int32_t i) const
{
    // Slots lie 17 apart from local::FirstInstrument of the current channel; for example, slot 2,
    // value 5 is FirstInstrument + 39.
    return currentChannel * kChannelParameterCount + local::FirstInstrument + 17 * slot + i;
}

void Quorix_Editor::copyDrumSlot(int32_t slot)
{
    if (slot < 0 || slot >= drumSlotCount)
        return;
    DrumSlotClipboard &clip = drumSlotClipboard();
    for (int32_t i = 0; i < slotValueCount; ++i) {
        const int32_t parameter = drumSlotParameter(slot, i);
        // Indexes past the last parameter are copied as 0.
        clip.values[i] = parameter <= kLastParameterIndex ? engine->getParameterValue(parameter) : 0.0f;
    }
    // Only copy sets filled; paste and swap use the values as they are.
    clip.filled = true;
}

void Quorix_Editor::pasteDrumSlot(int32_t slot)
{
    if (slot < 0 || slot >= drumSlotCount)
        return;
    const DrumSlotClipboard &clip = drumSlotClipboard();
    for (int32_t i = 0; i < slotValueCount; ++i)
        engine->setParameterValue(drumSlotParameter(slot, i), clip.values[i]);
}

void Quorix_Editor::swapDrumSlot(int32_t slot)
{
    if (slot < 0 || slot >= drumSlotCount)
        return;
    DrumSlotClipboard &clip = drumSlotClipboard();
    for (int32_t i = 0; i < slotValueCount; ++i) {
        // Each value is exchanged, so a second swap restores both the slot and the clipboard.
        const float incoming = clip.values[i];
        clip.values[i] = engine->getParameterValue(drumSlotParameter(slot, i));
        engine->setParameterValue(drumSlotParameter(slot, i), incoming);
    }
}

int32_t Quorix_Editor::writeDrumSlotFile(int32_t slot, const podoStr &path)
{
    if (slot < 0 || slot >= drumSlotCount)
        return fileNotAccessible;
    // One byte for the order mark, then four bytes for each value.
    uint8_t bytes[1 + 4 * slotValueCount];
    bytes[0] = engine->getByteOrderMark();
    for (int32_t i = 0; i < slotValueCount; ++i) {
        const float value = engine->getParameterValue(drumSlotParameter(slot, i));
        std::memcpy(bytes + 1 + 4 * i, &value, sizeof value);
    }
    // Written beside the file and put in place whole: a full disk or a crash keeps the old slot file.
    return engine::replaceUserFile(path, bytes, sizeof bytes) == 0 ? fileOk : fileNotAccessible;
}

int32_t Quorix_Editor::readDrumSlotFile(int32_t slot, const podoStr &path)
{
    if (slot < 0 || slot >= drumSlotCount)
        return fileNotAccessible;
    podoFile file;
    if (file.open(path, podoFileFlags::read | podoFileFlags::fileOnly) != 0)
        return fileNotAccessible;
    uint8_t bytes[1 + 4 * slotValueCount] = {};
    const size_t got = file.read(bytes, 1, sizeof bytes);
    file.close();
    // An empty file sets nothing and still counts as success.
    if (got < 1)
        return fileOk;
    const bool swap = bytes[0] != engine->getByteOrderMark();
    // Only values read completely are set; the file is not trusted with NaN or values out of range.
    const int32_t complete = int32_t((got - 1) / 4);
    for (int32_t i = 0; i < complete; ++i) {
        uint32_t bits;
        std::memcpy(&bits, bytes + 1 + 4 * i, sizeof bits);
        if (swap)
            bits = __builtin_bswap32(bits);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value))
            engine->setParameterValue(drumSlotParameter(slot, i), std::clamp(value, 0.0f, 1.0f));
    }
    return fileOk;
}

void Quorix_Editor::showDrumSlotMenu(CControl *control, int32_t slot)
{
    if (!frame || !editorOpen || !control || slot < 0 || slot >= drumSlotCount)
        return;
    const bool filled = drumSlotClipboard().filled;
    podoMenu menu(getWindow());
    menu.addItem(0, 11, podoStr("&Copy Drum Slot"));
    // Paste and swap stay greyed until something has been copied.
    menu.addItem(filled ? 0 : podo::menuGrayed, 12, podoStr("&Paste Drum Slot"));
    menu.addItem(filled ? 0 : podo::menuGrayed, 13, podoStr("S&wap Drum Slot"));
    menu.appendSeparator();
    menu.addItem(0, 21, podoStr("&Load Drum Slot"));
    menu.addItem(0, 22, podoStr("&Save Drum Slot"));
    CRect r;
    // The menu opens at the bottom left of the control's scaled rectangle.
    scaleRect(r, control, 157, 0);
    const uint32_t id = menu.track(int32_t(r.left), int32_t(r.bottom), false);
    switch (id) {
    case 11: copyDrumSlot(slot); break;
    case 12: pasteDrumSlot(slot); break;
    case 13: swapDrumSlot(slot); break;
    case 21:
    case 22: {
        const bool save = id == 22;
        const podoStr key(save ? "Path - Drum Slot Save" : "Path - Drum Slot Load");
        podoStr last;
        // Loading and saving keep their last paths under separate keys; a failed read starts with
        // no path.
        if (!engine->readMachineRegistryString(key, &last))
            last = podoStr();
        // The dialog starts from the last path, with only its file name as the suggested name.
        podoStr path = last.isEmpty() ? podoStr() : fileNameOf(last);
        if (!podo::fileDialog(save, path, last, podoStr(".pds"),
                              podoStr("Drum Slot"), podoStr("Quorix"), getWindow()))
            break;
        // The chosen path is stored before the file is touched, so it is kept even when the read
        // or write fails.
        engine->writeMachineRegistryString(key, path);
        const int32_t code = save ? writeDrumSlotFile(slot, path) : readDrumSlotFile(slot, path);
        if (code != fileOk)
            podo::showError(path, podoStr(dataFileErrorText(code)), podoStr("Kestrane Quorix"), getWindow());
        break;
    }
    default:
        return; // dismissed: nothing changes, nothing is sent again
    }
    // Reached after copy, paste, swap, a file action, or a cancelled file dialog, whose break also
    // leaves the switch.
    engine->applyDrumSlots(slot, false);
    frame->invalid();
}
