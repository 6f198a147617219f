/*
 * Makes an editor for an engine, returning null when allocation fails.
 */
#include "editor/Quorix_Editor.h"
#include "engine/QuorixEditorLink.h"

#include <new>

QuorixEditorLink *createQuorixEditor(Quorix *engine) { return new (std::nothrow) Quorix_Editor(engine); }

bool quorixEditorBuilt() { return true; }
