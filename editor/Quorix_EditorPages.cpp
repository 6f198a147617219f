// Page switching: the channel list and keyboard always, beside them one of the five views chosen by
// master parameter 6.
#include "editor/Quorix_Editor.h"

#include "engine/Quorix.h"
#include "gui/CFrame.h"
#include "gui/CViewContainer.h"

using namespace qgui;

namespace {

// The page button lit while a page is shown: mixer, browser, sequencer, edit, setup.
int32_t buttonOfPage(int32_t page)
{
    // Melody and drum edit light the same button. The channel list, the keyboard and the browser
    // categories return -1, so no button is lit for them.
    switch (page) {
    case pageMixer: return 0;
    case pageBrowser: return 1;
    case pageSequencer: return 2;
    case pageMelodyEdit:
    case pageDrumEdit: return 3;
    case pageSetup: return 4;
    default: return -1;
    }
}

} // namespace

// The function returns at the first shown page in the list, and false for an empty list. The page
// numbers are not range checked.
bool Quorix_Editor::anyPageShown(std::initializer_list<int32_t> list) const
{
    for (int32_t page : list)
        if (pageShown[page])
            return true;
    return false;
}

void Quorix_Editor::hidePage(int32_t page)
{
    if (page < 0 || page >= editorPageCount)
        return;
    // Focus is dropped before any other check, even for a page that is not shown.
    if (frame && frame->getFocusView())
        frame->setFocusView(nullptr);
    // The categories view never leaves on its own; it leaves only with the browser.
    if (page == pageBrowserCategories)
        return;
    const int32_t button = buttonOfPage(page);
    // The button is switched off even when the page was not shown.
    if (button >= 0 && pageButtons[button]) {
        pageButtons[button]->setValue(0.0f);
        pageButtons[button]->invalid();
    }
    if (!pageShown[page])
        return;
    if (CViewContainer *container = pages[page]) {
        // The categories view is taken out of the browser before the browser leaves the frame.
        if (page == pageBrowser && pages[pageBrowserCategories])
            container->removeView(pages[pageBrowserCategories], false);
        if (frame)
            frame->removeView(container, false);
    }
    pageShown[page] = false;
    // Leaving the browser resets recalledChannelCount.
    if (page == pageBrowser)
        recalledChannelCount = 0;
}

void Quorix_Editor::hideOtherPages(int32_t page)
{
    // -1 hides every page, including the channel list and keyboard.
    if (page == -1) {
        for (int32_t p = 0; p < editorPageCount; ++p)
            hidePage(p);
        return;
    }
    // Pages numbered below pageMixer, which include the channel list and keyboard, are left shown.
    // Showing the browser keeps its categories.
    for (int32_t p = pageMixer; p < editorPageCount; ++p)
        if (p != page && !(page == pageBrowser && p == pageBrowserCategories))
            hidePage(p);
}

// The steps every view shares: a page already shown is shown afresh.
void Quorix_Editor::showPage(int32_t page)
{
    // Hiding first means the page's view is removed and then added again.
    if (pageShown[page])
        hidePage(page);
    hideOtherPages(page);
    if (frame && pages[page]) {
        // hidePage took the categories view out, so it is put back into the browser on each show.
        if (page == pageBrowser && pages[pageBrowserCategories])
            pages[page]->addView(pages[pageBrowserCategories]);
        frame->addView(pages[page], missingLibraryNotice); // below a notice over the pages
    }
    const int32_t button = buttonOfPage(page);
    if (button >= 0 && pageButtons[button])
        pageButtons[button]->setValue(1.0f);
    pageShown[page] = true;
}

void Quorix_Editor::showMainPages()
{
    for (int32_t page : {pageChannelList, pageKeyboard}) {
        // The shown flag keeps a repeated call from adding the same view twice.
        if (frame && pages[page] && !pageShown[page])
            frame->addView(pages[page], missingLibraryNotice);
        pageShown[page] = true;
    }
    engine->getChannelPatchSource(currentChannel, &browserCategory, &browserEntry);
}

void Quorix_Editor::showMixerPage()
{
    showPage(pageMixer);
    // The LCD is off while every channel's settings (-1) are reapplied, then switched back on.
    lcdEnabled = false;
    engine->applyChannelSettings(-1, false);
    lcdEnabled = true;
    refreshAssignmentOverlay(true);
    onPageShown(pageMixer);
}

void Quorix_Editor::showBrowserPage()
{
    showPage(pageBrowser);
    if (loadOnSelectButton)
        loadOnSelectButton->setValue(configurationCopy.loadOnSelect ? 1.0f : 0.0f);
    // The browser selection is cleared before onProgramChanged(-1).
    browserCategory = -1;
    browserEntry = -1;
    onProgramChanged(-1);
    refreshAssignmentOverlay(true);
    onPageShown(pageBrowser);
}

void Quorix_Editor::showSequencerPage()
{
    showPage(pageSequencer);
    if (followButton)
        followButton->setValue(configurationCopy.seqFollowPlayback ? 1.0f : 0.0f);
    // The sequencer's parameters are not reapplied during a bulk load.
    if (!engineBulkLoading)
        engine->applySequencerParameters(currentChannel, false);
    refreshAssignmentOverlay(true);
    onPageShown(pageSequencer);
}

void Quorix_Editor::showEditPage(bool reapply)
{
    const int32_t mode = engine->getChannelMode(currentChannel);
    // Mode 1 opens the drum editor; any other mode opens the melody editor.
    const int32_t page = mode == 1 ? pageDrumEdit : pageMelodyEdit;
    lcdEnabled = false;
    showPage(page);
    shownEditMode = mode;
    if (reapply) {
        engine->applyChannelSettings(currentChannel, false);
        if (mode == 1)
            clearDrumSlotSelection();
        engine->applyInstrumentParameters(currentChannel, false, false);
        clearLcd();
    }
    lcdEnabled = true;
    refreshAssignmentOverlay(true);
    onPageShown(page);
}

void Quorix_Editor::showSetupPage()
{
    showPage(pageSetup);
    refreshSetupPage();
    refreshAssignmentOverlay(true);
    onPageShown(pageSetup);
}

void Quorix_Editor::showReturnPage()
{
    // The program keeps the channel being edited, and a host's saved state brings it back: the pages
    // open on it rather than on the one this editor edited before.
    const int32_t edited = engine->getCurrentChannel();
    if (edited != currentChannel) {
        recalledChannelCount = 0;
        {
            // The channel change is made under editorLock, which the block holds until its scope
            // ends.
            podoSyncCriticalBlock block(&editorLock);
            currentChannel = edited;
        }
        retagChannelStrip(edited, engine->getChannelMode(edited));
    }
    showMainPages();
    // Return pages 1 to 4 pick a view; any other value opens the mixer.
    switch (engine->getReturnPage()) {
    case 1: showBrowserPage(); break;
    case 2: showSequencerPage(); break;
    case 3: showEditPage(true); break;
    case 4: showSetupPage(); break;
    default: showMixerPage(); break;
    }
    engine->applyProgram(false);
    refreshAll();
    int32_t category = -1, entry = -1;
    // The category is posted plus one, so a category of -1 posts 0. Nothing is posted when channel
    // 0 has no patch source.
    if (engine->getChannelPatchSource(0, &category, &entry))
        postMessage(editorTag::programName, uint64_t(uint32_t(category + 1)));
}
