// What the knob and the slider share of their edits: the end of a drag, and the steps of the
// wheel and the arrow keys, each step one whole edit of its own.
#pragma once

#include "gui/CControl.h"

namespace qgui {

// A released or cancelled drag ends the edit its press began.
inline CMouseEventResult endDragEdit(CControl& control) {
    if (!control.isEditing()) return kMouseEventNotHandled;
    control.endEdit();
    return kMouseEventHandled;
}

// The value a wheel step moved from old: held to the range, and reported as one edit when it changed.
inline void settleWheelStep(CControl& control, float old) {
    control.bounceValue();
    if (control.getValue() != old) {
        control.beginEdit();
        control.invalid();
        control.valueChanged();
        control.endEdit();
    }
}

// The arrow keys step the value as the wheel does, finely with Shift; -1 for any other key.
inline int32_t arrowKeyStep(CControl& control, const VstKeyCode& key) {
    float d = 0;
    if (key.virt == VKEY_UP || key.virt == VKEY_RIGHT) d = 1;
    if (key.virt == VKEY_DOWN || key.virt == VKEY_LEFT) d = -1;
    if (d == 0) return -1;
    control.onWheel(control.getViewSize().getCenter(), d, (key.modifier & MODIFIER_SHIFT) ? kShift : 0);
    return 1;
}

}  // namespace qgui
