/*
 * Turns one SDL key into one virtual-key code with no state between calls, so the caller passes
 * Num Lock in each time. The tests run from the layout's letter through contiguous ranges and the
 * keypad table to a switch over single keys, and the first match wins.
 */
#include "platform/display/sdl/SdlKeymap.h"

namespace plat {

namespace {

// The key between left Shift and Z on ISO keyboards.
constexpr UINT kVkOem102 = 0xE2;

// Answers 0 for a scancode outside the table. Keypad Enter and the four operators are left out
// because Num Lock does not change them; the caller's switch maps those.
UINT KeypadKey(SDL_Scancode sc, bool numLock) {
    struct Pad {
        SDL_Scancode sc;
        UINT withNumLock;
        UINT withoutNumLock;
    };
    static constexpr Pad kPad[] = {
        {SDL_SCANCODE_KP_0, VK_NUMPAD0 + 0, VK_INSERT},  {SDL_SCANCODE_KP_1, VK_NUMPAD0 + 1, VK_END},
        {SDL_SCANCODE_KP_2, VK_NUMPAD0 + 2, VK_DOWN},    {SDL_SCANCODE_KP_3, VK_NUMPAD0 + 3, VK_NEXT},
        {SDL_SCANCODE_KP_4, VK_NUMPAD0 + 4, VK_LEFT},    {SDL_SCANCODE_KP_5, VK_NUMPAD0 + 5, VK_CLEAR},
        {SDL_SCANCODE_KP_6, VK_NUMPAD0 + 6, VK_RIGHT},   {SDL_SCANCODE_KP_7, VK_NUMPAD0 + 7, VK_HOME},
        {SDL_SCANCODE_KP_8, VK_NUMPAD0 + 8, VK_UP},      {SDL_SCANCODE_KP_9, VK_NUMPAD0 + 9, VK_PRIOR},
        {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, VK_DELETE},
    };
    for (const Pad& p : kPad)
        if (p.sc == sc) return numLock ? p.withNumLock : p.withoutNumLock;
    return 0;
}

}  // namespace

UINT VirtualKeyFromSdl(SDL_Scancode sc, SDL_Keycode sym, bool numLock) {
    // Must come before the positional tests: on a French layout the key at the semicolon position
    // yields SDLK_m, so it answers 'M' here and never reaches VK_OEM_1.
    if (sym >= SDLK_a && sym <= SDLK_z) return 'A' + static_cast<UINT>(sym - SDLK_a);
    // Reached when the layout gives no Latin letter: on a Russian layout the key at position A has
    // a Cyrillic sym, and its scancode still answers 'A'.
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'A' + static_cast<UINT>(sc - SDL_SCANCODE_A);
    // SDL numbers the digit row 1..9 then 0.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + static_cast<UINT>(sc - SDL_SCANCODE_1);
    // Kept out of the range above, where 0 as the tenth key would give '1' + 9, which is ':'.
    if (sc == SDL_SCANCODE_0) return '0';
    // Both numberings run unbroken from F1 to F12, so F5 is VK_F1 + 4. F13 and up fall through to
    // 0.
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return VK_F1 + static_cast<UINT>(sc - SDL_SCANCODE_F1);
    // No table entry holds code 0, so 0 can mean "not in the table" and lets the switch decide.
    if (UINT pad = KeypadKey(sc, numLock)) return pad;

    switch (sc) {
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
        case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
        case SDL_SCANCODE_BACKSPACE: return VK_BACK;
        case SDL_SCANCODE_TAB: return VK_TAB;
        case SDL_SCANCODE_SPACE: return VK_SPACE;
        // Shift, Ctrl and Alt lose their side here, while the two GUI keys below keep theirs.
        case SDL_SCANCODE_LSHIFT:
        case SDL_SCANCODE_RSHIFT: return VK_SHIFT;
        case SDL_SCANCODE_LCTRL:
        case SDL_SCANCODE_RCTRL: return VK_CONTROL;
        case SDL_SCANCODE_LALT:
        case SDL_SCANCODE_RALT: return VK_MENU;
        case SDL_SCANCODE_LGUI: return VK_LWIN;
        case SDL_SCANCODE_RGUI: return VK_RWIN;
        case SDL_SCANCODE_APPLICATION: return VK_APPS;
        case SDL_SCANCODE_CAPSLOCK: return VK_CAPITAL;
        case SDL_SCANCODE_NUMLOCKCLEAR: return VK_NUMLOCK;
        case SDL_SCANCODE_SCROLLLOCK: return VK_SCROLL;
        case SDL_SCANCODE_PAUSE: return VK_PAUSE;
        case SDL_SCANCODE_PRINTSCREEN: return VK_SNAPSHOT;
        case SDL_SCANCODE_INSERT: return VK_INSERT;
        case SDL_SCANCODE_DELETE: return VK_DELETE;
        case SDL_SCANCODE_HOME: return VK_HOME;
        case SDL_SCANCODE_END: return VK_END;
        case SDL_SCANCODE_PAGEUP: return VK_PRIOR;
        case SDL_SCANCODE_PAGEDOWN: return VK_NEXT;
        case SDL_SCANCODE_LEFT: return VK_LEFT;
        case SDL_SCANCODE_UP: return VK_UP;
        case SDL_SCANCODE_RIGHT: return VK_RIGHT;
        case SDL_SCANCODE_DOWN: return VK_DOWN;
        case SDL_SCANCODE_KP_DIVIDE: return VK_DIVIDE;
        case SDL_SCANCODE_KP_MULTIPLY: return VK_MULTIPLY;
        case SDL_SCANCODE_KP_MINUS: return VK_SUBTRACT;
        case SDL_SCANCODE_KP_PLUS: return VK_ADD;
        case SDL_SCANCODE_SEMICOLON: return VK_OEM_1;
        case SDL_SCANCODE_EQUALS: return VK_OEM_PLUS;
        case SDL_SCANCODE_COMMA: return VK_OEM_COMMA;
        case SDL_SCANCODE_MINUS: return VK_OEM_MINUS;
        case SDL_SCANCODE_PERIOD: return VK_OEM_PERIOD;
        case SDL_SCANCODE_SLASH: return VK_OEM_2;
        case SDL_SCANCODE_GRAVE: return VK_OEM_3;
        case SDL_SCANCODE_LEFTBRACKET: return VK_OEM_4;
        case SDL_SCANCODE_BACKSLASH:
        case SDL_SCANCODE_NONUSHASH: return VK_OEM_5;
        case SDL_SCANCODE_RIGHTBRACKET: return VK_OEM_6;
        case SDL_SCANCODE_APOSTROPHE: return VK_OEM_7;
        case SDL_SCANCODE_NONUSBACKSLASH: return kVkOem102;
        default: return 0;
    }
}

}  // namespace plat
