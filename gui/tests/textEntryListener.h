// A text control's listener for the tests of the text entry, offscreen and in the system's field.
#pragma once

#include "gui/CTextEdit.h"

#include <map>
#include <string>
#include <vector>

namespace qgui::test {

// Answers the field's requests (76, 80, 112) from a table (absent: no answer) and records them; every
// other report is a plain value change, recorded with the control's text. The codes stand as numbers:
// they are what a listener of another program sends.
struct TextEntryListener : IControlListener {
    std::map<int32_t, int32_t> answers;
    std::vector<int32_t> requests;
    std::vector<std::string> texts;
    void valueChanged(CControl* c) override {
        uint32_t size = 0;
        int32_t request = 0;
        if (c->getAttribute(kTextEntryVetoAttribute, 4, &request, size) && (request == 76 || request == 80 || request == 112)) {
            requests.push_back(request);
            if (auto it = answers.find(request); it != answers.end())
                c->setAttribute(kTextEntryVetoAttribute, 4, &it->second);
            else
                c->removeAttribute(kTextEntryVetoAttribute);
            return;
        }
        texts.push_back(static_cast<CTextEdit*>(c)->getText());
    }
};

}  // namespace qgui::test
