/*
 * Builds the knob, slider and fader controls on the toolkit's own drag handling, adding the
 * right-click and double-click signals and the fader's geometry and drawing. Each onMouseDown
 * first lets mouseDownPrologue and then doubleClickSignal take the press, and only then hands it
 * to the toolkit. A fader works out its handle travel from the handle image before its slider base
 * is built, and it draws its track split at handleRect.
 */
#include "editor-framework/controls/vgcKnobs.h"

#include "gui/CBitmap.h"

#include <algorithm>
#include <cmath>

using namespace qgui;

namespace {

// Left double click with a listener: the signal v + 5, taken off again afterwards.
bool doubleClickSignal(CControl *control, const CButtonState &buttons)
{
    if (!(buttons & kLButton) || !(buttons & kDoubleClick) || !control->getListener())
        return false;
    // The listener sees v + 5 during valueChanged. Afterwards the offset is taken off only if the
    // value still carries it, so a value the listener set meanwhile is kept.
    control->setValueRaw(control->getValue() + controlSignal::doubleClick);
    control->valueChanged();
    if (control->getValue() >= controlSignal::doubleClick)
        control->setValueRaw(control->getValue() - controlSignal::doubleClick);
    return true;
}

bool horizontal(int32_t style) { return (style & kHorizontal) != 0; }

// Handle travel along the fader: from half the handle to half the handle before the far end.
CCoord lengthAlong(const CRect &size, int32_t style) { return horizontal(style) ? size.getWidth() : size.getHeight(); }
CCoord handleAlong(const CBitmap *handle, int32_t style)
{
    return horizontal(style) ? handle->getWidth() : handle->getHeight();
}
int32_t faderMinPos(const CRect &size, const CBitmap *handle, int32_t style)
{
    (void)size;
    // Without a handle, both travel ends are 1.
    return handle ? int32_t(handleAlong(handle, style) / 2) : 1;
}
int32_t faderMaxPos(const CRect &size, const CBitmap *handle, int32_t style)
{
    // A fader 100 pixels long with a 20-pixel handle travels 10..89, since 99 - 9.5 truncates to
    // 89.
    return handle ? int32_t((lengthAlong(size, style) - 1) - (handleAlong(handle, style) - 1) / 2) : 1;
}

} // namespace

vgcAnimKnob::vgcAnimKnob(const CRect &size, IControlListener *listener, int32_t tag, CBitmap *strip, int32_t frames)
    : vgcWith<CAnimKnob>(size, listener, tag, std::max(frames, 1),
                         strip ? strip->getHeight() / std::max(frames, 1) : 1, strip, CPoint(0, 0))
{
    setInverseBitmap(false);
    setInsetValue(0);
    setTransparency(true);
    controlSignal::applyRules(this, listener, tag);
    setZoomFactor(15.0f);
}

void vgcAnimKnob::draw(CDrawContext *context)
{
    CAnimKnob::draw(context);
    drawLabel(context);
}

CMouseEventResult vgcAnimKnob::onMouseDown(CPoint &where, const CButtonState &buttons)
{
    // A press taken by a signal never reaches the toolkit's drag.
    if (controlSignal::mouseDownPrologue(this, buttons) || doubleClickSignal(this, buttons))
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    return CAnimKnob::onMouseDown(where, buttons);
}

vgcSlider::vgcSlider(const CRect &size, IControlListener *listener, int32_t tag, CBitmap *background,
                     CBitmap *handle, int32_t minPos, int32_t maxPos, int32_t style)
    : vgcWith<CSlider>(size, listener, tag, minPos, maxPos, handle, background, CPoint(0, 0), style)
{
    controlSignal::applyRules(this, listener, tag);
    setDrawTransparentHandle(false);
    setOffsetHandle(CPoint(0, 0));
}

void vgcSlider::draw(CDrawContext *context)
{
    CSlider::draw(context);
    drawLabel(context);
}

CMouseEventResult vgcSlider::onMouseDown(CPoint &where, const CButtonState &buttons)
{
    if (controlSignal::mouseDownPrologue(this, buttons) || doubleClickSignal(this, buttons))
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    return CSlider::onMouseDown(where, buttons);
}

vgcFader::vgcFader(const CRect &size, IControlListener *listener, int32_t tag, CBitmap *background, CBitmap *handle,
                   int32_t style)
    : vgcSlider(size, listener, tag, background, handle, faderMinPos(size, handle, style),
                faderMaxPos(size, handle, style), style)
{
    if (handle) {
        // A fader 30 pixels across with a 20-pixel handle gets an offset of 5.
        if (horizontal(style))
            setOffsetHandle(CPoint(0, (size.getHeight() - handle->getHeight()) / 2));
        else
            setOffsetHandle(CPoint((size.getWidth() - handle->getWidth()) / 2, 0));
    }
}

CRect vgcFader::handleRect() const
{
    // n is the clamped value's share of the range, or 0 for an empty range. A vertical handle
    // rises as n grows, so the maximum is at the top.
    const float v = std::clamp(value, vmin, vmax);
    const float n = getRange() > 0 ? (v - vmin) / getRange() : 0.0f;
    if (isHorizontal()) {
        const CCoord x = offsetHandle.x + std::floor(n * rangeHandle);
        return CRect(x, offsetHandle.y, x + widthOfSlider, offsetHandle.y + heightOfSlider);
    }
    const CCoord y = offsetHandle.y + std::floor((1.0f - n) * rangeHandle);
    return CRect(offsetHandle.x, y, offsetHandle.x + widthOfSlider, y + heightOfSlider);
}

void vgcFader::draw(CDrawContext *context)
{
    const CRect h = handleRect();
    const CCoord w = size.getWidth(), ht = size.getHeight();
    auto place = [&](CRect r) { return r.offset(size.left, size.top); };
    // The track part toward the far end is copied from the unlit image. The part behind the handle
    // comes from the lit image, found one fader height down (horizontal) or one fader width right
    // (vertical).
    if (background) {
        if (isHorizontal()) {
            background->draw(context, place(CRect(h.left, 0, w, ht)), CPoint(h.left, 0));
            background->draw(context, place(CRect(0, 0, h.left, ht)), CPoint(0, ht));
        } else {
            background->draw(context, place(CRect(0, 0, w, h.top)), CPoint(0, 0));
            background->draw(context, place(CRect(0, h.top, w, ht)), CPoint(w, h.top));
        }
    }
    if (pHandle && value >= 0.0f)
        pHandle->draw(context, place(h));
    drawLabel(context);
    setDirty(false);
}

vgcMultiFaderComponent::vgcMultiFaderComponent(const CRect &size, IControlListener *listener, int32_t tag,
                                               CBitmap *handle)
    : vgcFader(size, listener, tag, nullptr, handle, kHorizontal | kLeft)
{
    setMode(kRelativeTouchMode);
}
