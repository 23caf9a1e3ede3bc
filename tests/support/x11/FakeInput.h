// Input from outside the program through the X server's XTest extension, on
// a connection of its own: many pushes and keys without a process each.
// No X header here: Xlib's macros would collide with the platform's names.
#pragma once

#include <string>

struct _XDisplay;

namespace e2e {

class FakeInput {
public:
    // Opens the display named (":<n>"); ready() says whether it has XTest.
    explicit FakeInput(const std::string& display);
    ~FakeInput();
    FakeInput(const FakeInput&) = delete;
    FakeInput& operator=(const FakeInput&) = delete;
    bool ready() const { return m_ready; }

    // The pointer to a screen point, as a hand moves it.
    void move(int x, int y);
    // A press and release of the key of this keysym (Latin-1 keysyms are
    // their characters: 'a', '0'; Escape is 0xFF1B).
    void key(unsigned long keysym);
    // Sends what is buffered / and waits until the server has done it.
    void flush();
    void sync();

private:
    _XDisplay* m_dpy = nullptr;
    bool m_ready = false;
};

}  // namespace e2e
