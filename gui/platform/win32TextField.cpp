// The text control's field as the system's EDIT window, with a window procedure of our own in front of
// the system's: Return, Escape, Tab and the focus leaving end the entry, a paste is offered to the
// control's listener first, and each change of the text is taken over through the listener's length
// check.
#include "gui/platform/win32TextField.h"

#include "gui/CTextEdit.h"
#include "gui/platform/win32Keys.h"

#include <cmath>
#include <string>

namespace qgui::win32 {

namespace {

// Marks our fields among the frame window's children.
constexpr wchar_t kFieldProperty[] = L"QuorixTextField";

COLORREF colourOf(const CColor& c) { return RGB(c.red, c.green, c.blue); }

class TextField : public IPlatformTextField {
public:
    explicit TextField(CPlatformTextEdit* f) : field(f), alive(std::make_shared<bool>(true)) {}

    ~TextField() override {
        *alive = false;
        if (window) {
            // The window hears nothing of ours any more; the keyboard goes back to the frame's window.
            RemovePropW(window, kFieldProperty);
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
            if (GetFocus() == window) SetFocus(GetParent(window));
            if (inSystemProcedure > 0) {
                // The system's procedure is still at work on this window (it told us of a change or
                // pastes): the window ends once it has returned.
                ShowWindow(window, SW_HIDE);
                PostMessageW(window, WM_CLOSE, 0, 0);
            } else {
                DestroyWindow(window);
            }
        }
        if (font) DeleteObject(font);
        if (brush) DeleteObject(brush);
    }

    bool create(HWND parent, HINSTANCE module, const PlatformTextFieldStyle& style) {
        font = CreateFontW(-std::max(1, static_cast<int>(std::lround(style.fontPixels))), 0, 0, 0,
                           style.bold ? FW_BOLD : FW_NORMAL, style.italic, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS,
                           toUtf16(style.fontFamily).c_str());
        // One line of the font, centred on the control's text area.
        int lineHeight = static_cast<int>(std::lround(style.rect.getHeight()));
        if (HDC dc = GetDC(parent)) {
            HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
            TEXTMETRICW metrics;
            if (GetTextMetricsW(dc, &metrics)) lineHeight = std::min(lineHeight, static_cast<int>(metrics.tmHeight));
            SelectObject(dc, old);
            ReleaseDC(parent, dc);
        }
        const int left = static_cast<int>(std::lround(style.rect.left));
        const int width = std::max(1, static_cast<int>(std::lround(style.rect.getWidth())));
        const int top = static_cast<int>(std::lround(style.rect.top + (style.rect.getHeight() - lineHeight) / 2));
        const DWORD align = style.align == kCenterText ? ES_CENTER : style.align == kRightText ? ES_RIGHT : ES_LEFT;
        window = CreateWindowExW(0, L"EDIT", toUtf16(style.text).c_str(), WS_CHILD | ES_AUTOHSCROLL | align, left,
                                 top, width, std::max(1, lineHeight), parent, nullptr, module, nullptr);
        if (!window) return false;
        if (style.backColor.alpha == 255) {
            // An opaque control keeps its colours; over a see-through one the system's field colours.
            brush = CreateSolidBrush(colourOf(style.backColor));
            textColour = colourOf(style.fontColor);
            backColour = colourOf(style.backColor);
        }
        if (font) SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        SendMessageW(window, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
        // The field opens with its whole text selected, so typing replaces it.
        SendMessageW(window, EM_SETSEL, 0, -1);
        SetPropW(window, kFieldProperty, reinterpret_cast<HANDLE>(this));
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TextField::procedure)));
        ShowWindow(window, SW_SHOW);
        SetFocus(window);
        return true;
    }

    bool colours(HDC dc, LRESULT& result) const {
        if (!brush) return false;
        SetTextColor(dc, textColour);
        SetBkColor(dc, backColour);
        result = reinterpret_cast<LRESULT>(brush);
        return true;
    }

private:
    // The system's procedure, counted so that the window outlives it.
    LRESULT system(UINT message, WPARAM w, LPARAM l) {
        auto token = alive;
        HWND hwnd = window;
        WNDPROC proc = previous;
        ++inSystemProcedure;
        const LRESULT result = CallWindowProcW(proc, hwnd, message, w, l);
        if (*token) --inSystemProcedure;
        return result;
    }

    // The text-change handler: the window's text goes through the field's length check.
    void textChanged() {
        const int n = GetWindowTextLengthW(window);
        std::wstring text(static_cast<size_t>(std::max(n, 0)) + 1, L'\0');
        text.resize(static_cast<size_t>(std::max(GetWindowTextW(window, text.data(), n + 1), 0)));
        field->systemTextChanged(toUtf8(text));
    }

    LRESULT handle(UINT message, WPARAM w, LPARAM l) {
        IPlatformTextEditCallback* callback = field->getCallback();
        // The control may end the entry, and so destroy this field, while it answers: the control stays
        // alive meanwhile, and nothing of the field is touched once it has gone.
        CTextEdit* control = field->getControl();
        auto token = alive;
        switch (message) {
            case WM_GETDLGCODE: return DLGC_WANTALLKEYS;
            case WM_KEYDOWN:
                if (!callback) break;
                if (w == VK_RETURN) {
                    control->remember();
                    callback->platformLooseFocus(true);
                    control->forget();
                    return 0;
                }
                if (w == VK_ESCAPE) {
                    control->remember();
                    callback->platformLooseFocus(false);
                    control->forget();
                    return 0;
                }
                if (w == VK_TAB) {
                    callback->setReturnPressed(true);
                    const VstKeyCode tab{0, VKEY_TAB, static_cast<uint8_t>(GetKeyState(VK_SHIFT) < 0 ? MODIFIER_SHIFT : 0)};
                    control->remember();
                    const bool taken = callback->platformOnKeyDown(tab);
                    control->forget();
                    if (taken || !*token) return 0;
                }
                break;
            case WM_KILLFOCUS:
                if (!callback) break;
                control->remember();
                callback->platformLooseFocus(callback->getReturnPressed());
                control->forget();
                return 0;
            case WM_COMMAND:
                if (HIWORD(w) == EN_CHANGE && callback) {
                    control->remember();
                    textChanged();
                    control->forget();
                }
                return 0;
            case WM_PASTE:
                if (callback) {
                    control->remember();
                    const int32_t answer = field->ask(kTextEntryAskPaste);
                    control->forget();
                    if (!*token || answer == 0) return 1;
                }
                break;
            default: break;
        }
        return system(message, w, l);
    }

    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
        auto* self = reinterpret_cast<TextField*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        return self ? self->handle(message, w, l) : DefWindowProcW(hwnd, message, w, l);
    }

    CPlatformTextEdit* field;
    std::shared_ptr<bool> alive;
    HWND window = nullptr;
    WNDPROC previous = nullptr;
    HFONT font = nullptr;
    HBRUSH brush = nullptr;
    COLORREF textColour = 0, backColour = 0;
    int inSystemProcedure = 0;
};

TextField* fieldOf(HWND child) {
    return child ? reinterpret_cast<TextField*>(GetPropW(child, kFieldProperty)) : nullptr;
}

}  // namespace

std::unique_ptr<IPlatformTextField> createTextField(HWND parent, HINSTANCE module, CPlatformTextEdit* field,
                                                    const PlatformTextFieldStyle& style) {
    auto f = std::make_unique<TextField>(field);
    if (!f->create(parent, module, style)) return nullptr;
    return f;
}

bool forwardCommand(HWND child, WPARAM w, LPARAM l) {
    if (!fieldOf(child)) return false;
    SendMessageW(child, WM_COMMAND, w, l);
    return true;
}

bool fieldColours(HWND child, HDC dc, LRESULT& brush) {
    const TextField* f = fieldOf(child);
    return f && f->colours(dc, brush);
}

}  // namespace qgui::win32
