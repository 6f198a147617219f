/*
 * An option menu whose value maps evenly onto its entries, entry i of n being i / (n - 1);
 * setValue rounds a value back to its entry. A click the signal prologue leaves opens the popup,
 * which reports the chosen entry's value and runs a command entry. draw clips to the box less the
 * right and bottom insets and places the current title by the left and top insets and the offset.
 */
#include "editor-framework/controls/vgcOptionMenu.h"

#include "editor-framework/controls/textPlace.h"
#include "editor-framework/podoSkin.h"
#include "gui/CFrame.h"

#include <algorithm>
#include <cmath>

using namespace qgui;

vgcOptionMenu::vgcOptionMenu(const CRect &size, IControlListener *listener, int32_t tag, CBitmap *background)
    : vgcWith<COptionMenu>(size, listener, tag, background, nullptr, kNoFrame | kCheckStyle)
{
    controlSignal::applyRules(this, listener, tag);
    vmax = 1.0f;
    currentIndex = -1;
    lastButton = kRButton;
    lastResult = -1;
}

// A menu of one entry has nothing to divide by: its only entry is the value 0.
float vgcOptionMenu::entryValue(int32_t index, int32_t count)
{
    // With 4 entries, index 2 gives 2/3.
    return count > 1 ? float(index) / float(count - 1) : 0.0f;
}

void vgcOptionMenu::setValue(float v)
{
    const int32_t n = getNbEntries();
    if (!std::isfinite(v))
        return;
    // The inverse rounds to the nearest entry: 2/3 with 4 entries gives trunc(2.5) = 2. A
    // non-finite value, one that rounds outside the entries, or any value for an empty menu leaves
    // it unchanged.
    const double i = std::trunc(double(n - 1) * v + 0.5);
    if (i < 0 || i >= n)
        return;
    currentIndex = int32_t(i);
    // In multiple-check style each call toggles the entry, so setting the same value twice clears
    // its check again.
    if ((style & kMultipleCheckStyle) == kMultipleCheckStyle)
        checkEntry(currentIndex, !isCheckEntry(currentIndex));
    value = std::clamp(v, vmin, vmax);
    setDirty();
}

bool vgcOptionMenu::popup()
{
    CFrame *frame = getFrame();
    if (!frame)
        return false;
    // remember keeps a reference through the popup, and forget at the end balances it.
    remember();
    inPopup = true;
    if (bgWhenClick) {
        invalid();
        frame->paintInvalid();
    }
    beginEdit();
    lastResult = -1;
    lastMenu = nullptr;
    int32_t index = -1;
    COptionMenu *chosen = showPopup(index);
    if (chosen) {
        lastMenu = chosen;
        lastResult = index;
        // The listener is told before a command entry runs.
        chosen->setValue(entryValue(index, getNbEntries()));
        valueChanged();
        invalid();
        if (auto *command = dynamic_cast<CCommandMenuItem *>(chosen->getEntry(index)))
            command->execute();
    }
    endEdit();
    inPopup = false;
    forget();
    return chosen != nullptr;
}

CMouseEventResult vgcOptionMenu::onMouseDown(CPoint &, const CButtonState &buttons)
{
    if (controlSignal::mouseDownPrologue(this, buttons))
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    // The button is stored even when the press is refused just below.
    lastButton = buttons;
    if (!(buttons & (kLButton | kRButton | kApple)))
        return kMouseEventNotHandled;
    if (bgWhenClick)
        invalid();
    if (CFrame *frame = getFrame())
        frame->setFocusView(this);
    popup();
    if (bgWhenClick)
        invalid();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void vgcOptionMenu::setTextOffset(int32_t x, int32_t y)
{
    textOffset = CPoint(x, y);
    setDirty();
}

void vgcOptionMenu::setTextInsets(int32_t left, int32_t top, int32_t right, int32_t bottom, bool flag)
{
    textInsets = CRect(left, top, right, bottom);
    insetsFlag = flag;
    setDirty();
}

void vgcOptionMenu::draw(CDrawContext *context)
{
    CRect saved;
    context->getClipRect(saved);
    const CRect inner = textPlace::shrunk(size, textInsets);
    // Drawing stays inside the inner box within the caller's clip, and the caller's clip is
    // restored afterwards.
    context->setClipRect(CRect(inner).bound(saved));
    drawBack(context, inPopup ? bgWhenClick : nullptr);
    const CRect textRect = textPlace::textArea(inner, textInsets, textOffset);
    if (CMenuItem *item = getCurrent())
        drawPlatformText(context, item->getTitle(), textRect);
    drawLabel(context);
    context->setClipRect(saved);
    setDirty(false);
}

vgcDropdownList::vgcDropdownList(const CRect &size, IControlListener *listener, int32_t tag, CBitmap *background)
    : vgcOptionMenu(size, listener, tag, background)
{
    // The colours are read from the skin as published when the list is built.
    setHoriAlign(kCenterText);
    if (sharedFontNormal)
        setFont(sharedFontNormal);
    setFontColor(vgcSkinColor(skinFontDefault));
    setBackColor(vgcSkinColor(skinBackDefault));
}
