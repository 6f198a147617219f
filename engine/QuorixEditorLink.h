#pragma once
// What the engine asks of its instrument editor. The editor library implements it and makes the
// object (createQuorixEditor); a build without an editor makes none, and the instance plays on with
// no editor and the host sees none.

#include <cstdint>

class Quorix;

class QuorixEditorLink
{
public:
    virtual ~QuorixEditorLink() = default;
    // Notifications do not pass here: the engine posts them through the frame (podoVST::postEditor*).
    virtual void suspendView() = 0;
    virtual void resumeView() = 0;
    virtual void clearMessages() = 0;
    virtual void refreshTempoControls() = 0;
    // How many channels the patch being recalled holds (0 once the recall is over).
    virtual void setRecalledChannelCount(int32_t count) = 0;
    // True while the editor has a window on screen.
    virtual bool hasWindow() const = 0;
};

// The instrument's editor for an instance; null when it cannot be made or the build has none.
QuorixEditorLink *createQuorixEditor(Quorix *engine);
// False in a build without an editor: no editor is then a choice, not a failure.
bool quorixEditorBuilt();
