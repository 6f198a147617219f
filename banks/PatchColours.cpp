/*
 * Copies the colour code of each patch between the loaded patch categories (patchCategories,
 * numPatchCategories, patchCategoryIndex) and a colour file in setup.folder. loadPatchColours
 * opens the file and passes a reader to readPatchColours, which checks the head and version, then
 * walks the category records and finds each category by its number through patchCategoryIndex.
 * encodePatchColours builds a file image from the same tables, and writePatchColours replaces the
 * file with that image. Both directions work on whatever categories are loaded, so the categories
 * must be loaded before colours are read or written.
 */
#include "banks/PatchColours.h"

#include "banks/PatchBanks.h"
#include "foundation/podoFile.h"

#include <algorithm>

namespace banks {

namespace {

// Logs the detail at level 4 and returns false, so a reader can end with a single return
// corrupted(...).
bool corrupted(const BankLoadSetup &setup, const podoStr &detail)
{
    setup.log(4, true, formatText("%s:%s: Patch Color file corrupted. ", kMakerWord, kProductWord) + detail);
    return false;
}

} // namespace

bool readPatchColours(BankReader &reader, const BankLoadSetup &setup, const podoStr &path)
{
    BankHeader header;
    switch (readBankHeader(reader, BankKind::patchColour, setup.byteOrderMark, header)) {
    case HeaderStatus::wrongId:
        setup.showError("Patch Color file ID is not correct.", path);
        return false;
    case HeaderStatus::damaged:
        return corrupted(setup, "(the head is cut short)");
    case HeaderStatus::ok:
        break;
    }
    // A swapped byte order is only logged; reading goes on.
    if (header.swap)
        setup.log(1, false, formatText("%s:%s: Patch Color endian doesn't matched.", kMakerWord, kProductWord));
    if (header.version != kPatchColourVersion) {
        setup.showError("Patch Color file version is not supported.", path);
        return false;
    }
    int32_t records = 0;
    if (!reader.i32(records))
        return corrupted(setup, "(the head is cut short)");
    if (records < 0)
        return corrupted(setup, formatText("(numCtgs = %d)", records));
    // Records past the loaded categories are never read. With 10 records and 6 loaded categories,
    // n is 6 and the rest of the file is left unread. With no categories, n is 0 and the read
    // succeeds without touching any patch.
    const int32_t n = patchCategories ? std::min(records, numPatchCategories) : 0;
    for (int32_t i = 0; i < n; ++i) {
        int32_t number = 0, count = 0;
        if (!reader.i32(number))
            return corrupted(setup, formatText("(%d: the file ends)", i));
        if (number < 0 || number >= kBankNumberCount)
            return corrupted(setup, formatText("(%d:absn = %d)", i, number));
        // The index is looked up as soon as the number is known to be in range, but it is only
        // trusted after the check below.
        const int32_t index = patchCategoryIndex[number];
        if (!reader.i32(count) || count < 0)
            return corrupted(setup, formatText("([%03d] numPatches = %d)", number, count));
        // An index left from an earlier load may point at a category of another number now.
        if (index < 0 || index >= numPatchCategories || patchCategories[index].number != number) {
            setup.log(3, true,
                      formatText("%s:%s: Patch Color file data out of range. ([%03d]seqn = %d/%d)", kMakerWord,
                                 kProductWord, number, index, numPatchCategories));
            // The codes of a skipped record are still stepped over, at 2 bytes each, so the next
            // record starts in the right place. The cast to uint64_t comes before the multiply, so
            // a large count cannot overflow int32.
            if (!reader.skip(static_cast<uint64_t>(count) * 2))
                return corrupted(setup, formatText("([%03d] numPatches = %d)", number, count));
            continue;
        }
        PatchCategory &category = patchCategories[index];
        // With count 12 and numPatches 8, eight codes are stored and the four left over (8 bytes)
        // are skipped below.
        const int32_t applied = category.patches ? std::min(count, category.numPatches) : 0;
        for (int32_t j = 0; j < applied; ++j) {
            int16_t code = 0;
            if (!reader.i16(code))
                return corrupted(setup, formatText("([%03d] numPatches = %d)", number, count));
            // The C++ remainder keeps the sign of the code: 20 becomes 2 and -11 becomes -2.
            category.patches[j].colour = static_cast<int16_t>(code % 9);
        }
        if (!reader.skip(static_cast<uint64_t>(count - applied) * 2))
            return corrupted(setup, formatText("([%03d] numPatches = %d)", number, count));
    }
    return true;
}

bool loadPatchColours(const BankLoadSetup &setup)
{
    if (setup.folder.isEmpty())
        return false;
    const podoStr path = setup.folder + kPatchColourFileName;
    podoFile file;
    if (file.open(path, podoFileFlags::read | podoFileFlags::fileOnly) != 0)
        return false;
    FileBankSource source(file);
    BankReader reader(source);
    // The file is closed whether or not the read succeeded.
    const bool read = readPatchColours(reader, setup, path);
    file.close();
    return read;
}

int32_t colourTableIndex(int32_t code)
{
    const int32_t colour = code % 9;
    // The remainder is negative for a negative code, so 9 is added to bring it into 0..8. For -11,
    // the remainder is -2 and the index is 7.
    return colour < 0 ? colour + 9 : colour;
}

std::vector<uint8_t> encodePatchColours(uint8_t byteOrderMark)
{
    BankWriter out(byteOrderMark);
    out.header(BankKind::patchColour, kPatchColourVersion);
    // Records are written in array order, one for each loaded category, and not in number order.
    const int32_t count = patchCategories ? numPatchCategories : 0;
    out.i32(count);
    for (int32_t i = 0; i < count; ++i) {
        PatchCategory &category = patchCategories[i];
        // A negative numPatches is written as a count of 0 with no codes.
        const int32_t patches = category.patches ? std::max(category.numPatches, 0) : 0;
        out.i32(category.number);
        out.i32(patches);
        for (int32_t j = 0; j < patches; ++j) {
            // The reduced code is stored back into the patch, so the tables change along with the
            // file image.
            category.patches[j].colour = static_cast<int16_t>(category.patches[j].colour % 9);
            out.i16(category.patches[j].colour);
        }
    }
    return out.data();
}

bool writePatchColours(const BankLoadSetup &setup)
{
    if (setup.folder.isEmpty())
        return false;
    const podoStr path = setup.folder + kPatchColourFileName;
    // A non-zero error is logged in hexadecimal and the write reports failure.
    const uint32_t error = replaceBankFile(path, encodePatchColours(setup.byteOrderMark));
    if (error != 0) {
        setup.log(4, true, formatText("file not created : %s [%08X]", path.getNarrow(), error));
        return false;
    }
    return true;
}

} // namespace banks
