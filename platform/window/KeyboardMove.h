// The system menu's Move (SC_MOVE), from the keyboard: a modal loop that
// the window hears begin (WM_ENTERSIZEMOVE) and end (WM_EXITSIZEMOVE).
//
// Where the screen hands the move to its window manager (Backend::
// beginKeyboardMove), that is the desktop's own keyboard move: the loop
// dispatches what is not input until the screen says the move is over.
// Elsewhere (bare X, the in-memory screen, and a window manager that never
// takes the keyboard for the move it was asked for, the keys typed
// meanwhile included) the loop moves the window itself:
// each arrow key kStep pixels, Enter ends the move where the window stands,
// Escape puts it back where it was. Other keys and the pointer's input
// belong to the move and reach nobody. The window keeps kKeepShown pixels
// of each side on the screen.
//
// The move also ends when the window goes, on WM_QUIT (posted again) and on
// a stop signal; the program's own move also when the program is no longer
// active (the window stays where it is).
//
// UI thread only.
#pragma once

#include <vector>

#include "platform/base/WinTypes.h"

namespace plat {

class KeyboardMove {
public:
    static constexpr int kStep = 8;
    static constexpr int kKeepShown = 40;

    explicit KeyboardMove(HWND hwnd) : m_hwnd(hwnd) {}
    void run();

private:
    enum class Step { Go, Done };
    Step onKey(UINT vk);
    void moveBy(int dx, int dy);
    // Whether the move may go on. A thread timer wakes the loop now and
    // then, so that an end that brings no message of its own (the screen's,
    // a stop signal, the activation gone) is seen.
    bool stillOn();
    // Dispatches what is not input; true with the next keyboard or pointer
    // message while the move goes on, false once it is over.
    bool nextInput(MSG* m);

    HWND m_hwnd;
    RECT m_start{};
    bool m_handed = false;  // the window manager runs the move
    // Keys that came before the window manager took the keyboard.
    std::vector<UINT> m_early;
    bool m_quit = false;  // WM_QUIT came, to be posted again
    int m_quitCode = 0;
};

}  // namespace plat
