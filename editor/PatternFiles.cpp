/*
 * Saves and loads a channel's sequencer pattern, or one lane of it, as a run of engine parameter
 * values. The write and read functions check the engine, channel and lane, then work out where the
 * block starts: channel × the channel's parameter count, plus a local offset. They then hand off
 * to writeValues or readValues. A file is one byte-order byte followed by the floats in the
 * writer's byte order. Reading starts from the engine's current values and replaces only the
 * entries the file supplies and can decode.
 */
#include "editor/PatternFiles.h"

#include "engine/FileBackup.h"
#include "engine/ParameterIndex.h"
#include "engine/Quorix.h"
#include "foundation/podoFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace patternFiles {

namespace {

bool validChannel(int32_t channel) { return channel >= 0 && channel < engine::kChannelCount; }
bool validLane(int32_t lane) { return lane >= 0 && lane < engine::kSequencerLanes; }

int32_t parameterIndex(int32_t channel, int32_t local) { return channel * engine::kChannelParameterCount + local; }
// A lane's block starts at FirstLane plus LaneSpan per lane, so lane 2 begins at FirstLane + 2 ×
// LaneSpan within the channel.
int32_t laneFirst(int32_t channel, int32_t lane)
{
    return parameterIndex(channel, engine::local::FirstLane + engine::local::LaneSpan * lane);
}
int32_t patternFirst(int32_t channel) { return parameterIndex(channel, engine::local::SeqOn); }

int32_t writeValues(Quorix *engine, const podoStr &path, int32_t first, int32_t count)
{
    std::vector<uint8_t> bytes(1 + sizeof(float) * size_t(count));
    // The reader compares this byte with its own engine's mark to decide whether to swap bytes.
    bytes[0] = engine->getByteOrderMark();
    // Copied whole under the engine's lock: the audio thread writes these values too (automation, recalls).
    std::vector<float> values(static_cast<size_t>(count));
    if (!engine->copyParameterValues(first, count, values.data()))
        return 3;
    std::memcpy(bytes.data() + 1, values.data(), bytes.size() - 1);
    // Written beside the file and put in place whole: a full disk or a crash keeps the old file.
    return engine::replaceUserFile(path, bytes.data(), bytes.size()) == 0 ? 0 : 3;
}

// Returns 3 when the file cannot be opened or the engine values cannot be copied. A file with no
// bytes at all returns 0 and leaves the engine unchanged.
int32_t readValues(Quorix *engine, const podoStr &path, int32_t first, int32_t count)
{
    podoFile file;
    if (file.open(path, podoFileFlags::read | podoFileFlags::fileOnly) != 0)
        return 3;
    uint8_t mark = 0;
    if (file.read(&mark, 1, 1) != 1) {
        file.close();
        return 0;
    }
    // The buffer is sized for a whole pattern, the larger of the two reads.
    float read[patternValueCount];
    // A short file sets only its first got values. For example, 10 complete floats update entries
    // 0..9 and leave the rest as they were.
    const size_t got = file.read(read, sizeof(float), size_t(count)) / sizeof(float);
    file.close();
    std::vector<float> values(static_cast<size_t>(count));
    if (!engine->copyParameterValues(first, count, values.data()))
        return 3;
    const bool swap = mark != engine->getByteOrderMark();
    for (size_t i = 0; i < got; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &read[i], sizeof bits);
        if (swap)
            bits = __builtin_bswap32(bits);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        // The file is not trusted: the engine decodes these values into indexes and levels.
        if (std::isfinite(value))
            values[i] = std::clamp(value, 0.0f, 1.0f);
    }
    engine->storeParameterValues(first, count, values.data());
    return 0;
}

} // namespace

int32_t writeLaneFile(Quorix *engine, const podoStr &path, int32_t channel, int32_t lane)
{
    if (!engine || !validChannel(channel) || !validLane(lane))
        return 3;
    return writeValues(engine, path, laneFirst(channel, lane), laneValueCount);
}

int32_t writePatternFile(Quorix *engine, const podoStr &path, int32_t channel)
{
    if (!engine || !validChannel(channel))
        return 3;
    return writeValues(engine, path, patternFirst(channel), patternValueCount);
}

int32_t readLaneFile(Quorix *engine, const podoStr &path, int32_t channel, int32_t lane)
{
    if (!engine || !validChannel(channel) || !validLane(lane))
        return 3;
    return readValues(engine, path, laneFirst(channel, lane), laneValueCount);
}

int32_t readPatternFile(Quorix *engine, const podoStr &path, int32_t channel)
{
    if (!engine || !validChannel(channel))
        return 3;
    // After a successful load, the channel's shown sequencer part goes back to part 0.
    const int32_t result = readValues(engine, path, patternFirst(channel), patternValueCount);
    if (result == 0) {
        const float firstPart = 0.0f;
        engine->storeParameterValues(parameterIndex(channel, engine::local::SeqPart), 1, &firstPart);
    }
    return result;
}

} // namespace patternFiles
