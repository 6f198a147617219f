/*
 * Turns pointer, wheel and key input into a rotary control's value, and draws that value either as
 * a handle on an arc or as one image from a stacked bitmap strip. A mouse down records the drag's
 * start point, start value and Shift state. Each move then computes a new value in the current
 * knob mode, which comes from the frame's editor when there is one and from the knob otherwise.
 * Every input path clamps the result with bounceValue. CAnimKnob keeps this input handling and
 * only replaces the drawing.
 */
#include "gui/CKnob.h"

#include "gui/CBitmap.h"
#include "gui/CDrawContext.h"
#include "gui/CFrame.h"
#include "gui/valueSteps.h"

namespace qgui {

namespace {
// Sets the drag scale as coef = getRange() / range. For a 0..1 knob without Shift, coef is 0.005,
// so a 40-pixel drag moves the value by 0.2; with Shift, range is multiplied by zoomFactor.
constexpr float kLinearRange = 200.f;  // pixels of movement for the whole range

// Gives degrees in 0..360 measured from the positive x axis. A point straight right of the centre
// gives 0, and points with larger y give positive angles; negative results are wrapped, so -90
// becomes 270.
float angleOf(const CPoint& centre, const CPoint& p) {
    float a = static_cast<float>(std::atan2(p.y - centre.y, p.x - centre.x) * 180.0 / M_PI);
    return a < 0 ? a + 360.f : a;
}
}  // namespace

CKnob::CKnob(const CRect& size, IControlListener* l, int32_t t, CBitmap* bg, CBitmap* h, const CPoint& off)
    : CControl(size, l, t, bg), offset(off) {
    setHandleBitmap(h);
}

// Releases the one reference that setHandleBitmap took on the handle bitmap.
CKnob::~CKnob() {
    if (handle) handle->forget();
}

// Remembers the new bitmap before forgetting the old one, so passing the current bitmap again
// never drops its count to zero in between.
void CKnob::setHandleBitmap(CBitmap* bitmap) {
    if (bitmap) bitmap->remember();
    if (handle) handle->forget();
    handle = bitmap;
    setDirty();
}

// Whenever the frame has an editor, the editor's mode overrides the knob's own knobMode.
int32_t CKnob::getKnobMode() const {
    if (CFrame* f = getFrame(); f && f->getEditor()) return f->getEditor()->getKnobMode();
    return knobMode;
}

void CKnob::draw(CDrawContext* context) {
    if (background) background->draw(context, size, offset);
    drawHandle(context);
    setDirty(false);
}

// The handle sits at startAngle + normalised value × rangeAngle, on the ellipse inscribed in the
// inset rect. For example, start 135, range 270 and value 0.5 give 270°, where cos is 0 and sin is
// -1, so the tip lies at the top centre.
void CKnob::drawHandle(CDrawContext* context) {
    CRect r = size;
    r.inset(inset, inset);
    double angle = (startAngle + getValueNormalized() * rangeAngle) * M_PI / 180.0;
    CPoint c = r.getCenter();
    CPoint tip(c.x + std::cos(angle) * r.getWidth() / 2, c.y + std::sin(angle) * r.getHeight() / 2);
    if (handle) {
        CRect hr(tip.x - handle->getWidth() / 2, tip.y - handle->getHeight() / 2, tip.x + handle->getWidth() / 2,
                 tip.y + handle->getHeight() / 2);
        handle->draw(context, hr);
        return;
    }
    context->setDrawMode(kAntiAliasing | kNonIntegralMode);
    context->setFrameColor(colorHandle);
    context->setLineWidth(2);
    context->setLineStyle(CLineStyle{CLineStyle::kLineCapRound, CLineStyle::kLineJoinRound, {}, 0});
    context->drawLine(c, tip);
}

// Maps a point to 0..1 along the arc. A point in the gap snaps to the nearer end: with rangeAngle
// 270, a = 300 gives 1.0 (30 < 60), and a = 340 gives 0 (70 > 20).
float CKnob::valueFromPoint(const CPoint& where) const {
    float a = angleOf(size.getCenter(), where) - startAngle;
    while (a < 0) a += 360.f;
    while (a >= 360.f) a -= 360.f;
    if (a > rangeAngle) {
        // In the gap below the arc: the nearer end.
        a = (a - rangeAngle) < (360.f - a) ? rangeAngle : 0.f;
    }
    return a / rangeAngle;
}

// Only the left button starts a drag. A click taken by checkDefaultValue asks for no further move
// or up events. In circular mode the value jumps to the clicked angle at once.
CMouseEventResult CKnob::onMouseDown(CPoint& where, const CButtonState& buttons) {
    if (!(buttons & kLButton)) return kMouseEventNotHandled;
    if (checkDefaultValue(buttons)) return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    beginEdit();
    firstPoint = lastPoint = where;
    entryValue = startValue = value;
    oldButton = buttons;
    int32_t mode = getKnobMode();
    modeLinear = mode == kLinearMode;
    range = kLinearRange * ((buttons & kShift) ? zoomFactor : 1.f);
    coef = getRange() / range;
    lastAngle = angleOf(size.getCenter(), where);
    if (mode == kCircularMode) {
        value = vmin + valueFromPoint(where) * getRange();
        bounceValue();
        if (isDirty()) {
            invalid();
            valueChanged();
        }
    }
    return kMouseEventHandled;
}

CMouseEventResult CKnob::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    // Without an edit in progress, moves are not handled. During an edit with the left button
    // released, the move is swallowed and the value stays unchanged.
    if (!isEditing() || !(buttons & kLButton)) return isEditing() ? kMouseEventHandled : kMouseEventNotHandled;
    float old = value;
    int32_t mode = getKnobMode();
    if (mode == kLinearMode) {
        // A change of Shift starts a new fine or coarse drag from here.
        if ((buttons & kShift) != (oldButton & kShift)) {
            range = kLinearRange * ((buttons & kShift) ? zoomFactor : 1.f);
            coef = getRange() / range;
            entryValue = value;
            firstPoint = where;
            oldButton = buttons;
        }
        // Dragging up or right both raise the value: diff = upward pixels + rightward pixels, so
        // 10 up and 30 right gives 40.
        double diff = (firstPoint.y - where.y) + (where.x - firstPoint.x);
        value = static_cast<float>(entryValue + diff * coef);
    } else if (mode == kRelativCircularMode) {
        float a = angleOf(size.getCenter(), where);
        // Wrapping the step into -180..180 stops a crossing of the 0/360 seam from counting as
        // nearly a full turn. For example, 350 → 10 gives -340, which becomes +20.
        float d = a - lastAngle;
        if (d > 180.f) d -= 360.f;
        if (d < -180.f) d += 360.f;
        lastAngle = a;
        value += d / rangeAngle * getRange();
    } else {
        value = vmin + valueFromPoint(where) * getRange();
    }
    bounceValue();
    if (value != old) {
        invalid();
        valueChanged();
    }
    lastPoint = where;
    return kMouseEventHandled;
}

CMouseEventResult CKnob::onMouseUp(CPoint&, const CButtonState&) { return endDragEdit(*this); }

CMouseEventResult CKnob::onMouseCancel() { return endDragEdit(*this); }

bool CKnob::onWheel(const CPoint&, const float& distance, const CButtonState& buttons) {
    if (!getMouseEnabled()) return false;
    float old = value;
    // Each wheel unit moves the value by wheelInc of the range, or a tenth of that with Shift.
    // settleWheelStep then receives the old value to finish the step.
    float step = wheelInc * getRange() * ((buttons & kShift) ? 0.1f : 1.f);
    value += distance * step;
    settleWheelStep(*this, old);
    return true;
}

int32_t CKnob::onKeyDown(VstKeyCode& key) { return arrowKeyStep(*this, key); }

// Derives the image count from the bitmap height divided by the view height, with at least 1. A
// 6400-pixel strip on a 64-pixel view gives 100 images.
CAnimKnob::CAnimKnob(const CRect& size, IControlListener* l, int32_t t, CBitmap* bg, const CPoint& off)
    : CAnimKnob(size, l, t, bg ? std::max<int32_t>(1, static_cast<int32_t>(bg->getHeight() / size.getHeight())) : 1,
                size.getHeight(), bg, off) {}

CAnimKnob::CAnimKnob(const CRect& size, IControlListener* l, int32_t t, int32_t n, CCoord h, CBitmap* bg,
                     const CPoint& off)
    : CKnob(size, l, t, bg, nullptr, off), subPixmaps(std::max<int32_t>(1, n)), heightOfOneImage(h) {
    inset = 0;
}

int32_t CAnimKnob::getFrameIndex() const {
    float v = getValueNormalized();
    if (bInverseBitmap) v = 1.f - v;
    return std::clamp(static_cast<int32_t>(v * (subPixmaps - 1)), 0, subPixmaps - 1);
}

void CAnimKnob::draw(CDrawContext* context) {
    CBitmap* bitmap = (!mouseEnabled && disabledBackground) ? disabledBackground : background;
    // Shifts the source offset down by one image height per index. The disabled bitmap is used
    // while the mouse is disabled.
    if (bitmap) bitmap->draw(context, size, CPoint(offset.x, offset.y + getFrameIndex() * heightOfOneImage));
    setDirty(false);
}

}  // namespace qgui
