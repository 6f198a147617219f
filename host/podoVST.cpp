/*
 * Implements the plug-in frame: most host calls take the instance's instanceLock and pass their
 * work to an overridable on... hook, after the frame has checked indexes and values. Events from
 * processEvents are copied into preallocated storage in deltaFrames order and offered to the
 * engine through pendingEvents until the next processReplacing or processAccumulating clears them;
 * suspend and resume also clear them. The live-instance count is shared by all instances under
 * processLock. The dropped-event counters are atomics that the audio thread increments and
 * reportDroppedEvents logs. Host time information is refreshed at the start of each processing
 * call.
 */
#include "host/podoVST.h"

#include "foundation/podoGlobals.h"
#include "foundation/podoLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Live plug-in frames in this process; read and written only under processLock.
int32_t instanceCount = 0;

// Room for the largest event the queue copies (a System Exclusive event is 48 bytes).
union QueuedEvent {
    // The queue always reads the common header through event, whatever kind is stored; the union
    // makes each slot as large as its largest member.
    VstEvent event;
    VstMidiEvent midi;
    VstMidiSysexEvent sysex;
};

// Reads a four-character code from a host value (the first character in the most significant byte).
constexpr intptr_t code(const char (&text)[5]) { return intptr_t(uint32_t(vstFourCC(text))); }

// Copies at most bytes - 1 characters and always terminates: with bytes 8 and "Quorix-Synth" the
// destination gets "Quorix-" and a zero. A null destination or a size of zero writes nothing.
void copyText(char *destination, const char *source, size_t bytes)
{
    if (!destination || bytes == 0)
        return;
    size_t n = std::strlen(source);
    if (n > bytes - 1)
        n = bytes - 1;
    std::memcpy(destination, source, n);
    destination[n] = 0;
}

// What a full queue gives up first: 2 controllers and everything else, 1 note-ons, 0 what
// stops sound (note-offs, controllers 120 and 123), which goes only when nothing else can.
int32_t dropRank(const VstEvent &event)
{
    if (event.type != kVstMidiType)
        return 2;
    // Reached only for kVstMidiType, so the cast reads the event's three MIDI bytes.
    const auto &midi = reinterpret_cast<const VstMidiEvent &>(event);
    // The channel nibble is masked off, so 0x93 is compared as 0x90.
    const int32_t status = uint8_t(midi.midiData[0]) & 0xF0;
    const int32_t d1 = midi.midiData[1] & 0x7F, d2 = midi.midiData[2] & 0x7F;
    // A note-on with velocity 0 counts as a note-off: 0x90 60 0 ranks 0 while 0x90 60 100 ranks 1.
    if (status == 0x80 || (status == 0x90 && d2 == 0) || (status == 0xB0 && (d1 == 120 || d1 == 123)))
        return 0;
    return status == 0x90 ? 1 : 2;
}

} // namespace

// A function-local static, so the lock exists before the first frame uses it and is the same
// object for every instance in the module.
podoSyncCritical &processLock()
{
    static podoSyncCritical lock;
    return lock;
}

podoVST::podoVST(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams, InstanceCounting counting)
    : AudioEffectX(audioMaster, numPrograms, numParams)
{
    makerName = "Kestrane";
    productName = "Quorix";
    versionWord = 0x01040601;
    // frameSampleRate divides sampleFrames for runningTime; it stays 44100 until setSampleRate
    // gets a usable rate.
    frameSampleRate = 44100.0f;

    // Preallocated here so that the audio thread never allocates for events.
    eventList = reinterpret_cast<VstEvents *>(
        new char[sizeof(VstEvents) + size_t(eventQueueCapacity) * sizeof(VstEvent *)]);
    // The list starts empty; its pointer array is sized for eventQueueCapacity entries after the
    // header.
    eventList->numEvents = 0;
    eventList->reserved = 0;
    // Each slot is a QueuedEvent, so a copy of any kind fits; it is kept as VstEvent* and cast
    // back to QueuedEvent for use and for delete[].
    eventStore = reinterpret_cast<VstEvent *>(new QueuedEvent[eventQueueCapacity]);
    sysexPool = new char[sysexPoolBytes];

    // countInstanceIn takes processLock again inside this section, so the lock is entered
    // recursively here; it stays held until the constructor ends.
    podoSyncCriticalBlock block(&processLock());
    if (counting == InstanceCounting::byFrame)
        countInstanceIn();
    const char *maker = makerName.getNarrow();
    const char *product = productName.getNarrow();
    // One zero-initialised cache entry per parameter plus one; a negative parameter count still
    // gives a single entry.
    hostParameterCache = new float[size_t(numParams > 0 ? numParams : 0) + 1]();
    podo::setModuleInstance(); // the identity part finds the module's folder through it
    // Without a host callback the instance is flagged as failed, and the identity and I/O settings
    // below are skipped.
    if (audioMaster) {
        curProgram = 0;
        setUniqueID(vstFourCC("ZQRV"));
        setNumInputs(0);
        setNumOutputs(4);
        cEffect.flags |= effFlagsCanReplacing | effFlagsProgramChunks;
    } else {
        podo::logMessage(4, true, "%s:%s: ctor failed #%d", maker, product, instanceNumber);
        setConstructionFailed();
    }
}

podoVST::~podoVST()
{
    {
        // Tear-down runs under processLock in a fixed order: stop processing and clear events,
        // delete the editor, run close, free the cache, then uncount. During destruction the hooks
        // these calls reach resolve to the frame's own defaults.
        podoSyncCriticalBlock block(&processLock());
        podoVST::suspend();
        deleteEditor();
        podoVST::close();
        delete[] hostParameterCache;
        hostParameterCache = nullptr;
        if (counted)
            countInstanceOut();
    }
    // The event buffers are freed outside the lock, each as the type it was allocated as.
    delete[] sysexPool;
    delete[] reinterpret_cast<QueuedEvent *>(eventStore);
    delete[] reinterpret_cast<char *>(eventList);
}

int32_t podoVST::countInstanceIn()
{
    podoSyncCriticalBlock block(&processLock());
    // A second call changes nothing and returns the current count, so one frame is never counted
    // twice.
    if (counted)
        return instanceCount;
    counted = true;
    ++instanceCount;
    // instanceNumber is the count after this instance joined, so the first live instance gets 1; a
    // number can repeat after other instances leave.
    instanceNumber = instanceCount;
    const char *maker = makerName.getNarrow();
    const char *product = productName.getNarrow();
    podo::logMessage(1, false, "%s:%s: instance #%d", maker, product, instanceNumber);
    // Only the first live instance logs the version and queries the host's names.
    if (instanceNumber <= 1) {
        // Each byte of versionWord is printed as one version part, most significant byte first.
        podo::logMessage(1, false, "%s:%s: version %d.%d.%d.%d (%s) %s", maker, product, int(versionWord >> 24),
                         int((versionWord >> 16) & 0xFF), int((versionWord >> 8) & 0xFF), int(versionWord & 0xFF),
                         __DATE__, "x86-64-bit");
        if (audioMaster) {
            char vendor[64] = {0};
            char hostProduct[64] = {0};
            getHostVendorString(vendor);
            getHostProductString(hostProduct);
        }
    }
    return instanceCount;
}

int32_t podoVST::countInstanceOut()
{
    podoSyncCriticalBlock block(&processLock());
    // The count only goes down for a frame that was counted. A count below zero is reset to 0 and
    // logged.
    if (!counted)
        return instanceCount;
    counted = false;
    if (--instanceCount < 0) {
        instanceCount = 0;
        podo::logMessage(4, true, "%s:%s: dtor not matched", makerName.getNarrow(), productName.getNarrow());
    }
    return instanceCount;
}

int32_t podoVST::getInstanceCount()
{
    podoSyncCriticalBlock block(&processLock());
    return instanceCount;
}

void podoVST::deleteEditor()
{
    podoSyncCriticalBlock block(&processLock());
    // The editor is detached before it is deleted, so the frame's editor pointer is already null
    // when the object is destroyed.
    AEffEditor *old = editor;
    setEditor(nullptr);
    delete old;
}

void podoVST::open()
{
    podoSyncCriticalBlock block(&instanceLock);
    onOpen();
}

void podoVST::close()
{
    podoSyncCriticalBlock block(&instanceLock);
    onClose();
}

void podoVST::suspend()
{
    podoSyncCriticalBlock block(&instanceLock);
    // A second suspend does nothing. The first clears the queue before onSuspend and then logs any
    // dropped events.
    if (suspended.load())
        return;
    suspended.store(true);
    clearEventQueue(); // the host's lists are not ours to read after this
    onSuspend();
    reportDroppedEvents();
}

void podoVST::resume()
{
    podoSyncCriticalBlock block(&instanceLock);
    if (!suspended.load())
        return;
    clearEventQueue();
    // canDo takes a non-const char*, so the query text lives in a writable static array.
    static char midiEvent[] = "receiveVstMidiEvent";
    // Events are requested when the effect is a synth or when canDo answers 1 for MIDI reception,
    // as the instrument's canDo does.
    if ((cEffect.flags & effFlagsIsSynth) || canDo(midiEvent) == 1)
        wantEvents(1);
    onResume();
    // suspended is cleared only after onResume, so processReplacing keeps writing silence until
    // the engine is ready.
    suspended.store(false);
}

void podoVST::setSampleRate(float rate)
{
    if (!std::isfinite(rate) || rate <= 0.0f)
        return; // a rate the renders cannot divide by: keep the previous one
    podoSyncCriticalBlock block(&instanceLock);
    // The AudioEffect field and the frame's own copy used for runningTime change together.
    sampleRate = rate;
    frameSampleRate = rate;
    onSetSampleRate(rate);
}

void podoVST::setBlockSize(int32_t size)
{
    podoSyncCriticalBlock block(&instanceLock);
    blockSize = size;
    onSetBlockSize(size);
}

void podoVST::processReplacing(float **inputs, float **outputs, int32_t sampleFrames)
{
    if (suspended.load()) {
        // No lock and no time passes; the host still gets silence rather than stale buffers.
        if (outputs && sampleFrames > 0)
            for (int32_t i = 0; i < cEffect.numOutputs; ++i)
                if (outputs[i])
                    std::memset(outputs[i], 0, sizeof(float) * size_t(sampleFrames));
        return;
    }
    podoSyncCriticalBlock block(&instanceLock);
    // The host's time is read before the engine renders, and the queue is cleared only after the
    // engine has read it through pendingEvents.
    updateTimeInfo();
    onProcessReplacing(inputs, outputs, sampleFrames);
    clearEventQueue();
    // runningTime counts seconds of rendered audio: 512 frames at 44100 add about 0.0116.
    runningTime += float(sampleFrames) / frameSampleRate;
}

void podoVST::processAccumulating(float **inputs, float **outputs, int32_t sampleFrames)
{
    if (suspended.load())
        return; // accumulating: the host's buffers stay as they are
    podoSyncCriticalBlock block(&instanceLock);
    updateTimeInfo();
    onProcessAccumulating(inputs, outputs, sampleFrames);
    clearEventQueue();
    runningTime += float(sampleFrames) / frameSampleRate;
}

int32_t podoVST::processEvents(VstEvents *events)
{
    // Events that arrive while suspended are not queued, but the hook still receives the host's
    // list.
    podoSyncCriticalBlock block(&instanceLock);
    if (!suspended.load())
        queueEvents(events);
    return onProcessEvents(events);
}

void podoVST::clearEventQueue()
{
    // Only the counts are reset; the preallocated storage is reused in the next cycle.
    eventList->numEvents = 0;
    sysexUsed = 0;
    pendingEvents = nullptr;
}

void podoVST::queueEvents(VstEvents *events)
{
    if (!events)
        return;
    auto *store = reinterpret_cast<QueuedEvent *>(eventStore);
    // The host's list holds numEvents pointers, more than the two its declaration shows.
    VstEvent *const *given = events->events;
    // Each non-null host event is copied into the frame's own storage, so pendingEvents never
    // points into the host's list.
    for (int32_t i = 0; i < events->numEvents; ++i) {
        VstEvent *source = given[i];
        if (!source)
            continue;
        VstEvent **list = eventList->events;
        int32_t count = eventList->numEvents;
        // A free slot is the next unused store entry while the list is below capacity.
        QueuedEvent *slot = count < eventQueueCapacity ? &store[count] : nullptr;
        if (!slot) {
            // Full: the latest queued event that matters less makes room, or this one goes.
            droppedEvents.fetch_add(1, std::memory_order_relaxed);
            // Example: a note-off (rank 0) arriving at a full queue takes the latest rank-2
            // event's place, or else the latest rank-1. A rank-2 arrival finds nothing of lesser
            // rank and is dropped itself. Either way droppedEvents grows by one.
            const int32_t rank = dropRank(*source);
            int32_t victim = -1;
            for (int32_t least = 2; least > rank && victim < 0; --least)
                for (int32_t i = count - 1; i >= 0 && victim < 0; --i)
                    if (dropRank(*list[i]) == least)
                        victim = i;
            if (victim < 0)
                continue;
            // The victim's storage is reused for the newcomer, and the pointers after it move down
            // to close the gap, keeping the list in time order.
            slot = reinterpret_cast<QueuedEvent *>(list[victim]);
            std::memmove(list + victim, list + victim + 1, sizeof(VstEvent *) * size_t(count - victim - 1));
            eventList->numEvents = --count;
        }
        QueuedEvent &copy = *slot;
        if (source->type == kVstSysExType) {
            auto *sysex = reinterpret_cast<VstMidiSysexEvent *>(source);
            int32_t bytes = sysex->dumpBytes;
            // A negative size, a missing dump with a nonzero size, or a dump larger than the
            // pool's remaining bytes skips the message. Only pool overflow counts as a dropped
            // System Exclusive.
            if (bytes < 0 || (bytes > 0 && !sysex->sysexDump) || bytes > sysexPoolBytes - sysexUsed) {
                if (bytes > sysexPoolBytes - sysexUsed)
                    droppedSysex.fetch_add(1, std::memory_order_relaxed);
                else
                    droppedEvents.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            copy.sysex = *sysex;
            // The copy's dump points into the pool, and sysexUsed reserves those bytes until
            // clearEventQueue returns them at the end of the cycle.
            copy.sysex.sysexDump = sysexPool + sysexUsed;
            if (bytes > 0)
                std::memcpy(sysexPool + sysexUsed, sysex->sysexDump, size_t(bytes));
            sysexUsed += bytes;
        } else {
            copy.event = *source; // MIDI events and the other 32-byte kinds
        }
        // Keep the whole cycle in time order; equal offsets keep the order they came in.
        int32_t at = count;
        // Insertion from the end: an event at offset 10 added to offsets 0, 5, 20 shifts the 20 up
        // and lands at index 2. The strict greater-than test keeps equal offsets in arrival order.
        while (at > 0 && list[at - 1]->deltaFrames > copy.event.deltaFrames) {
            list[at] = list[at - 1];
            --at;
        }
        list[at] = &copy.event;
        eventList->numEvents = count + 1;
    }
    // numEvents carries over between calls, so pendingEvents covers every list since the last
    // clear.
    pendingEvents = eventList->numEvents > 0 ? eventList : nullptr;
}

void podoVST::reportDroppedEvents()
{
    // No lock: the file write must not hold up the audio thread.
    const int32_t dropped = droppedEvents.load(std::memory_order_relaxed);
    int32_t reported = droppedReported.load(std::memory_order_relaxed);
    // The compare-exchange lets only one caller report a given range of drops, so simultaneous
    // callers log each drop once. The message gives the difference since the last report.
    if (dropped != reported && droppedReported.compare_exchange_strong(reported, dropped))
        podo::logMessage(3, true, "Quorix: %d MIDI events dropped: more than %d in one processing cycle #%d",
                         dropped - reported, eventQueueCapacity, instanceNumber);
    const int32_t sysex = droppedSysex.load(std::memory_order_relaxed);
    int32_t sysexReported = droppedSysexReported.load(std::memory_order_relaxed);
    if (sysex != sysexReported && droppedSysexReported.compare_exchange_strong(sysexReported, sysex))
        podo::logMessage(3, true,
                         "Quorix: %d System Exclusive messages dropped: more than %d bytes in one processing cycle #%d",
                         sysex - sysexReported, sysexPoolBytes, instanceNumber);
}

void podoVST::setParameter(int32_t index, float value)
{
    podoSyncCriticalBlock block(&instanceLock);
    if (!parameterInRange(index))
        return;
    // The host reads the value back as a parameter value: NaN as 0, the rest held to 0..1.
    value = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
    onSetParameter(index, value);
    // The cache is written after the hook, with the clamped value.
    hostParameterCache[index] = value;
}

float podoVST::getParameter(int32_t index)
{
    podoSyncCriticalBlock block(&instanceLock);
    // An index outside 0 .. numParams - 1 reads 0 without calling the hook.
    return parameterInRange(index) ? onGetParameter(index) : 0.0f;
}

// The hook takes the lock itself, only for as long as it must hold up the render.
void podoVST::setProgram(int32_t program)
{
    if (program >= 0 && program < numPrograms)
        onSetProgram(program);
}

void podoVST::getProgramName(char *name)
{
    podoSyncCriticalBlock block(&instanceLock);
    onGetProgramName(name);
}

bool podoVST::getProgramNameIndexed(int32_t category, int32_t index, char *text)
{
    podoSyncCriticalBlock block(&instanceLock);
    return onGetProgramNameIndexed(category, index, text);
}

void podoVST::parameterText(int32_t index, char *text, void (podoVST::*get)(int32_t, char *))
{
    // The hooks are virtual, so the member pointer reaches the engine's override.
    if (parameterInRange(index))
        (this->*get)(index, text);
    else
        clearText(text);
}

void podoVST::getParameterLabel(int32_t index, char *label)
{
    parameterText(index, label, &podoVST::onGetParameterLabel);
}

void podoVST::getParameterDisplay(int32_t index, char *text)
{
    parameterText(index, text, &podoVST::onGetParameterDisplay);
}

void podoVST::getParameterName(int32_t index, char *text)
{
    parameterText(index, text, &podoVST::onGetParameterName);
}

void podoVST::onGetParameterDisplay(int32_t index, char *text)
{
    podoStr display;
    // getParameter takes instanceLock itself. The default display is hostParameterText of the
    // current value, cut to hostTextBytes.
    if (hostParameterText(index, getParameter(index), display))
        copyText(text, display.getNarrow(), hostTextBytes);
    else
        clearText(text);
}

int32_t podoVST::getChunk(void **data, bool isPreset)
{
    podoSyncCriticalBlock block(&instanceLock);
    return onGetChunk(data, isPreset);
}

// The hook takes the lock itself, only for as long as it must hold up the render.
int32_t podoVST::setChunk(void *data, int32_t byteSize, bool isPreset)
{
    return onSetChunk(data, byteSize, isPreset);
}

bool podoVST::canParameterBeAutomated(int32_t index) { return parameterInRange(index); }

bool podoVST::beginEdit(int32_t index)
{
    onBeginEdit(index);
    return AudioEffectX::beginEdit(index);
}

bool podoVST::endEdit(int32_t index)
{
    onEndEdit(index);
    return AudioEffectX::endEdit(index);
}

int32_t podoVST::beginLoadBank(VstPatchChunkInfo *info)
{
    // A bank is accepted (1) only when it names this plug-in's unique id; otherwise it is refused
    // (-1).
    return info && info->pluginUniqueID == cEffect.uniqueID ? 1 : -1;
}

int32_t podoVST::beginLoadProgram(VstPatchChunkInfo *info)
{
    return info && info->pluginUniqueID == cEffect.uniqueID ? 1 : -1;
}

bool podoVST::getEffectName(char *name)
{
    copyText(name, productName.getNarrow(), kVstMaxEffectNameLen);
    return true;
}

bool podoVST::getVendorString(char *text)
{
    copyText(text, makerName.getNarrow(), kVstMaxVendorStrLen);
    return true;
}

bool podoVST::getProductString(char *text)
{
    copyText(text, productName.getNarrow(), kVstMaxProductStrLen);
    return true;
}

int32_t podoVST::getVendorVersion()
{
    // Each byte of versionWord is weighted as one decimal place: bytes 2, 0, 3, 5 give 2000 + 0 +
    // 30 + 5 = 2035.
    return int32_t((versionWord >> 24) & 0xFF) * 1000 + int32_t((versionWord >> 16) & 0xFF) * 100 +
           int32_t((versionWord >> 8) & 0xFF) * 10 + int32_t(versionWord & 0xFF);
}

int32_t podoVST::canDo(char *text)
{
    // The frame answers 1 only for these two queries, and -1 for everything else, including a null
    // text.
    if (text && (std::strcmp(text, "receiveVstEvents") == 0 || std::strcmp(text, "receiveVstTimeInfo") == 0))
        return 1;
    return -1;
}

intptr_t podoVST::vendorSpecific(int32_t index, intptr_t value, void *ptr, float opt)
{
    intptr_t answer = 0;
    // A wheel message goes to the editor; the answer is 1 only when an editor exists and handles
    // it.
    if (index == vstFourCC("stCA") && value == code("Whee")) {
        if (editor && editor->onWheel(opt))
            answer = 1;
    } else if (index == vstFourCC("host") && (value == code("cS2V") || value == code("cV2S") ||
                                                value == code("pHst") || value == code("pSPr"))) {
        // Only these hold the lock here: the others take what they need in the hook, so that a
        // program change sent this way does not hold up the render.
        podoSyncCriticalBlock block(&instanceLock);
        // The host parameter index travels in opt; anything but a whole slot number is refused.
        bool slotValid = std::isfinite(opt) && opt >= 0.0f && opt < float(numParams);
        // An opt of 3.7 passes the check and truncates to slot 3. NaN, a negative value or one at
        // numParams gives -1, and the operation then answers 0.
        int32_t slot = slotValid ? int32_t(opt) : -1;
        if (value == code("cS2V")) {
            if (slotValid && ptr) {
                float result = 0.0f;
                // The host's text is read no further than its conventional buffer.
                podoStr hostText;
                hostText.setNarrow(static_cast<const char *>(ptr), int(strnlen(static_cast<const char *>(ptr), 255)));
                if (parseHostParameterText(slot, hostText, result)) {
                    // The parsed float is written back over the start of the host's text buffer.
                    std::memcpy(ptr, &result, sizeof result);
                    answer = 1;
                }
            }
        } else if (value == code("cV2S")) {
            if (slotValid && ptr) {
                float in;
                // memcpy reads the float without an aliasing cast; the text then overwrites the
                // same buffer.
                std::memcpy(&in, ptr, sizeof in);
                podoStr text;
                if (hostParameterText(slot, in, text)) {
                    copyText(static_cast<char *>(ptr), text.getNarrow(), hostTextBytes);
                    answer = 1;
                }
            }
        } else if (value == code("pHst")) {
            // A null ptr only reads the stored pointer back; any other ptr replaces it first.
            if (ptr)
                hostUserPointer = ptr;
            answer = reinterpret_cast<intptr_t>(hostUserPointer);
        } else if (value == code("pSPr")) {
            // pSPr stores ptr even when it is null, and callHostProcedure then answers 0.
            hostProcedure = reinterpret_cast<HostProcedure>(ptr);
        }
    }
    // The hook runs for every message, after the frame's own handling and outside its lock; a
    // nonzero hook answer replaces the frame's.
    int64_t hook = onVendorSpecific(index, int32_t(value), ptr, opt);
    return hook != 0 ? intptr_t(hook) : answer;
}

bool podoVST::isEditorOpen()
{
    // A suspended instance reports its editor as closed.
    if (suspended.load())
        return false;
    return editor && editor->isOpen();
}

void podoVST::changeProgramName(const char *name)
{
    podoSyncCriticalBlock block(&instanceLock);
    onSetProgramName(name ? name : "");
}

bool podoVST::copyCurrentProgram(int32_t destination)
{
    if (destination < 0 || destination >= numPrograms)
        return false;
    podoSyncCriticalBlock block(&instanceLock);
    return onCopyProgram(destination);
}

int32_t podoVST::getNumParams() { return numParams; }

bool podoVST::hostParameterText(int32_t index, float value, podoStr &text) { return parameterText(index, value, text); }

bool podoVST::parseHostParameterText(int32_t index, const podoStr &text, float &value)
{
    return parseParameterText(index, text, value);
}

intptr_t podoVST::callHostProcedure(int64_t a, int64_t b, int64_t c)
{
    return hostProcedure ? hostProcedure(hostUserPointer, a, b, c) : 0;
}

float podoVST::getRunningTime()
{
    podoSyncCriticalBlock block(&instanceLock);
    return runningTime;
}

bool podoVST::parameterText(int32_t, float value, podoStr &text)
{
    // The default text has six decimals: 0.5 becomes "0.500000".
    text.format("%f", double(value));
    return true;
}

bool podoVST::parseParameterText(int32_t, const podoStr &text, float &value)
{
    double parsed = text.toDouble();
    // A number beyond the float range counts as none, like one that is not finite.
    value = std::fabs(parsed) <= double(std::numeric_limits<float>::max()) ? float(parsed) : 0.0f;
    return true;
}

void podoVST::postEditorBytes(int32_t tag, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    // b0 goes in the lowest byte: bytes 1, 2, 3, 4 give 0x04030201.
    postEditorValue(tag, uint32_t(b0) | (uint32_t(b1) << 8) | (uint32_t(b2) << 16) | (uint32_t(b3) << 24));
}

void podoVST::postEditorInt(int32_t tag, int32_t value) { postEditorValue(tag, uint32_t(value)); }

void podoVST::postEditorFloat(int32_t tag, float value)
{
    uint32_t bits;
    // The float's bits are passed unchanged as the 32-bit value.
    std::memcpy(&bits, &value, sizeof bits);
    postEditorValue(tag, bits);
}

void podoVST::postEditorValue(int32_t tag, uint32_t value)
{
    // The editor pointer is read once into target, so each post goes to one editor. The 32-bit
    // value fills the low half of the payload.
    if (AEffEditor *target = editor)
        target->postNotification(tag, uint64_t(value));
}

void podoVST::postEditorText(int32_t tag, const char *text)
{
    // The pointer itself is the payload; the text is not copied.
    if (AEffEditor *target = editor)
        target->postNotification(tag, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(text)));
}

void podoVST::postEditorValues(int32_t first, const float *values, int32_t count)
{
    if (AEffEditor *target = editor)
        target->postNotificationValues(first, values, count);
}

double podoVST::getHostTempo()
{
    podoSyncCriticalBlock block(&instanceLock);
    return hostTempo;
}

double podoVST::getHostPpqPosition()
{
    podoSyncCriticalBlock block(&instanceLock);
    return hostPosition;
}

bool podoVST::isHostPlaying()
{
    podoSyncCriticalBlock block(&instanceLock);
    return hostPlaying;
}

void podoVST::getHostTimeSignature(int32_t &numerator, int32_t &denominator)
{
    podoSyncCriticalBlock block(&instanceLock);
    numerator = hostTimeSignature[0];
    denominator = hostTimeSignature[1];
}

void podoVST::updateTimeInfo()
{
    // The four requested flags cover the only fields read below.
    VstTimeInfo *info = getTimeInfo(kVstTempoValid | kVstPpqPosValid | kVstTransportPlaying | kVstTimeSigValid);
    // Without time information the transport counts as stopped, and tempo and signature become 120
    // and 4/4; the position keeps its last value.
    if (!info) {
        hostPlaying = false;
        hostTempo = 120.0;
        hostTimeSignature[0] = 4;
        hostTimeSignature[1] = 4;
        return;
    }
    int32_t flags = info->flags;
    // A tempo the renders cannot use is taken as absent.
    bool tempoUsable = (flags & kVstTempoValid) && std::isfinite(info->tempo) && info->tempo > 0.0;
    hostTempo = tempoUsable ? info->tempo : 120.0;
    // The position is updated only while playing, and a negative position reads as 0, so a stopped
    // transport keeps the last position it had while playing.
    if ((flags & kVstPpqPosValid) && (flags & kVstTransportPlaying))
        hostPosition = info->ppqPos >= 0.0 ? info->ppqPos : 0.0;
    hostPlaying = (flags & kVstTransportPlaying) != 0;
    if (flags & kVstTimeSigValid) {
        hostTimeSignature[0] = info->timeSigNumerator;
        hostTimeSignature[1] = info->timeSigDenominator;
    } else {
        hostTimeSignature[0] = 4;
        hostTimeSignature[1] = 4;
    }
}

// ---- podoVSTInstrument ----

podoVSTInstrument::podoVSTInstrument(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams,
                                     InstanceCounting counting)
    : podoVST(audioMaster, numPrograms, numParams, counting)
{
    // Marks the effect as a synthesizer, which resume checks when deciding to ask for events.
    isSynth(true);
}

int32_t podoVSTInstrument::canDo(char *text)
{
    // Instruments add MIDI event reception to the frame's answers.
    if (text && std::strcmp(text, "receiveVstMidiEvent") == 0)
        return 1;
    return podoVST::canDo(text);
}
