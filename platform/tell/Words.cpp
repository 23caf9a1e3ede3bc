/*
 * Holds the operator's texts in one English and Chinese table and picks the column for the
 * interface language. Say casts a Word straight to a row index, so the rows must stand in the
 * order of the enum. The language is worked out from the environment the first time it is asked
 * for and then kept in one atomic, which SetUiLanguage can overwrite. Every Say without a language
 * reads that atomic again, so a change shows from the next lookup on, while a pointer handed out
 * earlier still points to the text of the earlier language.
 */
#include "platform/tell/Words.h"

#include <atomic>
#include <cstdlib>

namespace plat {

namespace {

// 0 means not chosen yet, which is why UiLanguage tests for it and why storing 0 starts the choice
// again. It is atomic because lookups may come from different threads without a lock.
std::atomic<WORD> g_uiLanguage{0};

// Gives the last column a readable name in the rows whose two texts are meant to be identical, so
// that an equal pair marked false stands out as a translation left undone.
constexpr bool kSame = true;

// In the order of Word: Say indexes it, and the table's test checks it.
const WordRow kWords[] = {
    {Word::LineLabel, "Line", "串口", false},
    {Word::CameraLabel, "Camera", "摄像头", false},
    {Word::SentLabel, "Sent", "已发送", false},
    {Word::NothingKnown, "—", "—", kSame},
    {Word::LineNotOpened, "not yet opened", "尚未打开", false},
    {Word::LineOpen, "open", "已打开", false},
    {Word::LineSaturated, "saturated", "饱和", false},
    {Word::LineLost, "lost", "断开", false},
    {Word::LineRefused, "refused", "拒绝", false},
    {Word::LineOpenAgain, "open again", "已重新打开", false},
    {Word::LineHeld, "held", "受阻", false},
    {Word::LineSending, "sending", "发送中", false},
    {Word::CameraNone, "none", "无", false},
    {Word::CameraConnecting, "connecting", "连接中", false},
    {Word::CameraLive, "live", "实时", false},
    {Word::CameraStalled, "stalled", "停滞", false},
    {Word::CameraEnded, "ended", "已结束", false},
    {Word::CameraRefused, "refused", "拒绝", false},
    {Word::SaturatedCount, "saturated: %llu pushes refused", "饱和：已拒绝 %llu 次推动", false},
    {Word::HeldCount, "held: %llu bytes waiting", "受阻：%llu 字节等待发送", false},
    {Word::LiveRate, "live, %d pictures/s", "实时，%d 帧/秒", false},
    {Word::ByMouse, "mouse", "鼠标", false},
    {Word::ByKey, "key", "按键", false},
    {Word::ByGamepad, "gamepad", "游戏手柄", false},
    {Word::ByGamepadButton, "gamepad button", "手柄按键", false},
    {Word::ReasonColon, ": ", "：", false},
    {Word::RecordingTime, "REC %u:%02u, %llu dropped", "REC %u:%02u，已丢弃 %llu 帧", false},
    {Word::KeyBackspace, "Backspace", "Backspace", kSame},
    {Word::KeyTab, "Tab", "Tab", kSame},
    {Word::KeyEnter, "Enter", "Enter", kSame},
    {Word::KeyShift, "Shift", "Shift", kSame},
    {Word::KeyCtrl, "Ctrl", "Ctrl", kSame},
    {Word::KeyEsc, "Esc", "Esc", kSame},
    {Word::KeySpace, "Space", "Space", kSame},
    {Word::PictureSaved, "Saved ", "已保存 ", false},
    {Word::PictureNotSaved, "Picture not saved: ", "图片未保存：", false},
    {Word::RecordingSaved, "Recording saved: ", "已保存录像 ", false},
    {Word::RecordingStopped, "Recording stopped: ", "录像已停止：", false},
    {Word::RecordingNotSaved, "Recording not saved: ", "录像未保存：", false},
    {Word::NothingRecorded, "Nothing recorded: ", "未录像：", false},
    {Word::MenuMove, "&Move", "移动(&M)", false},
    {Word::MenuClose, "&Close\tAlt+F4", "关闭(&C)\tAlt+F4", false},
    {Word::AboutCaption, "About Pelmora", "关于 Pelmora", false},
    {Word::AboutVersion, "Pelmora version 1.0", "Pelmora 1.0 版", false},
    {Word::AboutDescription, "Camera mount console", "摄像机云台控制台", false},
    {Word::AboutOk, "OK", "确定", false},
    {Word::SteerButton, "Enter for camera control", "回车进行摄向头控制", false},
    {Word::AboutMenu, "&About Pelmora...", "关于 Pelmora(&A)...", false},
    {Word::SavePictureMenu, "&Save picture", "保存图片(&S)", false},
    {Word::RecordMenu, "&Record", "录像(&R)", false},
    {Word::StopRecordingMenu, "Stop &recording", "停止录像(&R)", false},
    {Word::PauseSteeringMenu, "Pause s&teering", "暂停操纵(&T)", false},
    {Word::ResumeSteeringMenu, "Resume s&teering", "恢复操纵(&T)", false},
    {Word::SteeringPaused, "Steering paused: Enter or a click on the button resumes",
     "操纵已暂停：按回车键或点击按钮恢复", false},
    {Word::LineNotChosen, "not chosen", "未选择", false},
    {Word::LineNone, "none", "无", false},
    {Word::LineSwitching, "switching to the device chosen", "正在切换到所选设备", false},
    {Word::CameraNotChosen, "not chosen", "未选择", false},
    {Word::DetailsInDevices, "details: Devices…", "详情：设备…", false},
    {Word::DeviceReady, "ready", "就绪", false},
    {Word::DeviceInUse, "in use by %s", "被 %s 占用", false},
    {Word::DeviceHolder, "%s (process %d)", "%s（进程 %d）", false},
    {Word::ListSeparator, ", ", "、", false},
    {Word::DeviceNoPermission, "no permission: add yourself to the %s group, then log in again",
     "无权限：请把自己加入 %s 组，然后重新登录", false},
    {Word::DeviceOwnerOnly, "no permission: only the device's owner may open it", "无权限：只有设备的所有者能打开它",
     false},
    {Word::MountNoneEntry, "None", "无", false},
    {Word::CameraSimulatedEntry, "simulated camera", "模拟摄像头", false},
    {Word::CameraNoneEntry, "none", "无", false},
    {Word::OriginEnvironment, "set by %s", "由 %s 设定", false},
    {Word::OriginSettingsFile, "from the settings file %s, line %d", "来自设置文件 %s 第 %d 行", false},
    {Word::OriginDefault, "the default", "默认", false},
    {Word::OriginEmptyVariable, "not chosen: %s is set but empty", "未选择：%s 已设定但为空", false},
    {Word::OriginEmptyInFile, "not chosen: empty in the settings file %s, line %d", "未选择：设置文件 %s 第 %d 行为空",
     false},
    {Word::FolderFromSettingsFile, "from the settings file %s", "来自设置文件 %s", false},
    {Word::GamepadNamed, "gamepad: ", "游戏手柄：", false},
    {Word::GamepadUnplugged, "gamepad unplugged: ", "游戏手柄已拔出：", false},
    {Word::DevicesMenu, "&Devices…", "设备(&D)…", false},
    {Word::DevicesCaption, "Devices", "设备", false},
    {Word::DevicesMountGroup, "&Mount", "云台(&M)", false},
    {Word::DevicesFoundLabel, "Found:", "已找到：", false},
    {Word::DevicesPathLabel, "&Path:", "路径(&P)：", false},
    {Word::DevicesStateLabel, "State:", "状态：", false},
    {Word::DevicesCameraGroup, "&Camera", "摄像头(&C)", false},
    {Word::DevicesSourceLabel, "&Source:", "来源(&S)：", false},
    {Word::DevicesFoldersGroup, "&Folders", "文件夹(&F)", false},
    {Word::DevicesPicturesLabel, "P&ictures:", "图片(&I)：", false},
    {Word::DevicesVideosLabel, "&Videos:", "录像(&V)：", false},
    {Word::DevicesCancel, "Cancel", "取消", false},
    {Word::DevicesMarkedEntry, "%s: %s", "%s：%s", false},
    {Word::DevicesPicturesNow, "Pictures go to %s (%s)", "图片保存到 %s（%s）", false},
    {Word::DevicesVideosNow, "Recordings go to %s (%s)", "录像保存到 %s（%s）", false},
};
// Catches a Word added without a row, or a row without a Word, when compiling. It compares only
// the numbers: two rows swapped still pass here, and Say would then return the wrong text. Where a
// text is a printf format, both columns must take the same conversions in the same order, since
// the caller passes the same arguments whichever column it gets.
static_assert(sizeof kWords / sizeof kWords[0] == static_cast<std::size_t>(Word::Count), "one row per word");

}  // namespace

// Compares with case, and only at the start of the name: "zh_TW" and "zh" are Chinese,
// "en_US.UTF-8" and "de_DE" fall through to English.
WORD LanguageForLocale(const std::string& locale) {
    // rfind with position 0 can match only at the very start, so this is a prefix test: "C.UTF-8"
    // counts as the C locale. The dot is part of the prefix, so that no other name beginning with
    // C is taken for it.
    if (locale.empty() || locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0) return LANG_CHINESE_PRC;
    if (locale.rfind("zh", 0) == 0) return LANG_CHINESE_PRC;
    return LANG_ENGLISH_US;
}

// The fast path is a single atomic load. The environment is read only while the stored value is 0,
// so a variable changed later goes unnoticed until SetUiLanguage(0).
WORD UiLanguage() {
    WORD language = g_uiLanguage.load();
    if (language != 0) return language;
    std::string locale;
    // The order is the precedence: the first variable with a value wins and the rest are not
    // looked at. With LC_ALL set but empty and LANG=en_US.UTF-8, LC_ALL is passed over and the
    // answer is English.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // getenv gives null for an unset variable, so the pointer has to be tested before it is
        // read or assigned to the string.
        if (value && *value) {
            locale = value;
            break;
        }
    }
    // With none of the three set, locale is still empty here, which LanguageForLocale treats like
    // the C locale.
    language = LanguageForLocale(locale);
    g_uiLanguage.store(language);
    return language;
}

// The value is stored unchecked. Say compares it only with Chinese (PRC), so any other value but 0
// selects the English column.
void SetUiLanguage(WORD language) { g_uiLanguage.store(language); }

const char* Say(Word word, WORD language) {
    const auto i = static_cast<std::size_t>(word);
    // Keeps Word::Count, and any value cast from outside the enum, from reading past the table; a
    // negative one turns into a huge index and is caught too. The result is an empty text and not
    // null, so callers can build a std::string from it directly.
    if (i >= static_cast<std::size_t>(Word::Count)) return "";
    // A language passed in explicitly is used as it is: 0 here means English, not the choice from
    // the environment.
    return language == LANG_CHINESE_PRC ? kWords[i].chinese : kWords[i].english;
}

const char* Say(Word word) { return Say(word, UiLanguage()); }

// count is written without a test, so it must not be null. The rows are static and belong to the
// table; the caller does not free them.
const WordRow* WordTable(std::size_t* count) {
    *count = sizeof kWords / sizeof kWords[0];
    return kWords;
}

}  // namespace plat
