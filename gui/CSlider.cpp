/*
 * A slider control that turns a pointer position along one axis into a normalized value and draws
 * a handle bitmap, or a filled rectangle, at the matching place. The handle track starts at the
 * handle offset's coordinate on the slider axis and runs rangeHandle pixels. layout recomputes
 * that track whenever the handle, offset, bounds or range changes. valueAt maps a position to a
 * value and getHandleRect maps the value back to a rectangle, both flipping on an inverted axis.
 * onMouseDown records the grab offset and begins the edit, onMouseMoved continues the drag, and
 * onMouseUp or onMouseCancel ends it.
 */
#include "gui/CSlider.h"

#include "gui/CBitmap.h"
#include "gui/CDrawContext.h"
#include "gui/valueSteps.h"

namespace qgui {

CSlider::CSlider(const CRect& size, IControlListener* l, int32_t t, int32_t iMinPos, int32_t iMaxPos,
                 CBitmap* handle, CBitmap* bg, const CPoint& off, int32_t st)
    : CControl(size, l, t, bg), offset(off), style(st), minPos(iMinPos), maxPos(iMaxPos),
      rangeHandle(iMaxPos - iMinPos) {
    setHandle(handle);
}

CSlider::~CSlider() {
    if (pHandle) pHandle->forget();
}

void CSlider::setHandle(CBitmap* bitmap) {
    // The new bitmap is remembered before the old one is forgotten, so setting the same bitmap
    // again never drops it to zero references.
    if (bitmap) bitmap->remember();
    if (pHandle) pHandle->forget();
    pHandle = bitmap;
    if (pHandle) {
        widthOfSlider = pHandle->getWidth();
        heightOfSlider = pHandle->getHeight();
    } else {
        // Without a handle bitmap the handle is a 1×1 rectangle filled with valueColor.
        widthOfSlider = heightOfSlider = 1;
    }
    layout();
}

void CSlider::setOffsetHandle(const CPoint& p) {
    offsetHandle = p;
    layout();
}

void CSlider::setMinPos(CCoord v) {
    minPos = v;
    rangeHandle = maxPos - minPos;
    layout();
}

void CSlider::setMaxPos(CCoord v) {
    maxPos = v;
    rangeHandle = maxPos - minPos;
    layout();
}

void CSlider::setViewSize(const CRect& rect, bool invalidate) {
    CControl::setViewSize(rect, invalidate);
    layout();
}

void CSlider::layout() {
    // Only rangeHandle (maxPos − minPos) sets the track length. minPos itself does not move the
    // track, whose start is the handle offset on the slider axis.
    minTmp = isHorizontal() ? offsetHandle.x : offsetHandle.y;
    maxTmp = minTmp + rangeHandle;
    setDirty();
}

// Horizontal sliders run left to right unless kRight is set. Vertical sliders run bottom to top
// unless kTop is set, so value 1 sits at the top by default.
bool CSlider::invertedAxis() const { return isHorizontal() ? (style & kRight) != 0 : (style & kTop) == 0; }

float CSlider::valueAt(CCoord pos) const {
    if (rangeHandle <= 0) return 0.f;
    // Example: minTmp 10, rangeHandle 100 and pos 35 give 0.25, or 0.75 on an inverted axis. A
    // zero or negative range yields 0.
    float v = static_cast<float>((pos - minTmp) / rangeHandle);
    v = std::clamp(v, 0.f, 1.f);
    return invertedAxis() ? 1.f - v : v;
}

CRect CSlider::getHandleRect() const {
    float v = getValueNormalized();
    if (invertedAxis()) v = 1.f - v;
    // Example: value 0.5, rangeHandle 100 and minTmp 10 put the handle's leading edge at 60,
    // before the rectangle is moved by the control's top-left corner.
    CCoord p = minTmp + std::floor(v * rangeHandle);
    CRect r;
    if (isHorizontal())
        r = CRect(p, offsetHandle.y, p + widthOfSlider, offsetHandle.y + heightOfSlider);
    else
        r = CRect(offsetHandle.x, p, offsetHandle.x + widthOfSlider, p + heightOfSlider);
    return r.offset(size.left, size.top);
}

void CSlider::draw(CDrawContext* context) {
    if (background) {
        background->draw(context, size, offset);
    } else {
        context->setFillColor(backColor);
        context->drawRect(size, kDrawFilled);
    }
    CRect h = getHandleRect();
    if (pHandle) {
        pHandle->draw(context, h);
    } else {
        context->setFillColor(valueColor);
        context->drawRect(h, kDrawFilled);
    }
    setDirty(false);
}

CMouseEventResult CSlider::onMouseDown(CPoint& where, const CButtonState& buttons) {
    if (!(buttons & kLButton)) return kMouseEventNotHandled;
    if (checkDefaultValue(buttons)) return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    CRect h = getHandleRect();
    CCoord edge = isHorizontal() ? h.left - size.left : h.top - size.top;
    CCoord pos = along(where);
    // Outside free-click mode, a press off the handle is consumed without starting a drag.
    if (mode != kFreeClickMode && !h.pointInside(where)) return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    // grabDelta keeps the pointer's place on the handle. In free-click mode the handle centres on
    // the pointer, so a 20-pixel handle gives 10. Otherwise it is the pointer's distance from the
    // handle's leading edge.
    grabDelta = mode == kFreeClickMode ? (isHorizontal() ? widthOfSlider : heightOfSlider) / 2 : pos - edge;
    lastPos = pos;
    oldButton = buttons;
    beginEdit();
    if (mode == kFreeClickMode) {
        float old = value;
        // A free click jumps at once and reports only when the value actually moved.
        setValueNormalized(valueAt(pos - grabDelta));
        if (value != old) {
            invalid();
            valueChanged();
        }
    }
    return kMouseEventHandled;
}

CMouseEventResult CSlider::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    if (!isEditing()) return kMouseEventNotHandled;
    if (!(buttons & kLButton)) return kMouseEventHandled;
    CCoord pos = along(where);
    float old = value;
    bool fine = buttons & kShift;
    // Shift or relative-touch mode moves by deltas. Example: zoomFactor 10 and a 20-pixel move
    // give 2 handle pixels, which is 0.02 of a 100-pixel range, negated on an inverted axis.
    if (fine || mode == kRelativeTouchMode) {
        // Movement since the last event, in handle pixels.
        CCoord d = (pos - lastPos) / (fine ? zoomFactor : 1.f);
        float dv = rangeHandle > 0 ? static_cast<float>(d / rangeHandle) : 0.f;
        if (invertedAxis()) dv = -dv;
        setValueNormalized(getValueNormalized() + dv);
    } else {
        if (oldButton & kShift) {
            // Back from a fine drag: the handle stays where it is under the pointer.
            CRect h = getHandleRect();
            grabDelta = pos - (isHorizontal() ? h.left - size.left : h.top - size.top);
        }
        setValueNormalized(valueAt(pos - grabDelta));
    }
    // The button state is kept so that releasing Shift mid-drag is noticed on the next move.
    oldButton = buttons;
    lastPos = pos;
    if (value != old) {
        invalid();
        valueChanged();
    }
    return kMouseEventHandled;
}

CMouseEventResult CSlider::onMouseUp(CPoint&, const CButtonState&) { return endDragEdit(*this); }

CMouseEventResult CSlider::onMouseCancel() { return endDragEdit(*this); }

bool CSlider::onWheel(const CPoint&, const float& distance, const CButtonState& buttons) {
    if (!getMouseEnabled()) return false;
    float old = value;
    // One wheel unit changes the value by wheelInc times the value range, or a tenth of that with
    // Shift.
    value += distance * wheelInc * getRange() * ((buttons & kShift) ? 0.1f : 1.f);
    settleWheelStep(*this, old);
    return true;
}

int32_t CSlider::onKeyDown(VstKeyCode& key) { return arrowKeyStep(*this, key); }

}  // namespace qgui
