// A build without the editor: no instance makes one.
#include "engine/Quorix.h"
#include "engine/QuorixEditorLink.h"

QuorixEditorLink *createQuorixEditor(Quorix *) { return nullptr; }

bool quorixEditorBuilt() { return false; }
