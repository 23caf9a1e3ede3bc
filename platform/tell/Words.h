// The operator's words, in both of the program's languages, in one table:
// the status strip's, the notices', the window system's own menu and the
// program's resources. The interface language is chosen once from the
// locale; every word is looked up in it.
//
// Any thread. Words are static text: the pointers stay valid.
#pragma once

#include <string>

#include "platform/base/WindowConstants.h"
#include "platform/base/WinTypes.h"

namespace plat {

// The language words and resources are looked up in. Chosen once from the
// locale the way a user's interface language is: the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty. A Chinese locale ("zh",
// "zh_CN.UTF-8", ...) and the C or POSIX locale (or none) give Chinese
// (PRC), the program's own language; any other gives English (US).
WORD UiLanguage();
// The language a locale name stands for, by the rule above.
WORD LanguageForLocale(const std::string& locale);
// Replaces the choice (tests, and a later locale change); 0 goes back to
// choosing from the environment.
void SetUiLanguage(WORD language);

enum class Word {
    // The status strip: its labels, each state, and how a command is shown.
    LineLabel,
    CameraLabel,
    SentLabel,
    NothingKnown,
    LineNotOpened,
    LineOpen,
    LineSaturated,
    LineLost,
    LineRefused,
    LineOpenAgain,
    LineHeld,
    LineSending,
    CameraNone,
    CameraConnecting,
    CameraLive,
    CameraStalled,
    CameraEnded,
    CameraRefused,
    SaturatedCount,  // printf: the pushes refused (%llu)
    HeldCount,       // printf: the bytes waiting (%llu)
    LiveRate,        // printf: pictures a second (%d)
    ByMouse,
    ByKey,
    ByGamepad,
    ByGamepadButton,
    ReasonColon,    // between a state and its reason
    RecordingTime,  // printf: minutes (%u), seconds (%02u), frames dropped (%llu)
    KeyBackspace,
    KeyTab,
    KeyEnter,
    KeyShift,
    KeyCtrl,
    KeyEsc,
    KeySpace,
    // Notices: the words before what they are about.
    PictureSaved,
    PictureNotSaved,
    RecordingSaved,
    RecordingStopped,
    RecordingNotSaved,
    NothingRecorded,
    // The window system's own items of a system menu.
    MenuMove,
    MenuClose,
    // The program's resources.
    AboutCaption,
    AboutVersion,
    AboutDescription,
    AboutOk,
    SteerButton,
    AboutMenu,
    SavePictureMenu,
    RecordMenu,
    StopRecordingMenu,
    PauseSteeringMenu,
    ResumeSteeringMenu,
    SteeringPaused,
    // The devices: states of a choice, the strip's pointer to the Devices
    // dialog, and the dialog's lists, marks and origins.
    LineNotChosen,
    LineNone,
    LineSwitching,
    CameraNotChosen,
    DetailsInDevices,
    DeviceReady,
    DeviceInUse,         // printf: the holders (%s)
    DeviceHolder,        // printf: a program's name (%s), its process (%d)
    ListSeparator,       // between the holders
    DeviceNoPermission,  // printf: the group (%s)
    DeviceOwnerOnly,
    MountNoneEntry,
    CameraSimulatedEntry,
    CameraNoneEntry,
    OriginEnvironment,   // printf: the variable (%s)
    OriginSettingsFile,  // printf: the file (%s), the line (%d)
    OriginDefault,
    OriginEmptyVariable,     // printf: the variable (%s)
    OriginEmptyInFile,       // printf: the file (%s), the line (%d)
    FolderFromSettingsFile,  // printf: the file (%s)
    // Notices of the game controller, before its name.
    GamepadNamed,
    GamepadUnplugged,
    // The Devices dialog: its system-menu entry and its template's texts,
    // and how it shows a listed device and the folders in use.
    DevicesMenu,
    DevicesCaption,
    DevicesMountGroup,
    DevicesFoundLabel,
    DevicesPathLabel,
    DevicesStateLabel,
    DevicesCameraGroup,
    DevicesSourceLabel,
    DevicesFoldersGroup,
    DevicesPicturesLabel,
    DevicesVideosLabel,
    DevicesCancel,
    DevicesMarkedEntry,  // printf: the mark (%s), the entry (%s)
    DevicesPicturesNow,  // printf: the folder (%s), where the setting came from (%s)
    DevicesVideosNow,    // printf: the folder (%s), where the setting came from (%s)
    Count
};

// The word in UiLanguage(), or in `language` (English for any language but
// Chinese).
const char* Say(Word word);
const char* Say(Word word, WORD language);

// A row of the table, for whoever checks it whole.
struct WordRow {
    Word word;
    const char* english;
    const char* chinese;
    // Written alike in both on purpose: the names on the keys, a dash.
    bool same;
};
const WordRow* WordTable(std::size_t* count);

}  // namespace plat
