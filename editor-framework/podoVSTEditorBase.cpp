/*
 * Keeps a fixed-size ring of tag and payload entries that any thread fills under editorLock
 * through postMessage, postFloat and postValues. idle empties the ring on the user-interface
 * thread. It copies the oldest entry out, applies it outside the lock through paramChanged and
 * removes it only afterwards. Entries set aside during a dialog wait sit in held, which drain
 * applies before the ring; clearMessages marks them obsolete through heldCleared. Applying an
 * entry ends in setParameter, which searches the tag-sorted copy built by rebuildControlIndex and
 * sets every control of an equal-tag run.
 */
#include "editor-framework/podoVSTEditorBase.h"

#include "foundation/podoLog.h"
#include "gui/CControl.h"

#include <cstring>
#include <new>

podoVSTEditorBase::podoVSTEditorBase(AudioEffect *effect) : effect(effect)
{
    // The ring is allocated here and in growRing only, never on a post; capacity always equals the
    // array's length.
    messages = new EditorMessage[initialCapacity];
    capacity = initialCapacity;
}

podoVSTEditorBase::~podoVSTEditorBase() { delete[] messages; }

void podoVSTEditorBase::clearMessages()
{
    // The audio thread clears too (a program installed): the held entries are left to their thread.
    podoSyncCriticalBlock block(&editorLock);
    pending = 0;
    writeIndex = 0;
    // oldestEntry discards held and resets the flag on its next call, and drain checks the flag
    // before each held entry; dropped is left as is, so drops counted before the clear still reach
    // the next idle.
    heldCleared = true;
}

void podoVSTEditorBase::postFloat(int32_t tag, float value)
{
    uint32_t bits;
    // The float's bits go into the low half of the payload with the upper half zero, which
    // paramChanged reads back; 1.0f becomes 0x3F800000.
    std::memcpy(&bits, &value, sizeof bits);
    postMessage(tag, uint64_t(bits));
}

void podoVSTEditorBase::postMessage(int32_t tag, uint64_t payload)
{
    // window is atomic, so this check runs before the lock; posts while no window is open are
    // neither queued nor counted.
    if (tag < 0 || !window.load())
        return;
    podoSyncCriticalBlock block(&editorLock);
    if (pending >= capacity) {
        // The audio thread neither allocates nor writes the log: the idle does what a drop asks.
        if (dropped < INT32_MAX)
            ++dropped;
        return;
    }
    // writeIndex wraps lazily, before a write, so it may equal capacity; the oldest entry is
    // writeIndex - pending, wrapped: capacity 4, writeIndex 4, pending 2 gives slot 2.
    if (writeIndex == capacity)
        writeIndex = 0;
    messages[writeIndex] = {tag, payload};
    ++writeIndex;
    ++pending;
}

void podoVSTEditorBase::postValues(int32_t first, const float *values, int32_t count)
{
    if (first < 0 || count <= 0 || !values || !window.load())
        return;
    podoSyncCriticalBlock block(&editorLock);
    for (int32_t i = 0; i < count; ++i) {
        if (pending >= capacity) {
            // Every value not yet written counts as dropped, saturating: dropped 5 with 3 left
            // gives 8; comparing against INT32_MAX - dropped never forms an overflowing sum.
            // Values already written stay queued.
            dropped = count - i > INT32_MAX - dropped ? INT32_MAX : dropped + (count - i);
            return;
        }
        if (writeIndex == capacity)
            writeIndex = 0;
        uint32_t bits;
        std::memcpy(&bits, &values[i], sizeof bits);
        messages[writeIndex] = {first + i, uint64_t(bits)};
        ++writeIndex;
        ++pending;
    }
}

void podoVSTEditorBase::idle()
{
    // The drop count is read after draining, so posts dropped while the handlers ran are reported
    // in this same idle.
    drain();
    int32_t lost;
    {
        podoSyncCriticalBlock block(&editorLock);
        // Read and reset in one hold of the lock, so no drop counted in between is lost.
        lost = dropped;
        dropped = 0;
    }
    if (lost == 0)
        return;
    podo::logMessage(3, true, "param changes UI : %d dropped, the ring of %d was full", lost, queueCapacity());
    // The ring grows before onMessagesDropped, so what the editor posts while rereading already
    // finds the bigger ring.
    growRing();
    onMessagesDropped();
}

void podoVSTEditorBase::growRing()
{
    int32_t old = queueCapacity();
    // Doubling starts only from a capacity below growthLimit, so the last doubling may pass it.
    if (old >= growthLimit)
        return;
    const int32_t grown = old * 2;
    // Allocated here, on the user-interface thread, outside the lock the posts take.
    auto *bigger = new (std::nothrow) EditorMessage[size_t(grown)];
    // A failed allocation keeps the old ring; later overflows are dropped and reported the same
    // way.
    if (!bigger) {
        podo::logMessage(4, true, "failed to realloc param changes UI : %d -> %d", old, grown);
        return;
    }
    EditorMessage *replaced;
    {
        podoSyncCriticalBlock block(&editorLock);
        // The entries queued meanwhile keep their order, oldest at the start.
        int32_t oldest = writeIndex - pending;
        if (oldest < 0)
            oldest += capacity;
        for (int32_t i = 0; i < pending; ++i)
            bigger[i] = messages[(oldest + i) % capacity];
        // The copy is unwrapped into slots 0 .. pending - 1, so the next write follows it.
        writeIndex = pending;
        replaced = messages;
        messages = bigger;
        capacity = grown;
    }
    // Freed after the lock is released, keeping the locked work to the copy.
    delete[] replaced;
    podo::logMessage(3, true, "realloc param changes UI : %d -> %d", old, grown);
}

bool podoVSTEditorBase::oldestEntry(EditorMessage &entry)
{
    podoSyncCriticalBlock block(&editorLock);
    if (heldCleared) {
        held.clear();
        heldCleared = false;
    }
    if (pending <= 0)
        return false;
    int32_t oldest = writeIndex - pending;
    if (oldest < 0)
        oldest += capacity;
    // The entry is copied and stays queued, so pending still counts it while its handler runs.
    entry = messages[oldest];
    return true;
}

void podoVSTEditorBase::dropOldestEntry()
{
    podoSyncCriticalBlock block(&editorLock);
    // A clear during the handler leaves pending at 0; the check keeps it from going negative.
    if (pending > 0)
        --pending;
}

void podoVSTEditorBase::drain()
{
    // The held entries came before everything still queued.
    std::vector<EditorMessage> earlier;
    {
        podoSyncCriticalBlock block(&editorLock);
        if (!heldCleared)
            earlier.swap(held);
    }
    for (const EditorMessage &entry : earlier) {
        // A clear meanwhile (a handler's) makes the rest obsolete, as it does the ring's.
        {
            podoSyncCriticalBlock block(&editorLock);
            if (heldCleared)
                break;
        }
        paramChanged(entry.tag, entry.payload);
    }
    // Each entry is applied outside the lock: the handler may post, take engine locks or clear the queue.
    for (EditorMessage entry; oldestEntry(entry); dropOldestEntry())
        paramChanged(entry.tag, entry.payload);
}

void podoVSTEditorBase::drainWhileWaiting()
{
    // An entry set aside here is already off the ring, so held is the only place it survives until
    // drain.
    for (EditorMessage entry; oldestEntry(entry); dropOldestEntry()) {
        if (followsPlaying(entry.tag, entry.payload))
            paramChanged(entry.tag, entry.payload);
        else
            held.push_back(entry);
    }
}

void podoVSTEditorBase::beginEdit() { ++editCount; }

void podoVSTEditorBase::endEdit()
{
    // An endEdit without a matching beginEdit leaves the count at zero.
    if (editCount > 0)
        --editCount;
}

void podoVSTEditorBase::paramChanged(int32_t tag, uint64_t payload)
{
    uint32_t bits = uint32_t(payload);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    setParameter(tag, value);
}

int32_t podoVSTEditorBase::queueCapacity()
{
    podoSyncCriticalBlock block(&editorLock);
    return capacity;
}

int32_t podoVSTEditorBase::queuePending()
{
    podoSyncCriticalBlock block(&editorLock);
    return pending;
}

int32_t podoVSTEditorBase::queueDropped()
{
    podoSyncCriticalBlock block(&editorLock);
    return dropped;
}

// Lookups by tag see the new control only after rebuildControlIndex.
void podoVSTEditorBase::registerControl(qgui::CControl *control) { controls.add(podoVGControl(control)); }

qgui::CControl *podoVSTEditorBase::getControlAt(int32_t index) const
{
    return index >= 0 && index < controls.getCount() ? controls.at(index)->getControl() : nullptr;
}

void podoVSTEditorBase::rebuildControlIndex()
{
    controls.shrink();
    controlsByTag.removeAll();
    controlsByTag.setCapacity(controls.getCapacity());
    controlsByTag.addAll(controls);
    // Equal tags end up adjacent, which the walks in setParameter and setVisibleByTag rely on.
    controlsByTag.sort(true);
}

// A search by halving on the tags themselves: no probe entry, no allocation.
int32_t podoVSTEditorBase::findControlIndex(int32_t tag)
{
    // An empty index gives high -1 and returns -1 at once; with tags 2, 5, 5, 9 and tag 5, the
    // first middle is 1 and matches.
    int32_t low = 0, high = controlsByTag.getCount() - 1;
    while (low <= high) {
        const int32_t middle = low + (high - low) / 2;
        const int32_t probe = controlsByTag.at(middle)->getTag();
        if (probe == tag)
            return middle;
        if (probe > tag)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return -1;
}

float podoVSTEditorBase::getControlValueAt(int32_t index, int32_t tag)
{
    if (index < 0 || index >= controlsByTag.getCount())
        return 0.0f;
    const podoVGControl *entry = controlsByTag.at(index);
    // A negative tag never matches, so controls with negative tags cannot be read or set through
    // these calls.
    return entry->getTag() == tag && tag >= 0 ? entry->getControl()->getValue() : 0.0f;
}

bool podoVSTEditorBase::setControlValueAt(int32_t index, int32_t tag, float value)
{
    if (index < 0 || index >= controlsByTag.getCount())
        return false;
    const podoVGControl *entry = controlsByTag.at(index);
    if (tag < 0 || entry->getTag() != tag)
        return false;
    entry->getControl()->setValue(value);
    return true;
}

bool podoVSTEditorBase::setControlVisibleAt(int32_t index, int32_t tag, bool visible)
{
    if (index < 0 || index >= controlsByTag.getCount())
        return false;
    const podoVGControl *entry = controlsByTag.at(index);
    if (tag < 0 || entry->getTag() != tag)
        return false;
    entry->getControl()->setVisible(visible);
    return true;
}

float podoVSTEditorBase::getParameter(int32_t tag)
{
    const int32_t index = findControlIndex(tag);
    return index < 0 ? 0.0f : getControlValueAt(index, tag);
}

// The search lands anywhere in a run of equal tags: walk down from there, then up.
void podoVSTEditorBase::setParameter(int32_t tag, float value)
{
    const int32_t found = findControlIndex(tag);
    if (found < 0)
        return;
    // Each walk stops at the first entry with another tag, reported by false; tags 3, 5, 5, 5, 8
    // with the search at 2 set 2 and 1, stop at 0, then set 3 and stop at 4.
    for (int32_t n = found; n >= 0 && setControlValueAt(n, tag, value); --n) {
    }
    for (int32_t n = found + 1; n < controlsByTag.getCount() && setControlValueAt(n, tag, value); ++n) {
    }
}

void podoVSTEditorBase::setVisibleByTag(int32_t tag, bool visible)
{
    const int32_t found = findControlIndex(tag);
    if (found < 0)
        return;
    for (int32_t n = found; n >= 0 && setControlVisibleAt(n, tag, visible); --n) {
    }
    for (int32_t n = found + 1; n < controlsByTag.getCount() && setControlVisibleAt(n, tag, visible); ++n) {
    }
}
