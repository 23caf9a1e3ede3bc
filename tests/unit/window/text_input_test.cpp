// Typed characters: WM_CHAR from the screen's text while a window wants
// text input, from the key codes where the screen gives no text, never
// both; Alt's characters as WM_SYSCHAR only; text input off again once its
// window lets go or is gone.
#include <string>
#include <vector>

#include "tests/unit/support/WindowTestSupport.h"

using testsupport::MemoryScreenTest;
using testsupport::seen;

namespace {

class TextInput : public MemoryScreenTest {
protected:
    void SetUp() override {
        MemoryScreenTest::SetUp();
        top = makeTopLevel(100, 100, 300, 200);
        field = makeChild(top, 10, 10, 100, 20);
        SetFocus(field);
        drain();
        seen().clear();
    }

    // A key as a real screen reports it: its press, the text it typed
    // (while text input is on), its release.
    void type(UINT vk, const std::string& text, bool alt = false) {
        screen->injectKey(vk, true, false, alt);
        screen->injectText(text, alt);
        screen->injectKey(vk, false, false, alt);
        drain();
    }

    std::vector<WPARAM> received(UINT msg) const {
        std::vector<WPARAM> out;
        for (const auto& s : seen())
            if (s.hwnd == field && s.msg == msg) out.push_back(s.wp);
        return out;
    }

    HWND top = nullptr;
    HWND field = nullptr;
};

TEST_F(TextInput, EachCharacterComesOnceWhetherTheScreenTypesItOrNot) {
    plat::WindowSystem& ws = plat::WindowSystem::instance();
    for (bool screenTypes : {true, false}) {
        SCOPED_TRACE(screenTypes ? "the screen delivers text" : "characters from the key codes");
        screen->setDeliversText(screenTypes);
        ws.wantTextInput(field, true);
        EXPECT_TRUE(screen->textInputOn());
        EXPECT_EQ(ws.textFromScreen(), screenTypes);
        seen().clear();
        type('A', "a");
        type(VK_OEM_2, "/");
        type(VK_SPACE, " ");
        type(VK_BACK, "");
        type(VK_RETURN, "");
        EXPECT_EQ(received(WM_CHAR), (std::vector<WPARAM>{'a', '/', ' ', '\b', '\r'}));
        ws.wantTextInput(field, false);
        EXPECT_FALSE(screen->textInputOn());
    }
}

TEST_F(TextInput, TheScreensTextFollowsTheLayoutAndTheInputMethod) {
    plat::WindowSystem::instance().wantTextInput(field, true);
    // A German layout types 'z' with the key at Y, and Shift+7 is '/'.
    type('Y', "z");
    screen->injectKey(VK_SHIFT, true);
    type('7', "/");
    screen->injectKey(VK_SHIFT, false);
    // An input method commits a word with no key of its own.
    screen->injectText("日本\xC3\xA9");
    // Bytes that are no UTF-8 type nothing.
    screen->injectText("\xFF\x80x");
    drain();
    EXPECT_EQ(received(WM_CHAR), (std::vector<WPARAM>{'z', '/', 0x65E5, 0x672C, 0xE9, 'x'}));
}

TEST_F(TextInput, AltTypesOnlyTheKeysSystemCharacter) {
    plat::WindowSystem::instance().wantTextInput(field, true);
    type('M', "m", true);
    EXPECT_TRUE(received(WM_CHAR).empty());
    EXPECT_EQ(received(WM_SYSCHAR), std::vector<WPARAM>{'m'});
    // Ctrl with a letter is a control character, typed by the key alone.
    seen().clear();
    screen->injectKey(VK_CONTROL, true);
    type('A', "");
    screen->injectKey(VK_CONTROL, false);
    drain();
    EXPECT_EQ(received(WM_CHAR), std::vector<WPARAM>{1});
}

TEST_F(TextInput, TextInputEndsWithItsWindowAndBelongsToTheLastToAsk) {
    plat::WindowSystem& ws = plat::WindowSystem::instance();
    HWND other = makeChild(top, 10, 40, 100, 20, 101);
    ws.wantTextInput(field, true);
    ws.wantTextInput(other, true);
    ws.wantTextInput(field, false);  // no longer the owner: changes nothing
    EXPECT_TRUE(screen->textInputOn());
    EXPECT_TRUE(ws.textFromScreen());
    DestroyWindow(other);
    EXPECT_FALSE(screen->textInputOn());
    EXPECT_FALSE(ws.textFromScreen());
    // Without text input the keys type again, and the screen's text (of
    // which a real screen sends none now) is not there to double them.
    seen().clear();
    type('Q', "q");
    EXPECT_EQ(received(WM_CHAR), std::vector<WPARAM>{'q'});
}

}  // namespace
