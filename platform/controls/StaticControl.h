// The "Static" window class: text labels (SS_LEFT wrapped at word and CJK
// boundaries, SS_CENTER, SS_RIGHT; "&" marks an access key unless
// SS_NOPREFIX) and icons (SS_ICON: the icon set with STM_SETICON, drawn at
// (0,0) at its natural size; the control takes the icon's size, as a
// picture control does). A static never takes the focus.
#pragma once

#include <string>
#include <vector>

#include "platform/controls/ControlBase.h"

namespace plat {

class StaticControl : public ControlBase {
public:
    static constexpr const char* kClassName = WC_STATIC;
    static LRESULT wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

    explicit StaticControl(HWND hwnd);

    // Breaks a label (with its '&' markers, which take no room unless
    // noPrefix) into lines no wider than maxWidth as drawn in the context's
    // font: at spaces, around CJK characters, and inside a word only when the
    // word alone is too wide. '\n' always breaks.
    static std::vector<std::string> wrapLines(HDC dc, const std::string& utf8, int maxWidth, bool noPrefix);

private:
    LRESULT handleOwn(UINT msg, WPARAM wp, LPARAM lp) override;
    void draw(HDC dc, const RECT& client) override;
    void paintText(HDC dc, const RECT& rc, DWORD style);

    HICON m_icon = nullptr;
};

}  // namespace plat
