/*
 * A ring buffer of audio frames laid out as podoAudioFormat describes: a planar stream keeps one
 * ring of capacity_ samples per channel, an interleaved one a single ring of whole frames. Each
 * channel has a Channel record with its data pointer, stored-frame count and read and write
 * indices; in an interleaved stream record resolves every channel to record 0 and share copies its
 * state to the others. setFormat validates and reallocates, writes grow the rings through growFor
 * and wrap through putFrames, and reads are clamped by framesToTake and advanced by advanceRead.
 * Checked calls log and clamp through podo::logMessage; the Unchecked ones skip the log.
 */
#include "foundation/podoStream.h"

#include "foundation/podoLog.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

// ---- podoAudioFormat ----------------------------------------------------------------

void podoAudioFormat::set(int32_t newRate, int32_t newBytesPerSample, int32_t newChannels, int32_t newLayout,
                          int32_t newFormatTag)
{
    // Stores the five values as given; setFormat is where they are checked.
    rate = newRate;
    bytesPerSample = newBytesPerSample;
    channels = newChannels;
    layout = newLayout;
    formatTag = newFormatTag;
}

void podoAudioFormat::copy(const podoAudioFormat &other)
{
    set(other.rate, other.bytesPerSample, other.channels, other.layout, other.formatTag);
}

bool podoAudioFormat::equals(const podoAudioFormat &other) const
{
    return rate == other.rate && bytesPerSample == other.bytesPerSample && channels == other.channels &&
           layout == other.layout && formatTag == other.formatTag;
}

// ---- helpers ------------------------------------------------------------------------

namespace podo {

// count samples of one channel, packed one after another, are spread into frames: sample i lands
// at i × sampleBytes × channels, so destination must point at that channel's slot in the first
// frame. With 2-byte samples and 3 channels, sample 2 goes to byte 12.
void interleaveCopy(void *destination, const void *source, size_t count, size_t sampleBytes, size_t channels)
{
    auto *to = static_cast<unsigned char *>(destination);
    const auto *from = static_cast<const unsigned char *>(source);
    const size_t step = sampleBytes * channels;
    for (size_t i = 0; i < count; ++i)
        std::memcpy(to + i * step, from + i * sampleBytes, sampleBytes);
}

// The reverse of interleaveCopy: sample i is read from i × sampleBytes × channels and packed at i
// × sampleBytes.
void deinterleaveCopy(void *destination, const void *source, size_t count, size_t sampleBytes, size_t channels)
{
    auto *to = static_cast<unsigned char *>(destination);
    const auto *from = static_cast<const unsigned char *>(source);
    const size_t step = sampleBytes * channels;
    for (size_t i = 0; i < count; ++i)
        std::memcpy(to + i * sampleBytes, from + i * step, sampleBytes);
}

// A fixed table of pseudo-random words, the same in every run: each entry is the next step of a
// linear congruential sequence started at 1 and wrapping at 32 bits, masked and combined with a
// constant bit pattern. fillSilence and writeZero copy it instead of zeros into streams of 4-byte
// samples.
const uint32_t *silenceNoiseTable()
{
    struct Table {
        uint32_t values[kSilenceNoiseTableSize];
        Table()
        {
            uint32_t x = 1;
            for (uint32_t &v : values) {
                x = x * 1234567u + 890123u;
                v = (x & 0x9E7F0000u) | 0x1E000000u;
            }
        }
    };
    static const Table table; // built once, thread-safe
    return table.values;
}

} // namespace podo

// ---- podoStream ---------------------------------------------------------------------

podoStream::~podoStream()
{
    // An attached buffer is not freed: allocate returns at once while external_ is set.
    release();
}

// Null for a channel validChannel rejects; in an interleaved stream every channel resolves to
// record 0, which holds the state of the whole frames.
podoStream::Channel *podoStream::record(int channel)
{
    if (!validChannel(channel))
        return nullptr;
    return &channels_[isInterleaved() ? 0 : channel];
}

const podoStream::Channel *podoStream::record(int channel) const
{
    if (!validChannel(channel))
        return nullptr;
    return &channels_[isInterleaved() ? 0 : channel];
}

void podoStream::share(const Channel &from)
{
    // Copies the counts and indices of the record just changed to every record, so any channels_
    // entry of an interleaved stream shows the same state; planar rings keep their own.
    if (!isInterleaved())
        return;
    for (Channel &c : channels_) {
        c.numFrames = from.numFrames;
        c.readIndex = from.readIndex;
        c.writeIndex = from.writeIndex;
    }
}

// Interleaved channel i starts i samples into the first frame; planar channel i starts its own
// block of capacity_ samples, so with 1000 frames of 2-byte samples planar channel 1 starts at
// byte 2000. Channels past the count, and all of them when start is null, get null; pointers_
// mirrors data for channelPointers.
void podoStream::setPointers(unsigned char *start)
{
    const size_t sampleBytes = static_cast<size_t>(std::max(format_.bytesPerSample, 0));
    for (int i = 0; i < kMaxChannels; ++i) {
        unsigned char *data = nullptr;
        if (start && i < format_.channels)
            data = isInterleaved() ? start + i * sampleBytes : start + i * capacity_ * sampleBytes;
        channels_[i].data = data;
        pointers_[i] = data;
    }
}

void podoStream::getFormat(int32_t *rate, int32_t *bytesPerSample, int32_t *channels, int32_t *layout,
                           int32_t *formatTag) const
{
    // Any null output is skipped.
    if (rate)
        *rate = format_.rate;
    if (bytesPerSample)
        *bytesPerSample = format_.bytesPerSample;
    if (channels)
        *channels = format_.channels;
    if (layout)
        *layout = format_.layout;
    if (formatTag)
        *formatTag = format_.formatTag;
}

uint64_t podoStream::setFormat(int32_t rate, int32_t bytesPerSample, int32_t channels, int32_t layout,
                               int32_t formatTag)
{
    // Formats also come from files: a count or layout the stream cannot hold changes nothing.
    if (channels < 1 || channels > kMaxChannels)
        return 0;
    if (layout != podoStreamLayout::planar && layout != podoStreamLayout::interleaved)
        return 0;
    if (bytesPerSample < 1 || bytesPerSample > kMaxBytesPerSample)
        return 0;
    format_.set(rate, bytesPerSample, channels, layout, formatTag);
    // stride_ is the bytes one step of a ring takes: one sample when planar, a whole frame when
    // interleaved, e.g. 8 for 2 channels of 4 bytes.
    stride_ = layout == podoStreamLayout::planar ? bytesPerSample : channels * bytesPerSample;
    // The rings are rebuilt at the current capacity, which drops what they held and zeroes every
    // index; the return is allocate's, 0 while a buffer is attached or when memory runs out.
    return allocate(capacity_);
}

const podoAudioFormat &podoStream::format() const
{
    return format_;
}

uint64_t podoStream::setFormatFrom(const podoAudioFormat &format)
{
    return setFormat(format.rate, format.bytesPerSample, format.channels, format.layout, format.formatTag);
}

int32_t podoStream::getRate() const
{
    return format_.rate;
}

int32_t podoStream::getBytesPerSample() const
{
    return format_.bytesPerSample;
}

int32_t podoStream::getChannels() const
{
    return format_.channels;
}

int32_t podoStream::getLayout() const
{
    return format_.layout;
}

int32_t podoStream::getFormatTag() const
{
    return format_.formatTag;
}

uint64_t podoStream::allocate(uint64_t frames)
{
    // An attached buffer is neither freed nor resized: the call returns 0 and leaves everything as
    // it is.
    if (external_)
        return 0;
    std::free(buffer_);
    buffer_ = nullptr;
    capacity_ = 0;
    setPointers(nullptr);
    // Bytes needed are frames × channels × bytesPerSample in either layout, e.g. 384000 for 48000
    // frames of 2 channels of 4 bytes. The division test keeps that product within size_t before
    // calloc multiplies it.
    const uint64_t frameBytes = static_cast<uint64_t>(std::max(format_.channels, 0)) *
                                static_cast<uint64_t>(std::max(format_.bytesPerSample, 0));
    if (frames > 0 && frameBytes > 0 && frames <= SIZE_MAX / frameBytes) {
        // Zeroed, so that frames counted but never written read as silence.
        buffer_ = static_cast<unsigned char *>(std::calloc(frames, frameBytes));
        if (buffer_) {
            capacity_ = frames;
            setPointers(buffer_);
        }
    }
    // Every call, a failed one too, leaves the stream empty with all indices at 0; capacity_ stays
    // 0 when no memory could be had.
    reset();
    return capacity_;
}

void podoStream::release()
{
    // Frees the stream's own buffer, leaving capacity 0 and every pointer null.
    allocate(0);
}

void podoStream::reset()
{
    // Forgets the stored frames without touching their bytes.
    for (Channel &c : channels_)
        c.numFrames = c.readIndex = c.writeIndex = 0;
}

void podoStream::clear()
{
    // Zeroes every ring, one in an interleaved stream; stored counts and indices stay as they
    // were.
    const int rings = isInterleaved() ? 1 : format_.channels;
    for (int i = 0; i < rings; ++i)
        if (channels_[i].data)
            std::memset(channels_[i].data, 0, capacity_ * stride_);
}

void podoStream::fillSilence()
{
    // Only 4-byte samples take the noise table; every other size gets zeros.
    if (format_.bytesPerSample != 4) {
        clear();
        return;
    }
    const uint32_t *table = podo::silenceNoiseTable();
    const int rings = isInterleaved() ? 1 : format_.channels;
    // samples counts the 4-byte words of one ring; the table is copied over them in pieces of its
    // own size, the last piece cut short.
    const uint64_t samples = capacity_ * static_cast<uint64_t>(stride_) / 4;
    for (int i = 0; i < rings; ++i) {
        unsigned char *data = channels_[i].data;
        if (!data)
            continue;
        for (uint64_t at = 0; at < samples; at += podo::kSilenceNoiseTableSize) {
            const uint64_t n = std::min<uint64_t>(podo::kSilenceNoiseTableSize, samples - at);
            std::memcpy(data + at * 4, table, n * 4);
        }
    }
}

int32_t podoStream::getStride() const
{
    return stride_;
}

uint64_t podoStream::getCapacity() const
{
    return capacity_;
}

uint64_t podoStream::getNumFrames(int channel) const
{
    const Channel *c = record(channel);
    return c ? c->numFrames : 0;
}

uint64_t podoStream::setNumFrames(uint64_t frames, int channel)
{
    Channel *c = record(channel);
    if (!c)
        return 0;
    // Clamped to the capacity; the indices are left as they are.
    c->numFrames = std::min(frames, capacity_);
    share(*c);
    return c->numFrames;
}

uint64_t podoStream::getCapacityBytes() const
{
    // Bytes of one ring: in a planar stream that is one channel's share, not the whole buffer.
    return capacity_ * stride_;
}

uint64_t podoStream::getNumBytes(int channel) const
{
    return getNumFrames(channel) * stride_;
}

uint64_t podoStream::setNumBytes(uint64_t bytes, int channel)
{
    if (stride_ <= 0)
        return 0;
    // Whole frames only: with a stride of 8, asking for 20 bytes stores 2 frames and returns 16.
    setNumFrames(bytes / static_cast<uint64_t>(stride_), channel);
    return getNumBytes(channel);
}

void *podoStream::channelData(int channel) const
{
    // Reads channels_ directly, not through record, so in an interleaved stream this is the
    // channel's slot in the first frame rather than the frame start.
    return validChannel(channel) ? channels_[channel].data : nullptr;
}

void *podoStream::attachBuffer(uint64_t frames, void *pointer, int channel)
{
    // A null pointer or a channel validChannel rejects changes nothing and gives null.
    if (!pointer || !validChannel(channel))
        return nullptr;
    // Frees the stream's own buffer first; from here release and the destructor never free
    // pointer, which stays the caller's.
    release();
    external_ = true;
    // The caller's buffer holds exactly `frames`: never more, whatever the stream held.
    capacity_ = frames;
    // An interleaved buffer supplies every channel; a planar one only the given channel, the
    // others keeping the pointers they had, null after release.
    if (isInterleaved()) {
        setPointers(static_cast<unsigned char *>(pointer));
    } else {
        channels_[channel].data = static_cast<unsigned char *>(pointer);
        pointers_[channel] = pointer;
    }
    // Indices left from an earlier attach are brought inside the new capacity: a write index of
    // 130 becomes 30 in a 100-frame buffer.
    for (Channel &c : channels_) {
        c.numFrames = std::min(c.numFrames, capacity_);
        c.readIndex = capacity_ ? c.readIndex % capacity_ : 0;
        c.writeIndex = capacity_ ? c.writeIndex % capacity_ : 0;
    }
    // The attached buffer counts as full, to be read from its start.
    Channel &c = *record(channel);
    c.numFrames = frames;
    c.readIndex = 0;
    c.writeIndex = 0;
    share(c);
    return pointer;
}

void *const *podoStream::channelPointers() const
{
    return pointers_;
}

uint64_t podoStream::getReadIndex(int channel) const
{
    const Channel *c = record(channel);
    return c ? c->readIndex : 0;
}

void podoStream::setReadIndex(uint64_t position, int channel)
{
    setIndex(&Channel::readIndex, position, channel);
}

uint64_t podoStream::getWriteIndex(int channel) const
{
    const Channel *c = record(channel);
    return c ? c->writeIndex : 0;
}

void podoStream::setWriteIndex(uint64_t position, int channel)
{
    setIndex(&Channel::writeIndex, position, channel);
}

void podoStream::setIndex(uint64_t Channel::*index, uint64_t position, int channel)
{
    // Positions past the capacity wrap: with capacity 100, 250 becomes 50, while exactly 100 is
    // kept and read as 0 by the later modulo. Channel -1 sets the index in every record alike.
    const uint64_t p = capacity_ ? (position > capacity_ ? position % capacity_ : position) : 0;
    if (channel == -1) {
        for (Channel &c : channels_)
            c.*index = p;
        return;
    }
    if (Channel *c = record(channel)) {
        c->*index = p;
        share(*c);
    }
}

void *podoStream::readableRuns(uint64_t *first, uint64_t *second, int channel)
{
    uint64_t a = 0, b = 0;
    void *run = nullptr;
    Channel *c = record(channel);
    // Tests channels_[channel].data rather than the record's, so in an interleaved stream the runs
    // begin at that channel's slot; writeFrom and copyFrom pass the ring's index. The stored read
    // index is normalized on the way.
    if (c && capacity_ > 0 && channels_[channel].data) {
        const uint64_t r = c->readIndex % capacity_;
        c->readIndex = r;
        share(*c);
        // The stored frames run from the read index to the ring's end and go on from its start:
        // capacity 100, read index 90 and 30 stored give runs of 10 and 20.
        a = r == 0 ? c->numFrames : std::min(c->numFrames, capacity_ - r);
        b = c->numFrames - a;
        run = channels_[channel].data + r * stride_;
    }
    if (first)
        *first = a;
    if (second)
        *second = b;
    return run;
}

void *podoStream::writableRuns(uint64_t *first, uint64_t *second, int channel)
{
    uint64_t a = 0, b = 0;
    void *run = nullptr;
    Channel *c = record(channel);
    if (c && capacity_ > 0 && channels_[channel].data) {
        const uint64_t w = c->writeIndex % capacity_;
        c->writeIndex = w;
        share(*c);
        // The runs cover the whole ring from the write index round to itself, whatever is stored:
        // capacity 100 and write index 30 give 70 and 30 frames.
        a = w == 0 ? capacity_ : capacity_ - w;
        b = w == 0 ? 0 : w;
        run = channels_[channel].data + w * stride_;
    }
    if (first)
        *first = a;
    if (second)
        *second = b;
    return run;
}

void podoStream::countWritten(Channel &c, uint64_t frames, bool logOverflow, const char *operation)
{
    // Adds the frames to the stored count and clamps it at the capacity, logging the excess when
    // logOverflow is set; the read index is not moved.
    uint64_t stored = c.numFrames + frames;
    if (stored > capacity_) {
        if (logOverflow)
            podo::logMessage(3, true, "podoStream:%s - numFrames(%lu) > maxNumFrames(%lu)", operation,
                             static_cast<unsigned long>(stored), static_cast<unsigned long>(capacity_));
        stored = capacity_;
    }
    c.numFrames = stored;
}

podoStream::Channel *podoStream::growFor(uint64_t frames, int channel)
{
    if (!record(channel))
        return nullptr;
    // Growing goes through allocate, which frees the old ring and zeroes every index, so what was
    // stored is dropped and the new ring holds exactly frames.
    if (frames > capacity_ && allocate(frames) == 0)
        return nullptr; // an attached buffer cannot grow; memory may be exhausted
    return record(channel);
}

template <typename Put>
void podoStream::putFrames(Channel &c, uint64_t frames, bool logOverflow, const char *operation, Put put)
{
    // put(to, offset, count) writes count frames taken from offset frames into the source. A write
    // of exactly the capacity fills the ring from its start and leaves it full with both indices
    // at 0, wherever they stood.
    if (frames == capacity_) {
        put(c.data, 0, frames);
        c.readIndex = 0;
        c.writeIndex = 0;
        c.numFrames = capacity_;
    } else {
        // Otherwise frames go from the write index to the ring's end and the rest wraps to its
        // start: capacity 100, write index 90 and 30 frames put 10 at 90 to 99 and 20 at 0 to 19,
        // leaving the write index at 20. growFor has made frames no larger than the capacity, so
        // one wrap suffices.
        const uint64_t w = c.writeIndex % capacity_;
        const uint64_t first = std::min(frames, capacity_ - w);
        put(c.data + w * stride_, 0, first);
        const uint64_t rest = frames - first;
        if (rest > 0) {
            put(c.data, first, rest);
            c.writeIndex = rest;
        } else {
            c.writeIndex = w + frames == capacity_ ? 0 : w + frames;
        }
        countWritten(c, frames, logOverflow, operation);
    }
    share(c);
}

uint64_t podoStream::writeCore(uint64_t frames, const void *source, int channel, bool logOverflow)
{
    // Returns frames as asked, also when the stored count was clamped at the capacity.
    if (frames == 0 || !source)
        return 0;
    Channel *c = growFor(frames, channel);
    if (!c || !c->data)
        return 0;
    const auto *from = static_cast<const unsigned char *>(source);
    putFrames(*c, frames, logOverflow, "write", [&](unsigned char *to, uint64_t offset, uint64_t count) {
        std::memcpy(to, from + offset * stride_, count * stride_);
    });
    return frames;
}

uint64_t podoStream::write(uint64_t frames, const void *source, int channel)
{
    return writeCore(frames, source, channel, true);
}

uint64_t podoStream::writeUnchecked(uint64_t frames, const void *source, int channel)
{
    return writeCore(frames, source, channel, false);
}

uint64_t podoStream::writeZeroCore(uint64_t frames, int channel, bool logOverflow)
{
    if (frames == 0)
        return 0;
    if (channel == -1) {
        if (isInterleaved())
            return writeZeroCore(frames, 0, logOverflow);
        // A planar stream with channel -1 writes each channel in turn, each given the count the
        // previous one wrote, so after a failing channel the rest get 0 frames and the result is
        // 0.
        uint64_t count = format_.channels > 0 ? frames : 0;
        for (int i = 0; i < format_.channels; ++i)
            count = writeZeroCore(count, i, logOverflow);
        return count;
    }
    // More than the ring holds: grow first, as a write of that size would, so the silence
    // below goes in whole instead of overflowing piece by piece.
    Channel *c = growFor(frames, channel);
    if (!c || !c->data)
        return 0;

    if (format_.bytesPerSample == 4) {
        const uint32_t *table = podo::silenceNoiseTable();
        // Pieces are sized so that none reads past the table when a frame takes one entry per
        // channel: in a 2-channel interleaved stream each piece is half the table's entry count in
        // frames.
        const uint64_t piece = podo::kSilenceNoiseTableSize / static_cast<uint64_t>(format_.channels);
        for (uint64_t written = 0; written < frames;) {
            const uint64_t n = std::min(piece, frames - written);
            writeCore(n, table, channel, logOverflow);
            written += n;
        }
        return frames;
    }

    // Only this channel's ring: a planar stream's other channels keep what they hold.
    putFrames(*c, frames, logOverflow, "writeZero",
              [&](unsigned char *to, uint64_t, uint64_t count) { std::memset(to, 0, count * stride_); });
    return frames;
}

uint64_t podoStream::writeZero(uint64_t frames, int channel)
{
    return writeZeroCore(frames, channel, true);
}

uint64_t podoStream::writeZeroUnchecked(uint64_t frames, int channel)
{
    return writeZeroCore(frames, channel, false);
}

uint64_t podoStream::framesToTake(const Channel &c, uint64_t frames, int channel, bool checked,
                                  const char *operation) const
{
    if (!checked)
        return std::min(frames, capacity_); // more would run past the ring
    // Checked calls take no more than is stored, logging any shortfall.
    if (frames > c.numFrames) {
        podo::logMessage(3, true, "podoStream:%s - [%d] frames(%lu) > numFrames(%lu)", operation, channel,
                         static_cast<unsigned long>(frames), static_cast<unsigned long>(c.numFrames));
        return c.numFrames;
    }
    return frames;
}

void podoStream::advanceRead(Channel &c, uint64_t frames, bool checked)
{
    const uint64_t r = c.readIndex % capacity_;
    // A checked read of everything from index 0 empties the ring and also sets the write index to
    // 0, so the next write starts at the ring's start.
    if (checked && frames == c.numFrames && r == 0) {
        c.readIndex = 0;
        c.writeIndex = 0;
        c.numFrames = 0;
    } else {
        // Otherwise the read index moves on with one wrap: frames is at most the capacity and r
        // below it, so next stays under twice the capacity. Capacity 100, r 90 and 20 frames give
        // read index 10.
        const uint64_t next = r + frames;
        c.readIndex = next >= capacity_ ? next - capacity_ : next;
        c.numFrames = c.numFrames > frames ? c.numFrames - frames : 0;
    }
    share(c);
}

uint64_t podoStream::readCore(uint64_t frames, void *destination, int channel, bool checked)
{
    if (frames == 0 || !destination)
        return 0;
    Channel *c = record(channel);
    if (!c || !c->data || capacity_ == 0)
        return 0;
    frames = framesToTake(*c, frames, channel, checked, "read");
    if (frames == 0)
        return 0;
    auto *to = static_cast<unsigned char *>(destination);
    // The copy follows the stored order, split at the ring's end as in readableRuns.
    const uint64_t r = c->readIndex % capacity_;
    const uint64_t first = std::min(frames, capacity_ - r);
    std::memcpy(to, c->data + r * stride_, first * stride_);
    if (frames > first)
        std::memcpy(to + first * stride_, c->data, (frames - first) * stride_);
    advanceRead(*c, frames, checked);
    return frames;
}

uint64_t podoStream::read(uint64_t frames, void *destination, int channel)
{
    return readCore(frames, destination, channel, true);
}

uint64_t podoStream::readUnchecked(uint64_t frames, void *destination, int channel)
{
    return readCore(frames, destination, channel, false);
}

uint64_t podoStream::markAsWrittenCore(uint64_t frames, int channel, bool logOverflow)
{
    if (frames == 0)
        return 0;
    if (channel == -1) {
        if (isInterleaved())
            return markAsWrittenCore(frames, 0, logOverflow);
        // A planar stream with channel -1 stops at the first channel that fails and returns 0;
        // channels before it stay marked.
        for (int i = 0; i < format_.channels; ++i)
            if (markAsWrittenCore(frames, i, logOverflow) == 0)
                return 0;
        return frames;
    }
    // Counts frames as written without copying any; growing here drops the stored frames just as a
    // write would.
    Channel *grown = growFor(frames, channel);
    if (!grown)
        return 0;
    Channel &c = *grown;
    if (frames == capacity_) {
        c.readIndex = 0;
        c.writeIndex = 0;
        c.numFrames = capacity_;
    } else {
        const uint64_t w = c.writeIndex % capacity_ + frames;
        c.writeIndex = w >= capacity_ ? w - capacity_ : w;
        countWritten(c, frames, logOverflow, "markAsWritten");
    }
    share(c);
    return frames;
}

uint64_t podoStream::markAsWritten(uint64_t frames, int channel)
{
    return markAsWrittenCore(frames, channel, true);
}

uint64_t podoStream::markAsWrittenUnchecked(uint64_t frames, int channel)
{
    return markAsWrittenCore(frames, channel, false);
}

uint64_t podoStream::markAsReadCore(uint64_t frames, int channel, bool checked)
{
    if (channel == -1) {
        if (isInterleaved())
            return markAsReadCore(frames, 0, checked);
        // A planar stream with channel -1 returns the count of its last channel only.
        uint64_t last = 0;
        for (int i = 0; i < format_.channels; ++i)
            last = markAsReadCore(frames, i, checked);
        return last;
    }
    Channel *c = record(channel);
    if (!c || frames == 0 || capacity_ == 0)
        return 0;
    frames = framesToTake(*c, frames, channel, checked, "markAsRead");
    advanceRead(*c, frames, checked);
    return frames;
}

uint64_t podoStream::markAsRead(uint64_t frames, int channel)
{
    return markAsReadCore(frames, channel, true);
}

uint64_t podoStream::markAsReadUnchecked(uint64_t frames, int channel)
{
    return markAsReadCore(frames, channel, false);
}

uint64_t podoStream::writeFrom(podoStream &source, int channel)
{
    // An empty source, judged by its channel 0 record, copies nothing. The source's stored count
    // is left as it was: its frames are copied, not consumed.
    if (&source == this || source.getNumFrames(0) == 0)
        return 0;
    // Frames are copied as they are stored: the two streams must store them alike.
    if (source.format_.bytesPerSample != format_.bytesPerSample || source.format_.layout != format_.layout)
        return 0;
    if (isInterleaved() && source.format_.channels != format_.channels)
        return 0;
    if (channel == -1) {
        if (isInterleaved())
            return writeFrom(source, 0);
        uint64_t last = 0;
        // A planar stream with channel -1 copies each channel both streams have and returns the
        // last one's count.
        for (int i = 0; i < std::min(format_.channels, source.format_.channels); ++i)
            last = writeFrom(source, i);
        return last;
    }
    if (!validChannel(channel) || !source.validChannel(channel))
        return 0;
    const int ring = isInterleaved() ? 0 : channel; // whole frames from the frame start
    uint64_t first = 0, second = 0;
    const void *run = source.readableRuns(&first, &second, ring);
    // write grows this stream when the source holds more than its capacity, dropping what this
    // stream held.
    uint64_t total = write(first, run, channel);
    if (second > 0)
        total += write(second, source.channelData(ring), channel);
    return total;
}

void podoStream::linearize(int channel)
{
    if (channel == -1) {
        if (isInterleaved()) {
            linearize(0);
            return;
        }
        for (int i = 0; i < format_.channels; ++i)
            linearize(i);
        return;
    }
    Channel *c = record(channel);
    if (!c || !c->data || capacity_ == 0)
        return;
    // Example: capacity 100, read index 90 and 30 stored; after rotation the frames sit at 0 to 29
    // and the write index is 30. A full ring leaves the write index at the capacity, which later
    // reads as 0.
    const uint64_t r = c->readIndex % capacity_;
    if (r != 0) {
        // Rotating the whole ring keeps every frame and needs no second buffer.
        unsigned char *begin = c->data;
        std::rotate(begin, begin + r * stride_, begin + capacity_ * stride_);
        c->readIndex = 0;
    }
    c->writeIndex = c->numFrames;
    share(*c);
}

uint64_t podoStream::copyFrom(podoStream &source)
{
    // Sample sizes must agree; this stream keeps its own channel count and layout.
    if (&source == this || source.format_.bytesPerSample != format_.bytesPerSample)
        return 0;
    const uint64_t n = source.getNumFrames(0);
    // Sizes this stream to the source's stored frames and drops what it held, also when the source
    // is empty.
    allocate(n);
    if (n == 0)
        return 0;
    const size_t sampleBytes = static_cast<size_t>(format_.bytesPerSample);
    const int shared = std::min(format_.channels, source.format_.channels);
    const bool fromInterleaved = source.isInterleaved();

    // Two planar streams copy ring by ring, for the channels both have.
    if (!fromInterleaved && !isInterleaved()) {
        for (int i = 0; i < shared; ++i) {
            uint64_t first = 0, second = 0;
            const void *run = source.readableRuns(&first, &second, i);
            write(first, run, i);
            if (second > 0)
                write(second, source.channelData(i), i);
        }
        return n;
    }
    // Two interleaved streams of one channel count copy whole frames at once.
    if (fromInterleaved && isInterleaved() && source.format_.channels == format_.channels) {
        uint64_t first = 0, second = 0;
        const void *run = source.readableRuns(&first, &second, 0);
        write(first, run, 0);
        if (second > 0)
            write(second, source.channelData(0), 0);
        return n;
    }

    // A layout (or frame size) changes: one channel at a time through a packed buffer.
    std::unique_ptr<unsigned char[]> packed(new (std::nothrow) unsigned char[n * sampleBytes]);
    // The interleaved target's frames are zero-initialized, so channels the source lacks stay
    // zero; source channels past this stream's count are dropped.
    std::unique_ptr<unsigned char[]> frames;
    if (isInterleaved())
        frames.reset(new (std::nothrow) unsigned char[n * stride_]());
    if (!packed || (isInterleaved() && !frames))
        return 0;
    for (int i = 0; i < shared; ++i) {
        uint64_t first = 0, second = 0;
        const int ring = fromInterleaved ? 0 : i;
        const auto *run = static_cast<const unsigned char *>(source.readableRuns(&first, &second, ring));
        // Runs are capped at n, the count of channel 0, since a planar source's other rings may
        // store more.
        first = std::min(first, n);
        second = std::min(second, n - first);
        const auto *start = static_cast<const unsigned char *>(source.channelData(ring));
        if (!run)
            continue;
        // An interleaved source gives channel i the sample in slot i of every frame of both runs.
        if (fromInterleaved) {
            const size_t others = static_cast<size_t>(source.format_.channels);
            podo::deinterleaveCopy(packed.get(), run + i * sampleBytes, first, sampleBytes, others);
            podo::deinterleaveCopy(packed.get() + first * sampleBytes, start + i * sampleBytes, second,
                                   sampleBytes, others);
        } else {
            std::memcpy(packed.get(), run, first * sampleBytes);
            if (second > 0)
                std::memcpy(packed.get() + first * sampleBytes, start, second * sampleBytes);
        }
        const uint64_t count = first + second;
        // A planar target takes each channel at once; an interleaved one is assembled in frames
        // and written whole after the loop.
        if (isInterleaved())
            podo::interleaveCopy(frames.get() + i * sampleBytes, packed.get(), count, sampleBytes,
                                 static_cast<size_t>(format_.channels));
        else
            write(count, packed.get(), i);
    }
    if (isInterleaved())
        write(n, frames.get(), 0);
    return n;
}
