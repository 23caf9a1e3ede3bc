// The "Button" window class in its BS_GROUPBOX style: an etched frame with
// a caption ("&" marks its access key) around a group of controls. It draws
// only the frame and the caption's band, so the controls inside stay as
// they are drawn; the pointer passes through it to them (Input); it never
// takes the focus and is no tab stop, so its access key moves the focus to
// the first tab stop after it, inside the frame.
//
// UI thread only.
#pragma once

#include "platform/controls/ControlBase.h"

namespace plat {

class GroupBox : public ControlBase {
public:
    static LRESULT wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

    explicit GroupBox(HWND hwnd);

private:
    LRESULT handleOwn(UINT msg, WPARAM wp, LPARAM lp) override;
    void draw(HDC dc, const RECT& client) override;
};

}  // namespace plat
