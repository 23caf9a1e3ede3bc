// The hand on a desktop that scripts/with-desktop set up: pointer moves,
// clicks and keys go in through XTest on the server it names
// (PELMORA_INPUT_DISPLAY), which is the program's own display on bare X and
// under an X11 window manager, and the Xvfb a Wayland compositor is nested
// in otherwise. What a move there does to the program's pointer depends on
// the compositor (PELMORA_INPUT_MOTION); push() hides that.
//
// Without the variables, the program's display (DISPLAY) is driven directly.
// No X header here: Xlib's macros would collide with the platform's names.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

struct _XDisplay;

namespace e2e {

class DesktopInput {
public:
    enum class Motion {
        Direct,    // the server moves the program's pointer itself
        Anchored,  // the compositor takes the distance from its cursor, held still by a lock
        Stepwise,  // the compositor takes the distance from the previous position
    };

    DesktopInput();
    ~DesktopInput();
    DesktopInput(const DesktopInput&) = delete;
    DesktopInput& operator=(const DesktopInput&) = delete;

    // Whether the input server is open and has XTest.
    bool ready() const { return m_ready; }
    const std::string& desktop() const { return m_desktop; }       // "x" without the variables
    const std::string& inputDisplay() const { return m_display; }  // ":<n>"
    Motion motion() const { return m_motion; }
    // The compositor lends a window the pointer only after a click into it.
    bool clickToLock() const { return m_clickToLock; }
    // The compositor shows a new window with its frame in the screen's
    // top-left corner first, and moves it to its place once it has drawn.
    bool placesLate() const { return m_placesLate; }

    // The desktop's pointer onto a point of the program's screen, so that
    // the compositor hands the pointer to the window there. Pushes are
    // measured from here where the compositor holds its cursor still.
    void place(POINT screen);
    // Where the compositor holds its cursor still, found out: it need not be
    // where place() put the hand (sway may hold it at the middle of the
    // window, or, once the window had the keyboard focus back, on the point
    // the program last put the pointer on). With the program stopped, a move
    // of the hand by one pixel carries the program's pointer, read on
    // `programDisplay`, from `rest` by the distance from that cursor. Only
    // where pushes are measured from the held cursor; elsewhere, and should
    // the pointer not move, place()'s point stands. Answers false when the
    // program's pointer landed on the hand instead: the compositor's cursor
    // is not held, it follows the hand, and so the program's re-centring
    // never reaches it.
    bool findHeldCursor(int programPid, _XDisplay* programDisplay, POINT rest);
    // The program's window has the keyboard focus back after another window
    // of its own had it: where the compositor lends the pointer after a
    // click only, it wants another click.
    void focusBack();
    // Whether push(dx, dy) keeps the hand over the program's screen, of
    // `size`, 2 pixels inside its edge: a nested compositor sees the hand
    // only over its own window. Always, where the hand moves the program's
    // pointer itself (the server keeps that on the screen).
    bool canPush(int dx, int dy, SIZE size) const;
    // A hand's push of the pointer by (dx, dy) from where it rests; `rest`,
    // where the program keeps its pointer, saves asking the server when the
    // hand moves that pointer itself (benchmarks time the push).
    void push(int dx, int dy, const POINT* rest = nullptr);
    // Undoes the push on the input server without the program seeing it:
    // where the compositor adds up distances, the hand comes back in steps
    // too short to cross a threshold, each after the program has re-centred
    // (lifting the mouse and putting it down again). Elsewhere nothing needs
    // undoing.
    void takeBack(int dx, int dy);
    void click(int button);
    // Keys as xdotool names them ("a shift+b F3"), typed on the input server.
    bool keys(const std::string& names);
    // Waits until the server has carried out what was sent.
    void sync();

private:
    POINT inputPointer() const;
    void moveTo(int x, int y);

    _XDisplay* m_dpy = nullptr;
    bool m_ready = false;
    std::string m_desktop, m_display;
    Motion m_motion = Motion::Direct;
    bool m_clickToLock = false;
    bool m_placesLate = false;
    POINT m_origin{0, 0};  // the program's screen (0, 0) on the input server
    POINT m_anchor{0, 0};  // where place() put the pointer, on the input server
    POINT m_last{0, 0};    // where this hand last put it
};

}  // namespace e2e
