/*
 * Reads, writes and reports the controller assignments and the host automation map through
 * AutomationImage copies, never the shared tables directly. captureAutomation fills an image from
 * the shared tables, and commitAutomation writes one back, then recounts and rebuilds the host
 * slots. parseAutomationFile checks the head, tells the byte order from the version word, and
 * reads each table section and the map into a heap copy. That copy reaches the caller's image only
 * when every step succeeds. encodeAutomationFile writes the same layout back, and
 * formatControllerReport lists the entries grouped by source.
 */
#include "engine/AutomationFile.h"

#include "banks/BankFile.h"
#include "engine/ConfigurationBlock.h"
#include "engine/EngineLimits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace engine {

namespace {

// 37 characters and 0x1A, then two NULs; a reader compares the first 39 bytes.
constexpr char kMagic[] = "ORVANEX -Quorix    -Automation       \x1A";
constexpr size_t kMagicSize = 38;
// The 39th compared byte is the first of the two NULs written after the 38 magic bytes, so the
// expected head is zero-padded to it.
constexpr size_t kComparedSize = 39;
static_assert(sizeof kMagic == kMagicSize + 1);

// Reverses the byte order, so a version word written on a machine of the other order reads as 1000
// or kAutomationVersion again.
constexpr uint32_t reverse32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// The channel entries that version 1000 may still have on controllers 7 and 10, which act on
// the channel directly.
constexpr int32_t kVolumeEntry = 20 - kChannelAssignmentBase;
constexpr int32_t kPanEntry = 21 - kChannelAssignmentBase;

// One record; false when the bytes run out or a range end is not a number. A record this system
// could not have written (a field out of its range) counts in repaired.
bool readRecord(banks::BankReader &in, ControllerAssignment &record, int32_t &repaired)
{
    // Five fields of 1 + 2 + 4 + 4 + 1 bytes make the 12-byte record that the section count checks
    // assume.
    uint8_t state = 0, reversed = 0;
    int16_t source = 0;
    float min = 0.0f, max = 0.0f;
    if (!in.u8(state) || !in.i16(source) || !in.f32(min) || !in.f32(max) || !in.u8(reversed))
        return false;
    if (!std::isfinite(min) || !std::isfinite(max))
        return false;
    record.state = state;
    // An out-of-range source such as -3 becomes 0, and the comparison below then counts it as
    // repaired.
    record.source = static_cast<int16_t>(std::clamp<int32_t>(source, 0, kAssignmentSources - 1));
    record.min = std::clamp(min, 0.0f, 1.0f);
    record.max = std::clamp(max, 0.0f, 1.0f);
    record.reversed = reversed ? 1 : 0;
    // NaN was already rejected, so these comparisons are exact; a reversed byte of 2 is stored as
    // 1 and counted.
    if (record.source != source || record.min != min || record.max != max || reversed > 1)
        ++repaired;
    return true;
}

} // namespace

void captureAutomation(AutomationImage &image)
{
    // Zeroing first leaves every entry past a table's size, and any padding, at zero.
    std::memset(static_cast<void *>(&image), 0, sizeof image);
    for (int t = 0; t < kAssignmentTableCount; ++t) {
        int32_t size = 0;
        const ControllerAssignment *entries = assignmentEntries(static_cast<AssignmentTable>(t), &size);
        // Only the table's own size is copied, so the zeroed rest stays zero.
        std::memcpy(static_cast<void *>(image.tables[t]), entries, sizeof(ControllerAssignment) * size);
    }
    for (int32_t s = 0; s < kHostSlotCount; ++s)
        image.hostMap[s] = parameterOfHostSlot(s) + 1;
}

void commitAutomation(const AutomationImage &image)
{
    for (int t = 0; t < kAssignmentTableCount; ++t) {
        int32_t size = 0;
        ControllerAssignment *entries = assignmentEntries(static_cast<AssignmentTable>(t), &size);
        std::memcpy(static_cast<void *>(entries), image.tables[t], sizeof(ControllerAssignment) * size);
        // No entry stays in the learning state after a commit, whatever the image held.
        for (int32_t i = 0; i < size; ++i)
            entries[i].state = 0;
    }
    recountAssignments();
    // Every host slot is cleared before reassignment, so slots that are 0 in the image end up
    // unassigned.
    clearHostAutomationMaps();
    for (int32_t s = 0; s < kHostSlotCount; ++s)
        if (image.hostMap[s] > 0)
            assignHostSlot(s, image.hostMap[s] - 1);
}

int32_t parseAutomationFile(const uint8_t *data, size_t size, AutomationImage &image, int32_t *repairedOut)
{
    int32_t repaired = 0;
    if (repairedOut)
        *repairedOut = 0;
    // An empty file counts as damaged data, not as a file of another kind.
    if (!data || size == 0)
        return fileInvalidData; // an empty file: its head was never written whole
    // A head cut short but matching as far as it goes is a damaged file of this kind.
    const size_t compared = std::min(size, kComparedSize);
    uint8_t expected[kComparedSize] = {};
    std::memcpy(expected, kMagic, kMagicSize);
    if (std::memcmp(data, expected, compared) != 0)
        return fileWrongMagic;
    // 44 bytes are 38 of magic, 2 NULs and the 4-byte version word at offset 40.
    if (size < kAutomationHeaderSize)
        return fileInvalidData;

    uint32_t version = 0;
    std::memcpy(&version, data + 40, 4);
    bool swap = false;
    if (version != uint32_t(kAutomationVersion) && version != uint32_t(kAutomationOldVersion)) {
        version = reverse32(version);
        swap = true;
    }
    if (version != uint32_t(kAutomationVersion) && version != uint32_t(kAutomationOldVersion))
        return fileWrongVersion;

    banks::MemoryBankSource source(data + kAutomationHeaderSize, size - kAutomationHeaderSize);
    banks::BankReader in(source);
    in.setSwap(swap);
    // The copy starts as the caller's image, so entries the file leaves out keep their values; the
    // caller's image is assigned only at the end, which leaves it unchanged on every failure.
    auto read = std::make_unique<AutomationImage>(image);
    for (int t = 0; t < kAssignmentTableCount; ++t) {
        const int32_t capacity = assignmentTableSize(static_cast<AssignmentTable>(t));
        int32_t count = 0;
        // The 64-bit product rejects counts the remaining bytes cannot hold, before any record is
        // read and without int32 overflow.
        if (!in.i32(count) || count < 0 || static_cast<uint64_t>(count) * 12 > in.remaining())
            return fileInvalidData;
        for (int32_t i = 0; i < count; ++i) {
            ControllerAssignment record{};
            if (!readRecord(in, record, repaired))
                return fileInvalidData;
            // Records past the table's capacity are still read, so the stream stays aligned, but
            // they are dropped.
            if (i < capacity)
                read->tables[t][i] = record;
        }
    }
    int32_t slots = 0;
    // What follows the map is not this file's: it is left unread.
    if (!in.i32(slots) || slots < 0 || static_cast<uint64_t>(slots) * 4 > in.remaining())
        return fileInvalidData;
    for (int32_t s = 0; s < slots; ++s) {
        int32_t entry = 0;
        in.i32(entry);
        // Entries run from 0 to kParameterCount because they are indices plus one; -1 is clamped
        // to 0 (none) and counted as repaired.
        if (entry < 0 || entry > kParameterCount)
            ++repaired;
        if (s < kHostSlotCount)
            read->hostMap[s] = std::clamp(entry, 0, kParameterCount);
    }
    if (version == uint32_t(kAutomationOldVersion)) {
        // Only version-1000 files are handled here: their volume and pan entries still on
        // controllers 7 and 10 are reset to unassigned with a 0..1 range.
        ControllerAssignment *channel = read->table(AssignmentTable::channel);
        if (channel[kVolumeEntry].source == 7)
            channel[kVolumeEntry] = {0, 0, 0.0f, 1.0f, 0};
        if (channel[kPanEntry].source == 10)
            channel[kPanEntry] = {0, 0, 0.0f, 1.0f, 0};
    }
    image = *read;
    if (repairedOut)
        *repairedOut = repaired;
    return fileOk;
}

std::vector<uint8_t> encodeAutomationFile(const AutomationImage &image, uint8_t byteOrderMark)
{
    banks::BankWriter out(byteOrderMark);
    out.bytes(kMagic, kMagicSize);
    // The two NULs fill the head out to offset 40, where the version word goes.
    out.u8(0);
    out.u8(0);
    out.i32(kAutomationVersion);
    for (int t = 0; t < kAssignmentTableCount; ++t) {
        // Every table is written at its full size, which gives the fixed kAutomationFileSize.
        const int32_t size = assignmentTableSize(static_cast<AssignmentTable>(t));
        out.i32(size);
        for (int32_t i = 0; i < size; ++i) {
            const ControllerAssignment &record = image.tables[t][i];
            out.u8(record.state);
            out.i16(record.source);
            out.f32(record.min);
            out.f32(record.max);
            out.u8(record.reversed);
        }
    }
    out.i32(kHostSlotCount);
    for (int32_t s = 0; s < kHostSlotCount; ++s)
        out.i32(image.hostMap[s]);
    return out.data();
}

std::string formatControllerReport(const AutomationImage &image, const std::function<std::string(int32_t)> &name)
{
    static const char *const shortNames[] = {"ONV", "OFV", "PTB", "AFT"};
    const std::string equals(88, '='), dashes(88, '-');
    std::string text;
    char line[512];
    std::snprintf(line, sizeof line, " Kestrane - %s - MIDI Contoller Assignments\n", "Quorix");
    text += line;
    text += equals + "\n\n";
    text += " CC#                       Parameter                       Min       Min\n";
    text += dashes + "\n";
    bool any = false;
    // Source 0 is never listed; the outer loop orders the report by source, across all tables.
    for (int32_t s = 1; s < kAssignmentSources; ++s) {
        bool first = true;
        for (int t = 0; t < kAssignmentTableCount; ++t) {
            const AssignmentTable table = static_cast<AssignmentTable>(t);
            const int32_t size = assignmentTableSize(table);
            for (int32_t i = 0; i < size; ++i) {
                const ControllerAssignment &entry = image.tables[t][i];
                if (entry.source != s)
                    continue;
                char sourceName[40];
                std::snprintf(sourceName, sizeof sourceName, "(%s)", controllerSourceName(s));
                // Later entries of the same source are indented 27 columns, the width of " %3d
                // %-20s  " (1+3+1+20+2), so they line up under the parameter column.
                if (!first)
                    std::snprintf(line, sizeof line, "%27s", "");
                else if (s < kSourceNoteOnVelocity)
                    std::snprintf(line, sizeof line, " %3d %-20s  ", s, sourceName);
                else
                    std::snprintf(line, sizeof line, " %s %-20s  ", shortNames[s - kSourceNoteOnVelocity], sourceName);
                text += line;
                first = false;
                any = true;
                std::snprintf(line, sizeof line, "%-30s  %f  %f", name(assignedParameter(table, i, 0)).c_str(),
                              static_cast<double>(entry.min), static_cast<double>(entry.max));
                text += line;
                if (entry.reversed)
                    text += "  Reversed";
                text += "\n";
            }
        }
    }
    if (!any)
        text += " no MIDI control assigned#\n";
    text += dashes + "\n";
    return text;
}

} // namespace engine
