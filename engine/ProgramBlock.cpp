/*
 * Converts, repairs and fills in the packed program block. swapProgramByteOrder turns a block
 * written on a machine of the other byte order into this machine's order, reversing each
 * multi-byte field in place at its offset in the layout. sanitizeProgramBlock then brings every
 * field into range and counts the fields it changed, and sanitizeParameterValues clamps runs of
 * incoming values four at a time. The range checks read fields in this machine's order, so a
 * foreign block is swapped first, as onSetChunk does. copyName fills the fixed name fields.
 */
#include "engine/ProgramBlock.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <utility>

namespace engine {

namespace {

// Reverses the bytes of one field of width bytes at offset within the block.
void reverseAt(uint8_t* block, size_t offset, size_t width) {
    // For an odd width the middle byte stays put; width 4 swaps bytes 0 and 3, then 1 and 2.
    uint8_t* p = block + offset;
    for (size_t i = 0; i < width / 2; ++i)
        std::swap(p[i], p[width - 1 - i]);
}

// The count fields lie end to end and each is reversed on its own: with offset 29 and width 4, the
// fields start at 29, 33, 37 and so on.
void reverseRun(uint8_t* block, size_t offset, size_t width, size_t count) {
    for (size_t i = 0; i < count; ++i)
        reverseAt(block, offset + i * width, width);
}

} // namespace

void swapProgramByteOrder(ProgramBlock* blocks, int count) {
    if (blocks == nullptr)
        return;
    for (int b = 0; b < count; ++b) {
        uint8_t* p = reinterpret_cast<uint8_t*>(&blocks[b]);
        // The mark is tested before anything changes, so a block already in this order is skipped
        // and a second swap cannot undo the first.
        if (p[0] == kByteOrderMark)
            continue;
        // Single-byte fields (the names, useHostTempo, the slots' reserved bytes) are left as they
        // are.
        p[0] = kByteOrderMark;
        reverseAt(p, offsetof(ProgramBlock, formatWord), 4);
        reverseRun(p, offsetof(ProgramBlock, values), 4, kParameterCount);
        for (int c = 0; c < kChannelCount; ++c) {
            const size_t slot = offsetof(ProgramBlock, channels) + c * sizeof(ChannelSlot);
            reverseAt(p, slot + offsetof(ChannelSlot, sourceCategory), 2);
            reverseAt(p, slot + offsetof(ChannelSlot, sourcePatch), 2);
        }
        reverseAt(p, offsetof(ProgramBlock, tempo), 4);
        reverseAt(p, offsetof(ProgramBlock, returnPage), 4);
        reverseAt(p, offsetof(ProgramBlock, currentChannel), 4);
        reverseRun(p, offsetof(ProgramBlock, selectedDrumSlot), 4, kChannelCount);
        reverseAt(p, offsetof(ProgramBlock, reserved), 2);
        // The temperament and the twelve offsets are consecutive int32 fields, so one run of 1 +
        // kPitchClasses covers them.
        reverseRun(p, offsetof(ProgramBlock, tuning), 4, 1 + kPitchClasses);
    }
}

void copyName(char* field, int size, const char* text) {
    if (size <= 0)
        return;
    int n = 0;
    if (text != nullptr) {
        // At most size - 1 bytes are scanned, so n stops at the terminator or at the cut.
        while (n < size - 1 && text[n] != '\0')
            ++n;
        // A cut never ends inside a UTF-8 character.
        if (text[n] != '\0')
            while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
                --n;
    }
    // memmove allows field and text to overlap.
    if (n > 0)
        std::memmove(field, text, static_cast<size_t>(n));
    field[n] = '\0';
}

void sanitizeParameterValues(ProgramBlock& block, int32_t index, const float* from, int32_t count) {
    // The values sit at odd offsets: stored through bytes.
    auto* to = reinterpret_cast<uint8_t*>(&block) + offsetof(ProgramBlock, values) + sizeof(float) * index;
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    int32_t i = 0;
    // With count 10: two groups of four (values 0..7), then the scalar loop handles 8 and 9.
    for (; i + 4 <= count; i += 4) {
        // As the one-value form: at least 0 kept (NaN fails the test and becomes 0), above 1 is 1.
        const __m128 x = _mm_loadu_ps(from + i);
        // A compare gives all-one bits where it is true, so the AND keeps x for x >= 0 and gives
        // 0.0 bits otherwise.
        const __m128 kept = _mm_and_ps(_mm_cmpge_ps(x, zero), x);
        const __m128 above = _mm_cmpgt_ps(x, one);
        // Where above is set the result is 1; otherwise it is kept.
        _mm_storeu_ps(reinterpret_cast<float*>(to + sizeof(float) * i),
                      _mm_or_ps(_mm_and_ps(above, one), _mm_andnot_ps(above, kept)));
    }
    for (; i < count; ++i) {
        const float safe = sanitizeParameterValue(from[i]);
        std::memcpy(to + sizeof(float) * i, &safe, sizeof safe);
    }
}

int sanitizeProgramBlock(ProgramBlock& block) {
    int changed = 0;
    for (int i = 0; i < kParameterCount; ++i) {
        const float x = block.values[i];
        const float safe = sanitizeParameterValue(x);
        // Compare bit patterns: a NaN never compares equal to itself.
        if (std::memcmp(&x, &safe, sizeof x) != 0) {
            block.values[i] = safe;
            ++changed;
        }
    }
    // A field with no NUL in any byte gets its last byte overwritten, which cuts the text to size
    // - 1 bytes.
    auto terminate = [&changed](char* field, size_t size) {
        if (std::memchr(field, '\0', size) == nullptr) {
            field[size - 1] = '\0';
            ++changed;
        }
    };
    terminate(block.name, sizeof block.name);
    for (ChannelSlot& slot : block.channels)
        terminate(slot.name, sizeof slot.name);
    // A value outside 0..last becomes 0, not the nearest end: currentChannel 20 becomes 0.
    auto limitIndex = [&changed](int32_t value, int32_t last) {
        if (value >= 0 && value <= last)
            return value;
        ++changed;
        return int32_t{0};
    };
    block.currentChannel = limitIndex(block.currentChannel, kChannelCount - 1);
    block.returnPage = limitIndex(block.returnPage, kLastEditorPage);
    // The negated test also sends NaN, which fails > 0, to the default.
    if (!std::isfinite(block.tempo) || !(block.tempo > 0.0f)) {
        block.tempo = kDefaultTempo;
        ++changed;
    }
    // A source outside the category numbers names no patch.
    for (ChannelSlot& slot : block.channels) {
        if (slot.sourceCategory < 0 || slot.sourceCategory > kLastCategoryNumber) {
            // A slot already at -1/-1 is not counted, but category -1 with patch 5 is counted and
            // its patch becomes -1.
            if (slot.sourceCategory != -1 || slot.sourcePatch != -1)
                ++changed;
            slot.sourceCategory = -1;
            slot.sourcePatch = -1;
        }
    }
    for (int c = 0; c < kChannelCount; ++c)
        block.selectedDrumSlot[c] = limitIndex(block.selectedDrumSlot[c], kDrumKeys - 1);
    block.tuning.temperament = limitIndex(block.tuning.temperament, kTemperamentCount - 1);
    for (int p = 0; p < kPitchClasses; ++p) {
        const int32_t cents = block.tuning.offsets[p];
        // Offsets are clamped to the nearer end, unlike the indexes: 150 becomes kMaxTuningCents
        // and -150 becomes -kMaxTuningCents.
        if (cents > kMaxTuningCents || cents < -kMaxTuningCents) {
            block.tuning.offsets[p] = cents > 0 ? kMaxTuningCents : -kMaxTuningCents;
            ++changed;
        }
    }
    return changed;
}

} // namespace engine
