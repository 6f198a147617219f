#include "gui/desktop/desktopMenu.h"

#include "foundation/podoMenu.h"

namespace qgui {

std::shared_ptr<PopupMenuList> popupModelOf(const podoMenu& menu) {
    auto list = std::make_shared<PopupMenuList>();
    list->mnemonics = true;
    for (int32_t i = 0; i < menu.itemCount(); ++i) {
        const podoMenuItem& item = menu.itemAt(i);
        PopupItem p;
        p.title = item.caption.getNarrow();
        p.separator = item.state & podo::itemSeparator;
        p.enabled = !(item.state & (podo::itemDisabled | podo::itemGrayed)) && !p.separator;
        p.greyed = item.state & podo::itemGrayed;
        p.checked = item.state & podo::itemChecked;
        p.isDefault = item.state & podo::itemDefault;
        p.columnBreak = item.state & podo::itemNewColumn;
        if (item.submenu) p.submenu = popupModelOf(*item.submenu);
        list->items.push_back(std::move(p));
    }
    return list;
}

uint32_t commandOf(const podoMenu& menu, const PopupResult& result) {
    const podoMenu* level = &menu;
    for (size_t depth = 0; depth < result.path.size(); ++depth) {
        int32_t index = result.path[depth];
        if (index < 0 || index >= level->itemCount()) return 0;
        const podoMenuItem& item = level->itemAt(index);
        // What the popup never reports: a scripted answer that does not fit counts as dismissed.
        if (item.state & (podo::itemSeparator | podo::itemDisabled | podo::itemGrayed)) return 0;
        if (depth + 1 == result.path.size()) return item.submenu ? 0 : static_cast<uint32_t>(item.id);
        if (!item.submenu) return 0;
        level = item.submenu;
    }
    return 0;
}

}  // namespace qgui
