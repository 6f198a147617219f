/*
 * Checks the program block's byte-order conversion, sanitizing and name copying. foreignBlock
 * writes each field big-endian at fixed offsets into a raw image, and fromBytes copies that image
 * over a ProgramBlock. swapProgramByteOrder must then turn each field into native order and set
 * byteOrder to kByteOrderMark. A block already carrying the mark must stay byte for byte
 * unchanged, and two conversions must restore the image. sanitizeProgramBlock must clamp values,
 * indices and tuning and terminate every name, and the bulk sanitizeParameterValues must match the
 * one-value form bit for bit.
 */
#include "engine/ProgramBlock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

using namespace engine;

namespace {

// Writes a field big-endian at its documented offset, as a machine of the other order would.
void putBig(std::vector<uint8_t>& bytes, size_t offset, uint32_t v, int width) {
    // Most significant byte first: v = 0x0102 with width 2 gives bytes[offset] = 0x01 and
    // bytes[offset+1] = 0x02.
    for (int i = 0; i < width; ++i)
        bytes[offset + i] = static_cast<uint8_t>(v >> (8 * (width - 1 - i)));
}

uint32_t bitsOf(float f) {
    uint32_t u;
    // Copying the bytes yields the float's bit pattern without reading one object through a
    // pointer of another type.
    std::memcpy(&u, &f, 4);
    return u;
}

std::unique_ptr<ProgramBlock> fromBytes(const std::vector<uint8_t>& bytes) {
    auto block = std::make_unique<ProgramBlock>();
    // The image must hold sizeof(ProgramBlock) bytes; foreignBlock always builds exactly that
    // many.
    std::memcpy(block.get(), bytes.data(), sizeof(ProgramBlock));
    return block;
}

// A block of the other byte order, built from the documented offsets alone.
std::vector<uint8_t> foreignBlock() {
    std::vector<uint8_t> b(sizeof(ProgramBlock), 0);
    b[0] = 0x42;
    putBig(b, 1, 2, 4);
    // Eight bytes: the seven letters and their terminator.
    std::memcpy(&b[5], "Foreign", 8);
    for (int i = 0; i < kParameterCount; ++i)
        putBig(b, 29 + 4 * i, bitsOf(static_cast<float>(i) / kParameterCount), 4);
    for (int c = 0; c < kChannelCount; ++c) {
        // Each channel slot is 32 bytes: the name at its start, two 2-byte fields at +24 and +26,
        // and four reserved bytes at +28 to +31 that the conversion must leave as written.
        const size_t slot = 114593 + 32 * c;
        std::memcpy(&b[slot], "Chan", 5);
        putBig(b, slot + 24, static_cast<uint32_t>(c + 100), 2);
        // Masking keeps the low 16 bits of the negated index, so c = 1 writes 0xFFFF, which
        // sourcePatch must read back as -1.
        putBig(b, slot + 26, static_cast<uint32_t>(-c) & 0xFFFF, 2);
        b[slot + 28] = 0xAB; // reserved bytes stay as found
        b[slot + 31] = 0xCD;
    }
    putBig(b, 115105, bitsOf(90.0f), 4);
    b[115109] = 1;
    putBig(b, 115110, 3, 4);
    putBig(b, 115114, 9, 4);
    for (int c = 0; c < kChannelCount; ++c)
        putBig(b, 115118 + 4 * c, static_cast<uint32_t>(c * 4), 4);
    // This 2-byte field is checked below as reserved, expecting 1.
    putBig(b, 115182, 1, 2);
    putBig(b, 115184, 9, 4);
    for (int p = 0; p < 12; ++p)
        putBig(b, 115188 + 4 * p, static_cast<uint32_t>(p - 6), 4);
    return b;
}

} // namespace

TEST(ProgramBlock, ForeignBlockReadsRightAfterConversion) {
    auto block = fromBytes(foreignBlock());
    swapProgramByteOrder(block.get(), 1);

    // The unary plus passes a copied value, so the macro never takes a reference to the field
    // itself, and byte-sized fields print as numbers.
    EXPECT_EQ(+block->byteOrder, kByteOrderMark);
    EXPECT_EQ(+block->formatWord, 2);
    EXPECT_STREQ(block->name, "Foreign");
    // Samples every 97th value; the last value is checked separately after the loop.
    for (int i = 0; i < kParameterCount; i += 97)
        ASSERT_EQ(+block->values[i], static_cast<float>(i) / kParameterCount) << i;
    EXPECT_EQ(+block->values[kParameterCount - 1], static_cast<float>(kParameterCount - 1) / kParameterCount);
    for (int c = 0; c < kChannelCount; ++c) {
        EXPECT_STREQ(block->channels[c].name, "Chan");
        EXPECT_EQ(+block->channels[c].sourceCategory, c + 100);
        EXPECT_EQ(+block->channels[c].sourcePatch, -c);
        EXPECT_EQ(+block->channels[c].reserved[0], 0xAB);
        EXPECT_EQ(+block->channels[c].reserved[3], 0xCD);
        EXPECT_EQ(+block->selectedDrumSlot[c], c * 4);
    }
    EXPECT_EQ(+block->tempo, 90.0f);
    EXPECT_EQ(+block->useHostTempo, 1);
    EXPECT_EQ(+block->returnPage, 3);
    EXPECT_EQ(+block->currentChannel, 9);
    EXPECT_EQ(+block->reserved, 1);
    EXPECT_EQ(+block->tuning.temperament, 9);
    for (int p = 0; p < 12; ++p)
        EXPECT_EQ(+block->tuning.offsets[p], p - 6);
}

TEST(ProgramBlock, OwnOrderIsLeftAloneAndTwoConversionsRestore) {
    auto native = fromBytes(foreignBlock());
    // With the native mark set, the conversion must leave every byte as it was, which the memcmp
    // below verifies.
    native->byteOrder = kByteOrderMark;
    std::vector<uint8_t> before(sizeof(ProgramBlock));
    std::memcpy(before.data(), native.get(), before.size());
    swapProgramByteOrder(native.get(), 1);
    EXPECT_EQ(std::memcmp(before.data(), native.get(), before.size()), 0);

    // Two blocks in a row, both of the other order; then back again.
    std::vector<uint8_t> pair(2 * sizeof(ProgramBlock));
    const std::vector<uint8_t> foreign = foreignBlock();
    std::memcpy(pair.data(), foreign.data(), foreign.size());
    std::memcpy(pair.data() + foreign.size(), foreign.data(), foreign.size());
    auto blocks = std::make_unique<ProgramBlock[]>(2);
    std::memcpy(blocks.get(), pair.data(), pair.size());
    // The count converts that many adjacent blocks; the second block's tempo shows it was reached.
    swapProgramByteOrder(blocks.get(), 2);
    EXPECT_EQ(+blocks[1].tempo, 90.0f);
    // The conversion wrote the native mark, so the foreign byte is put back to make the next call
    // convert again. It is put back once more afterwards so the comparison with the original image
    // holds.
    blocks[0].byteOrder = 0x42;
    blocks[1].byteOrder = 0x42;
    swapProgramByteOrder(blocks.get(), 2);
    blocks[0].byteOrder = 0x42;
    blocks[1].byteOrder = 0x42;
    EXPECT_EQ(std::memcmp(blocks.get(), pair.data(), pair.size()), 0);

    swapProgramByteOrder(blocks.get(), 0); // nothing
    swapProgramByteOrder(nullptr, 3);      // nothing, no crash
}

TEST(ProgramBlock, SanitizeMakesAnOutsideBlockSafe) {
    auto block = std::make_unique<ProgramBlock>();
    // No name field has a terminator, so sanitizing must write one in the last byte of each
    // 24-byte field, giving length 23.
    std::memset(block.get(), 'x', sizeof(ProgramBlock)); // no terminator anywhere
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        int index;
        float in, out;
    } values[] = {{0, nan, 0.0f}, {1, -nan, 0.0f}, {2, inf, 1.0f}, {3, -inf, 0.0f},
                  {4, -0.5f, 0.0f}, {5, 1.5f, 1.0f}, {6, 0.25f, 0.25f}, {28640, 7.0f, 1.0f}};
    for (int i = 0; i < kParameterCount; ++i)
        block->values[i] = 0.5f;
    for (const auto& v : values)
        block->values[v.index] = v.in;
    // Out-of-range indices are expected to reset to 0, and tuning offsets to clamp to ±99: 100
    // gives 99 and -1000 gives -99.
    block->currentChannel = 16;
    block->selectedDrumSlot[3] = 65;
    block->selectedDrumSlot[4] = -1;
    block->tuning.temperament = 99;
    for (int p = 0; p < 12; ++p)
        block->tuning.offsets[p] = 0;
    block->tuning.offsets[0] = 100;
    block->tuning.offsets[11] = -1000;

    // A positive return means something was changed; a second pass returning 0 shows the result is
    // stable.
    EXPECT_GT(sanitizeProgramBlock(*block), 0);
    for (const auto& v : values)
        EXPECT_EQ(+block->values[v.index], v.out) << v.index;
    EXPECT_EQ(std::strlen(block->name), 23u);
    for (const ChannelSlot& slot : block->channels)
        EXPECT_EQ(std::strlen(slot.name), 23u);
    EXPECT_EQ(+block->currentChannel, 0);
    EXPECT_EQ(+block->selectedDrumSlot[3], 0);
    EXPECT_EQ(+block->selectedDrumSlot[4], 0);
    EXPECT_EQ(+block->tuning.temperament, 0);
    EXPECT_EQ(+block->tuning.offsets[0], 99);
    EXPECT_EQ(+block->tuning.offsets[11], -99);
    EXPECT_EQ(sanitizeProgramBlock(*block), 0); // a safe block stays as it is
}

// A patch's values copied into the block, four at a time and the rest one by one: each as the
// one-value form makes it, bit for bit, and nothing beside them touched.
TEST(ProgramBlock, ValuesCopiedInAreMadeSafeAsOneByOne) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float inputs[] = {nan,  -nan, inf,         -inf,       -0.0f,       0.0f, 1.0f, 1.0000001f, 0.5f, -1e-30f,
                            1e-45f, 2.0f, 0.99999994f, -0.5f, 0.25f, 1e30f, -1.0f};
    const int count = int(std::size(inputs));
    auto block = std::make_unique<ProgramBlock>();
    // The 0x5A fill marks untouched bytes, so a write just before or after the copied range shows
    // up.
    std::memset(static_cast<void*>(block.get()), 0x5A, sizeof *block);
    const int at = 1001; // an odd place among the values
    sanitizeParameterValues(*block, at, inputs, count);
    for (int i = -1; i <= count; ++i) {
        const float got = block->values[at + i];
        float want;
        if (i < 0 || i == count)
            std::memset(&want, 0x5A, sizeof want);
        else
            want = sanitizeParameterValue(inputs[i]);
        // Comparing bits makes NaN and signed zero results match exactly, where float equality
        // would fail.
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "value " << i << ": " << got << " for " << want;
    }
}

TEST(ProgramBlock, CopyNameCutsAndTerminates) {
    char field[24];
    std::memset(field, '#', sizeof field);
    // A 24-byte field keeps 23 characters and the terminator: "A name that is far long".
    copyName(field, sizeof field, "A name that is far longer than twenty-three");
    EXPECT_EQ(std::string(field), "A name that is far long");
    // A null source leaves an empty, terminated string.
    copyName(field, sizeof field, nullptr);
    EXPECT_STREQ(field, "");
}
