// A game controller made in the process, through SDL's virtual joystick:
// SDL's game-controller layer, and so the display backend, take it for a
// controller plugged in. It has every button and axis of the usual pad.
//
// SDL tells a joystick's arrival and departure from the thread that
// attaches or detaches it, so the constructor and detach() belong on the UI
// thread (where the backend's event filter runs). axis() and button() may
// be called from any thread: SDL takes them in at its next read of the
// controllers, which a wake of the loop (any posted message) brings, as a
// real device's news would wake it.
#pragma once

#include <string>

struct _SDL_Joystick;

namespace testsupport {

class VirtualPad {
public:
    // False from attached() when SDL refuses (error() says why).
    explicit VirtualPad(const std::string& name = "Pelmora Test Pad");
    ~VirtualPad();
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    bool attached() const { return m_index >= 0; }
    const std::string& error() const { return m_error; }
    // Unplugs it (UI thread).
    void detach();

    // SDL's game-controller axis and button numbers; a stick from -32768 to 32767.
    void axis(int sdlAxis, int value);
    void button(int sdlButton, bool down);
    // A deflection -1..1 as the stick's raw value.
    static int Raw(double deflection);

private:
    int m_index = -1;
    _SDL_Joystick* m_joystick = nullptr;
    std::string m_name;
    std::string m_error;
};

}  // namespace testsupport
