// The window-independent part of an editor: the registry of its controls, found by tag; the notification
// queue through which the engine and the plug-in frame tell the editor about changes from any thread; and
// the hooks a concrete editor overrides.
#pragma once

#include "editor-framework/podoVGControl.h"
#include "foundation/davalArray.h"
#include "foundation/podoSyncCritical.h"
#include "host/vst24abi.h"

#include <atomic>
#include <cstdint>
#include <vector>

class AudioEffect;
class podoWnd;

namespace qgui {
class CControl;
}

// One notification: a tag and a 64-bit payload (a float's bits in the low half, an integer, four
// packed bytes with the first lowest, or a pointer); the tag says which.
struct EditorMessage {
    int32_t tag;
    uint64_t payload;
};

class podoVSTEditorBase
{
public:
    // The ring holds four entries per engine parameter at first. A post never allocates (the audio
    // thread posts): one that finds the ring full is dropped and counted, and the next idle, on the
    // user-interface thread, logs the count, doubles the ring while it is below growthLimit entries
    // (so its largest size is 1,833,024) and calls onMessagesDropped.
    static constexpr int32_t initialCapacity = 4 * 28641;
    static constexpr int32_t growthLimit = 0x100000;

    explicit podoVSTEditorBase(AudioEffect *effect);
    podoVSTEditorBase(const podoVSTEditorBase &) = delete;
    podoVSTEditorBase &operator=(const podoVSTEditorBase &) = delete;
    virtual ~podoVSTEditorBase();

    virtual void *getUserData() { return userData; }
    virtual void setUserData(void *data) { userData = data; }
    // Empties the queue (under the editor's lock) and forgets the held entries.
    virtual void clearMessages();
    virtual void postFloat(int32_t tag, float value);
    // Appends one entry, from any thread; ignored for a negative tag or while the editor has no window,
    // dropped and counted when the ring is full.
    virtual void postMessage(int32_t tag, uint64_t payload);
    // postFloat for the tags first .. first + count - 1 with the values given, under one hold of the
    // lock; what the ring cannot hold is dropped and counted.
    virtual void postValues(int32_t first, const float *values, int32_t count);
    virtual void updateRect() {}
    virtual bool onOpen(void *) { return false; }
    virtual void onClose() { clearMessages(); }
    // Applies every queued entry, oldest first, on the user-interface thread; then, when posts were
    // dropped, logs them, grows the ring and calls onMessagesDropped.
    virtual void idle();
    // While the user-interface thread waits for a dialog: applies the queued entries the editor shows
    // meanwhile (followsPlaying), oldest first, and holds the others, in order, for the next idle,
    // which applies them before what was queued later.
    void drainWhileWaiting();
    // An entry that only moves what follows playing (values, meters, lights), safe to apply while a
    // handler waits for its dialog; none by default.
    virtual bool followsPlaying(int32_t, uint64_t) const { return false; }
    // Posts were dropped since the last idle: what the editor shows may be out of step with what
    // it was told, and out of order. The editor reads everything again; the base has nothing to read.
    virtual void onMessagesDropped() {}
    virtual void onTimer(float) {}
    virtual void onSuspend() {}
    virtual void onResume() {}
    virtual bool onKeyDown(VstKeyCode, bool, bool, bool, bool) { return false; }
    virtual bool onKeyUp(VstKeyCode, bool, bool, bool, bool) { return false; }
    // Value of one control carrying the tag (any of them when several do), 0 when none does.
    virtual float getParameter(int32_t tag);
    // Sets the value of every control carrying the tag.
    virtual void setParameter(int32_t tag, float value);
    // Called first by every value change of a control; may rewrite tag and value.
    virtual void preValueChanged(qgui::CControl *, int32_t &, float &) {}
    virtual void beginEdit();
    virtual void endEdit();
    // Applies one queued entry: setParameter with the low 32 bits read as a float.
    virtual void paramChanged(int32_t tag, uint64_t payload);

    // The registry. Controls are appended in creation order (a tag may appear several times); lookups by
    // tag see the sorted copy made by the last rebuildControlIndex, and run on the user-interface thread.
    virtual void registerControl(qgui::CControl *control);
    virtual void rebuildControlIndex();
    // Index in the sorted copy of an entry with the tag (any entry of a run of equal tags), -1 when none.
    virtual int32_t findControlIndex(int32_t tag);
    // The index operations act only when the entry at index (sorted copy) carries the tag.
    virtual float getControlValueAt(int32_t index, int32_t tag);
    virtual bool setControlValueAt(int32_t index, int32_t tag, float value);
    virtual void setVisibleByTag(int32_t tag, bool visible);
    virtual bool setControlVisibleAt(int32_t index, int32_t tag, bool visible);
    // Resizes the host's window to the editor's rectangle; the frame class does it.
    virtual bool sizeHostWindow() { return false; }

    // Registered controls in creation order.
    int32_t getControlCount() const { return controls.getCount(); }
    qgui::CControl *getControlAt(int32_t index) const;

    int32_t getEditCount() const { return editCount; }
    // Queue state, for the editor's own checks.
    int32_t queueCapacity();
    int32_t queuePending();
    // Posts dropped since the last idle took them into account.
    int32_t queueDropped();

    // The open frame's platform window (owner of the editor's menus and message boxes); null while closed.
    podoWnd *getWindow() const { return window.load(); }

protected:
    // Set by the frame when its window opens and cleared when it closes (user-interface thread);
    // producers read it without the lock.
    void setWindow(podoWnd *newWindow) { window.store(newWindow); }

    // The idle's two steps: every queued entry applied, oldest first; the ring doubled (on this thread).
    void drain();
    void growRing();
    // The oldest queued entry, left in the ring; false when it is empty. Then its removal. The held
    // entries a clear made obsolete are forgotten first.
    bool oldestEntry(EditorMessage &entry);
    void dropOldestEntry();

    podoSyncCritical editorLock; // guards the queue fields below; the innermost lock of the system
    void *userData = nullptr;
    AudioEffect *effect;
    std::atomic<podoWnd *> window{nullptr};
    float lastIdleTime = 0.0f;
    davalSortableArray<podoVGControl> controls;      // creation order
    davalSortableArray<podoVGControl> controlsByTag; // copy of controls, ascending by tag
    int32_t editCount = 0;
    EditorMessage *messages = nullptr;
    int32_t capacity = 0;
    int32_t pending = 0;
    int32_t writeIndex = 0; // one past the entry written last
    int32_t dropped = 0;    // posts that found the ring full, since the last idle
    bool heldCleared = false; // a clear came (from any thread): the held entries are forgotten
    // Taken from the ring while a dialog waited, not applied yet; the user-interface thread's alone.
    std::vector<EditorMessage> held;
    int32_t hostWidth = 0;
    int32_t hostHeight = 0;
    int32_t width = 745;
    int32_t height = 595;
};
