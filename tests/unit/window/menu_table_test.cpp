// The menu table alone: one system menu per owner, what appending, reverting
// and forgetting do to it, and the runner's answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/resource/ResourceRegistry.h"
#include "platform/window/MenuTable.h"
#include "platform/window/WinApi.h"

namespace {

using plat::Menu;
using plat::MenuTable;

// Turns a plain number into a handle with no window behind it; these tests only pass such handles
// in and compare them.
HWND handle(std::uintptr_t n) { return reinterpret_cast<HWND>(n); }

// Shows each item as its decimal id, a space and its text, so a separator reads "0 " with the
// space kept. A handle the table does not know gives an empty list, the same as a menu without
// items would, which is why the tests for a dropped menu ask find() instead.
std::vector<std::string> texts(MenuTable& t, HMENU m) {
    std::vector<std::string> out;
    if (const Menu* menu = t.find(m))
        for (const auto& item : menu->items) out.push_back(std::to_string(item.id) + " " + item.text);
    return out;
}

// Holds only for a menu made while the program's language is Chinese, and the order counts: move,
// separator, close.
const std::vector<std::string> kStandard{std::to_string(SC_MOVE) + " 移动(&M)", "0 ",
                                         std::to_string(SC_CLOSE) + " 关闭(&C)\tAlt+F4"};

TEST(MenuTable, EachOwnerHasOneSystemMenuThatRevertingAndForgettingTakeAway) {
    MenuTable t;
    const HWND a = handle(0x10000), b = handle(0x10004);
    const HMENU ma = t.systemMenu(a, false);
    ASSERT_NE(ma, nullptr);
    EXPECT_EQ(t.systemMenu(a, false), ma) << "asked again: the same menu";
    EXPECT_EQ(texts(t, ma), kStandard);
    const HMENU mb = t.systemMenu(b, false);
    EXPECT_NE(mb, ma);

    EXPECT_TRUE(t.append(ma, MF_SEPARATOR, 0x99, "ignored"));
    EXPECT_TRUE(t.append(ma, MF_STRING, 0x10, "关于 Pelmora(&A)..."));
    std::vector<std::string> appended = kStandard;
    appended.push_back("0 ");  // a separator keeps no id and no text
    // The id was appended as 0x10 and is printed in decimal, hence 16.
    appended.push_back("16 关于 Pelmora(&A)...");
    EXPECT_EQ(texts(t, ma), appended);
    EXPECT_EQ(texts(t, mb), kStandard) << "another owner's menu is untouched";

    // Reverting returns null and makes no new menu; the next call with false does that.
    EXPECT_EQ(t.systemMenu(a, true), nullptr);
    EXPECT_EQ(t.find(ma), nullptr) << "reverted: the menu is gone";
    EXPECT_FALSE(t.append(ma, MF_STRING, 1, "late"));
    const HMENU fresh = t.systemMenu(a, false);
    EXPECT_NE(fresh, ma) << "a reverted menu's handle is not used again";
    EXPECT_EQ(texts(t, fresh), kStandard) << "what was appended went with it";

    t.forget(b);
    EXPECT_EQ(t.find(mb), nullptr);
    // This menu belongs to a, so forgetting b must leave it in place.
    EXPECT_NE(t.find(fresh), nullptr);
}

// The window's own items are in the program's language, each with its
// access key; a menu made before the language changed keeps its words.
TEST(MenuTable, TheStandardItemsSpeakTheProgramsLanguage) {
    MenuTable t;
    const HMENU chinese = t.systemMenu(handle(0x10000), false);
    // The language is set outside the table and outlives it, so it is put back below before
    // anything is compared: the other tests here expect Chinese items.
    plat::SetUiLanguage(LANG_ENGLISH_US);
    const HMENU english = t.systemMenu(handle(0x10004), false);
    plat::SetUiLanguage(LANG_CHINESE_PRC);
    EXPECT_EQ(texts(t, chinese), kStandard);
    EXPECT_EQ(texts(t, english), (std::vector<std::string>{std::to_string(SC_MOVE) + " &Move", "0 ",
                                                           std::to_string(SC_CLOSE) + " &Close\tAlt+F4"}));
}

TEST(MenuTable, ModifyingAnItemFindsItByItsCommandOnly) {
    MenuTable t;
    const HMENU m = t.systemMenu(handle(0x10000), false);
    ASSERT_TRUE(t.append(m, MF_STRING, 0x40, "录像(&R)"));
    // The item is changed where it stands and keeps its id, 0x40, which prints as 64.
    EXPECT_TRUE(t.modify(m, 0x40, MF_STRING, 0x40, "停止录像(&R)"));
    std::vector<std::string> want = kStandard;
    want.push_back("64 停止录像(&R)");
    EXPECT_EQ(texts(t, m), want);
    // No item of that command, a separator's id 0, a handle that is no menu.
    EXPECT_FALSE(t.modify(m, 0x50, MF_STRING, 0x50, "x"));
    // The standard menu's separator does have id 0, so a search by id alone would find it and turn
    // it into a text item.
    EXPECT_FALSE(t.modify(m, 0, MF_STRING, 0x60, "x"));
    EXPECT_FALSE(t.modify(reinterpret_cast<HMENU>(0x99), 0x40, MF_STRING, 0x40, "x"));
    EXPECT_EQ(texts(t, m), want);
    EXPECT_EQ(::ModifyMenuA(m, 3, MF_BYPOSITION | MF_STRING, 0x40, "x"), FALSE) << "by position is not served";
}

TEST(MenuTable, TheRunnerAnswersForAMenuAndWorksOnACopy) {
    MenuTable t;
    const HWND owner = handle(0x10000);
    const HMENU m = t.systemMenu(owner, false);
    const POINT at{12, 34};
    EXPECT_EQ(t.run(owner, m, at), 0u) << "no runner installed: no menu opens";

    int calls = 0;
    t.setRunner([&](HWND o, const Menu& menu, POINT p) -> UINT_PTR {
        ++calls;
        EXPECT_EQ(o, owner);
        EXPECT_EQ(p.x, 12);
        EXPECT_EQ(p.y, 34);
        // This drops the table's own menu while the reference passed to the runner is still in
        // use; the next line reads that reference, which works only if it does not point into the
        // table.
        t.systemMenu(owner, true);  // the owner drops its menu while it is open
        // Three items are the standard menu unharmed, and the last one's id is SC_CLOSE; any other
        // size answers 0 and fails the check below.
        return menu.items.size() == 3 ? menu.items.back().id : 0;
    });
    EXPECT_EQ(t.run(owner, m, at), static_cast<UINT_PTR>(SC_CLOSE)) << "the runner's menu outlived the revert";
    EXPECT_EQ(calls, 1);
    // The revert inside the first run removed m, so this run ends before the runner is reached and
    // the call count stays at 1.
    EXPECT_EQ(t.run(owner, m, at), 0u) << "a handle that is no menu opens nothing";
    EXPECT_EQ(calls, 1);
}

}  // namespace
