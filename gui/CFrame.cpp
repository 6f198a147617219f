/*
 * Runs the root of a view tree. It owns a platform (a system window or an offscreen one), a back
 * buffer sized to the frame times its zoom, and a list of invalid rectangles. Invalidations gather
 * in that list or as dirty views, and paintInvalid redraws each rectangle into the back buffer
 * through a CDrawContext and presents it. Platform input arrives in device pixels and is converted
 * to logical coordinates for the view handlers; keys go first to hooks, then to the focus view,
 * then to Tab navigation. Dispatching calls hold a remember/forget reference, so a handler that
 * closes the frame does not free it mid-call.
 */
#include "gui/CFrame.h"

#include "gui/CDrawContext.h"
#include "gui/platform/COffscreenPlatform.h"

#include <algorithm>

namespace qgui {

void VSTGUIEditorInterface::onIdleTimer() {
    if (frame) frame->idle();
}

// The frame's own rectangle starts at the origin with the given size; the position is left out.
CFrame::CFrame(const CRect& r, VSTGUIEditorInterface* e)
    : CViewContainer(CRect(0, 0, r.getWidth(), r.getHeight())), editor(e) {
    // The frame is the root of its own tree and always counts as attached.
    parentFrame = this;
    attachedFlag = true;
}

CFrame::~CFrame() {
    // The focus pointer is cleared directly, so the focused view gets no looseFocus call and the
    // keyboard is not released during destruction.
    focusView = nullptr;
    keyboardHooks.clear();
    removeAll(true);
    platform.reset();
    backBuffer.reset();
}

COffscreenPlatform* CFrame::getOffscreen() const {
    return platform && platform->getType() == PlatformType::kOffscreen
               ? static_cast<COffscreenPlatform*>(platform.get())
               : nullptr;
}

bool CFrame::open(void* parent, PlatformType type) {
    // A frame opens only once. A window platform is made for the system's window type, or for the
    // default type when a parent is given; an explicit window request that fails returns false,
    // while a default one falls back to the offscreen platform.
    if (platform) return false;
    const PlatformType window = windowPlatformType();
    if (type == window || (type == PlatformType::kDefault && parent)) {
        platform = createWindowPlatform(this, parent);
        if (!platform && type == window) return false;
    } else if (type != PlatformType::kDefault && type != PlatformType::kOffscreen) {
        return false;  // another system's window
    }
    if (!platform) platform = std::make_unique<COffscreenPlatform>(this);
    // The back buffer is made from the size and zoom, the platform is sized to it, and invalid
    // schedules the first full paint.
    makeBackBuffer();
    platform->setSize(backBuffer->getWidth(), backBuffer->getHeight());
    invalid();
    return true;
}

void CFrame::close() {
    // setFocusView lets the focused view lose focus and gives the keyboard back before the
    // children go. forget may free the frame, so nothing follows it.
    setFocusView(nullptr);
    removeAll(true);
    platform.reset();
    forget();
}

void CFrame::makeBackBuffer() {
    backBuffer.reset();
    // The tolerance keeps a product that floats just past a whole number from adding a pixel:
    // width 100 at zoom 1.1 gives 110.00000000000001, which becomes 110, not 111. Each side is at
    // least one pixel.
    int32_t w = std::max(1, static_cast<int32_t>(std::ceil(size.getWidth() * zoom - 1e-9)));
    int32_t h = std::max(1, static_cast<int32_t>(std::ceil(size.getHeight() * zoom - 1e-9)));
    backBuffer = drawBackend().createSurface(w, h);
}

void CFrame::idle() {
    // inIdle stops an idle call made while pumping events from running again. The extra reference
    // keeps the frame alive if an event closes it, and platform is checked again because close
    // resets it.
    if (!platform || inIdle) return;
    inIdle = true;
    remember();
    platform->pumpEvents();
    if (platform) paintInvalid();
    inIdle = false;
    forget();
}

void CFrame::paintWhileWaiting() {
    if (!platform) return;
    remember();
    platform->pumpPaintEvents();
    if (platform) paintInvalid();
    forget();
}

void CFrame::collectDirty(CViewContainer* container, const CPoint& origin) {
    // Invisible views and everything inside them are skipped. A dirty view's drawn rectangle is
    // moved into frame coordinates by origin, while a clean container is searched with its child
    // offset added.
    for (CView* v : container->getChildren()) {
        if (!v->isVisible()) continue;
        if (v->isDirty()) {
            invalidFrameRect(CRect(v->getDrawnRect()).offset(origin));
        } else if (auto* c = v->asViewContainer()) {
            collectDirty(c, origin + c->getChildOffset());
        }
    }
}

void CFrame::paintInvalid() {
    if (!platform || !backBuffer) return;
    if (dirty) {
        // A frame marked dirty repaints whole, without walking the views.
        invalidRects.assign(1, size);
        dirty = false;
    } else {
        collectDirty(this, CPoint());
    }
    if (invalidRects.empty()) return;
    std::vector<CRect> rects;
    // Swapping the list out lets invalidations made while drawing collect for the next pass
    // instead of changing the list being walked.
    rects.swap(invalidRects);
    {
        CDrawContext context(*backBuffer, size, zoom);
        CRect deviceBounds(0, 0, backBuffer->getWidth(), backBuffer->getHeight());
        for (const CRect& r : rects) {
            CRect device = r;
            // Each rectangle goes to device pixels, is made integral and kept inside the buffer,
            // then comes back to logical units, so the clip and the presented area cover the same
            // device pixels.
            device.scale(zoom).makeIntegral().bound(deviceBounds);
            if (device.isEmpty()) continue;
            CRect update = device;
            update.scale(1.0 / zoom);
            // The clip is set inside a saved state so it does not carry over to the next
            // rectangle.
            context.saveGlobalState();
            context.setClipRect(update);
            drawRect(&context, update);
            context.restoreGlobalState();
            platform->present(*backBuffer, device);
        }
    }
}

bool CFrame::setZoom(double z) {
    // Rejects NaN, zero, negative zooms and zooms above 64; an unchanged zoom succeeds without
    // work. The editor can veto the change, given the new and old device sizes.
    if (!(z > 0) || z > 64) return false;
    if (z == zoom) return true;
    CRect oldRect(0, 0, std::ceil(size.getWidth() * zoom), std::ceil(size.getHeight() * zoom));
    CRect newRect(0, 0, std::ceil(size.getWidth() * z - 1e-9), std::ceil(size.getHeight() * z - 1e-9));
    if (editor && !editor->beforeSizeChange(newRect, oldRect)) return false;
    zoom = z;
    // The buffer is rebuilt only for an open frame; otherwise open makes it later at the new zoom.
    if (platform) {
        makeBackBuffer();
        platform->setSize(backBuffer->getWidth(), backBuffer->getHeight());
    }
    invalid();
    return true;
}

void CFrame::setFocusView(CView* view) {
    if (view == focusView) return;
    CView* old = focusView;
    // focusView changes before looseFocus runs, so the old view already sees that it lost focus.
    focusView = view;
    if (old) old->looseFocus();
    // looseFocus may have moved the focus on already.
    if (view && focusView == view) {
        view->takeFocus();
        if (platform && view->wantsFocus()) platform->takeKeyboardFocus();
    }
    // The keyboard was taken for the view that let go: the host's window gets it back.
    if (platform && old && old->wantsFocus() && !(focusView && focusView->wantsFocus())) platform->releaseKeyboardFocus();
}

bool CFrame::advanceNextFocusView(CView* oldFocus, bool reverse) {
    std::vector<CView*> order;
    // Collects visible, mouse-enabled views that want focus, in depth-first tree order; Shift
    // reverses the order.
    std::function<void(CViewContainer*)> walk = [&](CViewContainer* c) {
        for (CView* v : c->getChildren()) {
            if (!v->isVisible()) continue;
            if (v->wantsFocus() && v->getMouseEnabled()) order.push_back(v);
            if (auto* cc = v->asViewContainer()) walk(cc);
        }
    };
    walk(this);
    if (order.empty()) return false;
    if (reverse) std::reverse(order.begin(), order.end());
    auto it = std::find(order.begin(), order.end(), oldFocus);
    // The view after the old one comes next, wrapping to the first at the end or when the old view
    // is not listed: with A, B, C and C focused, A comes next. A sole candidate that is already
    // focused gives false.
    CView* next = (it == order.end() || it + 1 == order.end()) ? order.front() : *(it + 1);
    if (next == oldFocus) return false;
    setFocusView(next);
    return true;
}

void CFrame::registerKeyboardHook(IKeyboardHook* hook) {
    // Null and already registered hooks are ignored, so each hook is called at most once per key.
    if (hook && std::find(keyboardHooks.begin(), keyboardHooks.end(), hook) == keyboardHooks.end())
        keyboardHooks.push_back(hook);
}

void CFrame::unregisterKeyboardHook(IKeyboardHook* hook) {
    keyboardHooks.erase(std::remove(keyboardHooks.begin(), keyboardHooks.end(), hook), keyboardHooks.end());
    if (keyboardHooks.empty()) keyboardHooks.shrink_to_fit();
}

int32_t CFrame::onKeyDown(VstKeyCode& code) {
    remember();
    int32_t result = -1;
    // The hooks are walked over a copy, so a hook may unregister itself or others during the call.
    for (IKeyboardHook* hook : std::vector<IKeyboardHook*>(keyboardHooks)) {
        if (hook->onKeyDown(code, this) == 1) {
            result = 1;
            break;
        }
    }
    if (result != 1 && focusView) result = focusView->onKeyDown(code) == 1 ? 1 : -1;
    // When nothing else took the key, Tab with no modifier other than Shift moves the focus, and
    // Shift moves it backwards.
    if (result != 1 && code.virt == VKEY_TAB && (code.modifier & ~MODIFIER_SHIFT) == 0)
        result = advanceNextFocusView(focusView, code.modifier & MODIFIER_SHIFT) ? 1 : -1;
    forget();
    return result;
}

int32_t CFrame::onKeyUp(VstKeyCode& code) {
    remember();
    int32_t result = -1;
    for (IKeyboardHook* hook : std::vector<IKeyboardHook*>(keyboardHooks)) {
        if (hook->onKeyUp(code, this) == 1) {
            result = 1;
            break;
        }
    }
    if (result != 1 && focusView) result = focusView->onKeyUp(code) == 1 ? 1 : -1;
    forget();
    return result;
}

bool CFrame::onTextInput(const std::string& utf8) { return focusView && focusView->onTextInput(utf8); }

CPoint& CFrame::getCurrentMouseLocation(CPoint& where) const {
    CPoint device;
    // The live pointer position is used when the platform reports one; otherwise the last position
    // noted from an event is used.
    if (platform && platform->getCurrentMousePosition(device))
        where = toLogical(device);
    else
        where = mouseLocation;
    return where;
}

void CFrame::invalid() { invalidFrameRect(size); }

void CFrame::setDirty(bool state) {
    dirty = state;
}

// Up to 32 separate rectangles; beyond that they are joined into one.
void CFrame::invalidFrameRect(const CRect& rect) {
    CRect r = rect;
    r.bound(size);
    if (r.isEmpty()) return;
    for (CRect& existing : invalidRects) {
        CRect joined = existing;
        joined.bound(r);
        // The first test holds when r lies inside an existing rectangle; the second holds when an
        // existing rectangle lies inside r, which then replaces it.
        if (joined == r) return;  // already covered
        if (CRect(r).bound(existing) == existing) {
            existing = r;
            return;
        }
    }
    invalidRects.push_back(r);
    // Past 32 entries, the list is replaced by a single union of all of them.
    if (invalidRects.size() > 32) {
        CRect all;
        for (const CRect& e : invalidRects) all.unite(e);
        invalidRects.assign(1, all);
    }
}

// Without a platform, 96 DPI is reported.
double CFrame::getScreenDPI() const { return platform ? platform->getScreenDPI() : 96; }

bool CFrame::getMonitorRect(CRect& rect) const { return platform && platform->getMonitorRect(rect); }

bool CFrame::getClipboardText(std::string& text) const { return platform && platform->getClipboardText(text); }
bool CFrame::putClipboardText(const std::string& text) const { return platform && platform->putClipboardText(text); }

CPoint CFrame::notePointer(const CPoint& device, CButtonState buttons) {
    // The logical position and buttons are kept for getCurrentMouseLocation when the platform
    // cannot report the pointer.
    mouseLocation = toLogical(device);
    mouseButtons = buttons;
    return mouseLocation;
}

void CFrame::platformOnMouseDown(const CPoint& device, CButtonState buttons) {
    CPoint where = notePointer(device, buttons);
    remember();
    // A press outside the focus view ends its focus (a text entry finishes).
    if (focusView) {
        CPoint local = where;
        // The test is made in the focus view's own coordinates, against its size.
        focusView->frameToLocal(local);
        if (!focusView->getViewSize().pointInside(local)) setFocusView(nullptr);
    }
    onMouseDown(where, buttons);
    forget();
}

void CFrame::platformOnMouseUp(const CPoint& device, CButtonState buttons) {
    CPoint where = notePointer(device, buttons);
    remember();
    onMouseUp(where, buttons);
    forget();
}

void CFrame::platformOnMouseMoved(const CPoint& device, CButtonState buttons) {
    CPoint where = notePointer(device, buttons);
    remember();
    onMouseMoved(where, buttons);
    forget();
}

void CFrame::platformOnMouseCancel() {
    remember();
    onMouseCancel();
    forget();
}

void CFrame::platformOnWheel(const CPoint& device, float distance, CButtonState buttons) {
    CPoint where = notePointer(device, buttons);
    remember();
    onWheel(where, distance, buttons);
    forget();
}

void CFrame::platformOnExpose(const CRect& device) {
    // Exposure presents the back buffer as it stands, without redrawing any view.
    if (platform && backBuffer) platform->present(*backBuffer, device);
}

bool CFrame::platformOnDrop(IDataPackage* drag, const CPoint& device) {
    // A drop updates the pointer position but not the buttons, and takes no extra reference.
    CPoint where = toLogical(device);
    mouseLocation = where;
    return onDrop(drag, where);
}

void CFrame::onViewRemoved(CView* view) {
    if (!focusView) return;
    // Walks up from the focus view, so removing the focus view or any of its ancestors clears the
    // focus.
    for (CView* v = focusView; v; v = v->getParentView()) {
        if (v == view) {
            setFocusView(nullptr);
            break;
        }
    }
}

}  // namespace qgui
