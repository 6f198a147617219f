#include "foundation/podoWnd.h"

#include "foundation/podoDesktop.h"
#include "foundation/podoLog.h"
#include "foundation/platform/podoPlatformShell.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

podoWnd::podoWnd(void *handle) : windowHandle(handle) {}

podoWnd::~podoWnd() { destroy(false); }

bool podoWnd::create(podoWnd *parent, int32_t x, int32_t y, int32_t width, int32_t height)
{
    destroy(false);
    podo::DesktopLayer *layer = podo::desktopLayer();
    // A child needs its parent's window.
    if (!layer || (parent && !parent->handle()))
        return false;
    windowHandle = layer->createWindow(parent ? parent->handle() : nullptr, x, y, width, height);
    owned = windowHandle != nullptr;
    return owned;
}

void podoWnd::destroy(bool force)
{
    if (windowHandle && (owned || force))
        if (podo::DesktopLayer *layer = podo::desktopLayer())
            layer->destroyWindow(windowHandle);
    windowHandle = nullptr;
    owned = false;
    shown = false;
}

void podoWnd::attach(void *newHandle)
{
    destroy(false);
    windowHandle = newHandle;
}

void podoWnd::show(bool visible)
{
    if (!windowHandle)
        return;
    if (podo::DesktopLayer *layer = podo::desktopLayer())
        layer->showWindow(windowHandle, visible);
    shown = visible;
}

void podoWnd::update()
{
    if (podo::DesktopLayer *layer = podo::desktopLayer(); layer && windowHandle)
        layer->updateWindow(windowHandle);
}

void podoWnd::bringToFront()
{
    if (podo::DesktopLayer *layer = podo::desktopLayer(); layer && windowHandle)
        layer->bringToFront(windowHandle);
}

void podoWnd::move(int32_t x, int32_t y)
{
    if (podo::DesktopLayer *layer = podo::desktopLayer(); layer && windowHandle)
        layer->setWindowBounds(windowHandle, x, y, 0, 0, true, false);
}

void podoWnd::resize(int32_t width, int32_t height)
{
    if (podo::DesktopLayer *layer = podo::desktopLayer(); layer && windowHandle)
        layer->setWindowBounds(windowHandle, 0, 0, width, height, false, true);
}

void podoWnd::setBounds(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (podo::DesktopLayer *layer = podo::desktopLayer(); layer && windowHandle)
        layer->setWindowBounds(windowHandle, x, y, width, height, true, true);
}

void podoWnd::centerOnMonitor()
{
    podo::DesktopLayer *layer = podo::desktopLayer();
    int32_t width = 0, height = 0;
    if (!layer || !windowHandle || !layer->getWindowSize(windowHandle, width, height))
        return;
    int32_t monitorWidth = 0, monitorHeight = 0, left = 0, top = 0;
    getMonitorRect(&monitorWidth, &monitorHeight, &left, &top);
    move(left + (monitorWidth - width) / 2, top + (monitorHeight - height) / 2);
}

int32_t podoWnd::getMonitorRect(int32_t *width, int32_t *height, int32_t *left, int32_t *top)
{
    int32_t rect[4] = {0, 0, 0, 0};
    int32_t result = 0;
    if (podo::DesktopLayer *layer = podo::desktopLayer())
        result = layer->getMonitorRect(windowHandle, rect);
    if (result < 0) {
        result = 0;
        rect[0] = rect[1] = rect[2] = rect[3] = 0;
    }
    if (width)
        *width = rect[2] - rect[0];
    if (height)
        *height = rect[3] - rect[1];
    if (left)
        *left = rect[0];
    if (top)
        *top = rect[1];
    return result;
}

float podoWnd::dpiScale()
{
    podo::DesktopLayer *layer = podo::desktopLayer();
    return layer ? layer->dpiScale(windowHandle) : 1.0f;
}

bool podoWnd::setText(const podoStr &text)
{
    podo::DesktopLayer *layer = podo::desktopLayer();
    return layer && windowHandle && layer->setWindowText(windowHandle, text);
}

namespace podo {

namespace {

std::atomic<MessageBoxHook> messageBoxHook{nullptr};

bool hasText(const podoStr &s) { return !s.isEmpty(); }

int32_t unanswered(int32_t flags) { return (flags & 0xF) == mbOkCancel ? idCancel : idOk; }

// The box itself, on the user-interface thread: the system's answer, or 0 when none could be shown.
// Without a window layer the system's own box shows where there is one.
int32_t showNow(void *owner, const char *caption, const char *text, int32_t flags)
{
    if (DesktopLayer *layer = desktopLayer())
        return layer->messageBox(owner, podoStr(caption), podoStr(text), flags);
    return platform::messageBox(reinterpret_cast<uintptr_t>(owner), caption, text, flags);
}

// Boxes asked for on other threads, waiting for the user-interface thread to show them
// (showWaitingMessageBoxes). Fixed slots and texts: an error box from any thread, the audio thread's
// included, allocates nothing and never waits for the lock. When every slot is taken an error box is
// dropped (its log line stays) and a question answers Cancel.
constexpr int kWaitingBoxes = 8;
constexpr size_t kCaptionBytes = 128;
constexpr size_t kTextBytes = 1024;
// A question the interface thread has not taken by then is withdrawn and answers Cancel: that thread
// is stuck or gone (it may even wait for a lock the asker holds), and the asker must not wait for ever.
constexpr auto kTakenWithin = std::chrono::seconds(3);

struct WaitingBox {
    enum State : uint8_t { Free, Queued, Shown, Answered };
    State state = Free;
    bool question = false; // the asker waits for the answer and frees the slot
    int32_t flags = 0;
    int32_t answer = 0;
    uint64_t order = 0;
    char caption[kCaptionBytes] = {};
    char text[kTextBytes] = {};
};

// Every field under `lock`; `changed` wakes the askers of questions.
struct WaitingBoxes {
    std::mutex lock;
    std::condition_variable changed;
    WaitingBox boxes[kWaitingBoxes];
    uint64_t asked = 0;
};
WaitingBoxes waiting;

// UTF-8 cut to fit, never inside a character.
void copyText(char *to, size_t size, const char *from)
{
    size_t n = std::strlen(from);
    if (n >= size) {
        n = size - 1;
        while (n > 0 && (static_cast<unsigned char>(from[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(to, from, n);
    to[n] = 0;
}

// Under the lock: a free slot filled with the box, or null.
WaitingBox *queue(const podoStr &caption, const podoStr &text, int32_t flags, bool question)
{
    WaitingBox *slot = nullptr;
    for (WaitingBox &b : waiting.boxes)
        if (b.state == WaitingBox::Free) {
            slot = &b;
            break;
        }
    if (!slot)
        return nullptr;
    slot->state = WaitingBox::Queued;
    slot->question = question;
    slot->flags = flags;
    slot->answer = 0;
    slot->order = ++waiting.asked;
    copyText(slot->caption, sizeof slot->caption, caption.getNarrow());
    copyText(slot->text, sizeof slot->text, text.getNarrow());
    return slot;
}

// An error box is shown later and its asker goes on at once: nothing is learnt from its answer, and
// the asker may hold locks (a chunk loaded on a host's worker holds the instance's) that the interface
// thread needs before it can show anything.
int32_t showLater(const podoStr &caption, const podoStr &text, int32_t flags)
{
    std::unique_lock<std::mutex> guard(waiting.lock, std::try_to_lock);
    if (!guard)
        return idOk;
    // The same box already waiting (one failure reported for every channel): once is enough.
    for (const WaitingBox &b : waiting.boxes)
        if (b.state == WaitingBox::Queued && !b.question &&
            std::strncmp(b.caption, caption.getNarrow(), kCaptionBytes - 1) == 0 &&
            std::strncmp(b.text, text.getNarrow(), kTextBytes - 1) == 0)
            return idOk;
    queue(caption, text, flags, false);
    return idOk;
}

// A question waits for the user's answer on the interface thread.
int32_t askAndWait(const podoStr &caption, const podoStr &text, int32_t flags)
{
    std::unique_lock<std::mutex> guard(waiting.lock);
    WaitingBox *slot = queue(caption, text, flags, true);
    if (!slot)
        return idCancel;
    if (!waiting.changed.wait_for(guard, kTakenWithin, [slot] { return slot->state != WaitingBox::Queued; })) {
        slot->state = WaitingBox::Free;
        return idCancel;
    }
    waiting.changed.wait(guard, [slot] { return slot->state == WaitingBox::Answered; });
    const int32_t answer = slot->answer;
    slot->state = WaitingBox::Free;
    return answer ? answer : idCancel;
}

} // namespace

MessageBoxHook setMessageBoxHook(MessageBoxHook hook) { return messageBoxHook.exchange(hook); }

int32_t messageBox(podoWnd *owner, const podoStr &caption, const podoStr &message, const podoStr &detail,
                   int32_t flags)
{
    podoStr text;
    if (hasText(message) && hasText(detail))
        text.format("%s\n\n%s", message.getNarrow(), detail.getNarrow());
    else if (hasText(message) || hasText(detail))
        text.format("%s", (hasText(message) ? message : detail).getNarrow());
    DesktopLayer *layer = desktopLayer();
    // The system's answer when there is one; the shown state when no window system can be asked.
    bool useOwner = owner && owner->handle() &&
                    (layer ? layer->isWindowVisible(owner->handle()) : owner->isVisible());
    int32_t shownFlags = flags | mbTopmost | (useOwner ? 0 : mbTaskModal);
    if (MessageBoxHook hook = messageBoxHook.load())
        return hook(useOwner ? owner : nullptr, caption, text, shownFlags);
    // A box blocks its thread: only the user-interface thread shows one. Another thread's box goes to
    // it (without its owner, which is that thread's window or none); before the host has named that
    // thread, nothing waits.
    if (isUserInterfaceThread()) {
        void *ownerHandle = useOwner ? owner->handle() : nullptr;
        if (int32_t answer = showNow(ownerHandle, caption.getNarrow(), text.getNarrow(), shownFlags))
            return answer;
    } else if (hasUserInterfaceThread()) {
        shownFlags = flags | mbTopmost | mbTaskModal;
        if ((flags & 0xF) == mbOkCancel)
            return askAndWait(caption, text, shownFlags);
        return showLater(caption, text, shownFlags);
    }
    return unanswered(flags);
}

void showWaitingMessageBoxes()
{
    // One at a time: the box's own loop may idle the editor, which comes back here.
    static bool showing = false;
    if (showing || !isUserInterfaceThread())
        return;
    showing = true;
    for (;;) {
        int32_t flags = 0;
        char caption[kCaptionBytes], text[kTextBytes];
        WaitingBox *slot = nullptr;
        {
            std::lock_guard<std::mutex> guard(waiting.lock);
            for (WaitingBox &b : waiting.boxes)
                if (b.state == WaitingBox::Queued && (!slot || b.order < slot->order))
                    slot = &b;
            if (!slot)
                break;
            slot->state = WaitingBox::Shown;
            flags = slot->flags;
            std::memcpy(caption, slot->caption, sizeof caption);
            std::memcpy(text, slot->text, sizeof text);
        }
        waiting.changed.notify_all();
        const int32_t answer = showNow(nullptr, caption, text, flags);
        {
            std::lock_guard<std::mutex> guard(waiting.lock);
            if (slot->question) {
                slot->answer = answer;
                slot->state = WaitingBox::Answered;
            } else {
                slot->state = WaitingBox::Free;
            }
        }
        waiting.changed.notify_all();
    }
    showing = false;
}

namespace {

void logError(const podoStr &message, const podoStr &detail)
{
    if (hasText(message) && hasText(detail))
        logMessage(4, true, "%s - %s", message.getNarrow(), detail.getNarrow());
    else
        logMessage(4, true, "%s", (hasText(message) ? message : detail).getNarrow());
}

} // namespace

int32_t showError(const podoStr &message, const podoStr &detail, const podoStr &caption, podoWnd *owner)
{
    logError(message, detail);
    return messageBox(owner, caption, message, detail, mbOk | mbIconHand);
}

bool askError(const podoStr &message, const podoStr &detail, const podoStr &caption)
{
    logError(message, detail);
    return messageBox(nullptr, caption, message, detail, mbOkCancel | mbIconHand) == idOk;
}

bool askQuestion(const podoStr &message, const podoStr &detail, const podoStr &caption, podoWnd *owner)
{
    return messageBox(owner, caption, message, detail, mbOkCancel | mbIconQuestion) == idOk;
}

} // namespace podo
