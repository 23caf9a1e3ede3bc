/*
 * Builds the program's dialogs, strings, version block and stored control settings in memory and
 * hands them, with the icon, to the platform's resource registry. For each entry of kLanguages,
 * TextsIn collects the words once, and the dialog builders and RegisterStrings both draw on that
 * one Texts, so a language is registered as a whole. The builders only return DialogTemplate
 * values; RegisterDialog turns them into bytes and registers them under id and language. A piece
 * that cannot be built is reported through Refused and left out, while the rest still goes in.
 */
#include "res/Resources.h"

#include <string>
#include <vector>

#include "platform/serial/CommStateBlock.h"
#include "platform/resource/DialogTemplateWriter.h"
#include "platform/resource/ResourceDialogInit.h"
#include "platform/resource/ResourceRegistry.h"
#include "platform/resource/ResourceStringTable.h"
#include "platform/resource/VersionInfoWriter.h"
#include "platform/tell/Tell.h"
#include "platform/base/WinTypes.h"
#include "res/resource.h"
#include "framework/AfxRes.h"

// pelmora.ico as bytes; tools/make_icon.py writes both files.
#include "res/pelmora_ico.inc"

namespace {

using plat::DialogItem;
using plat::DialogTemplate;
using plat::NameOrOrdinal;

// DS_SETFONT tells a reader of the template that a point size and a face name follow the caption,
// so the bit has to stay as long as Frame fills in a font.
constexpr DWORD kAboutStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
// WS_VISIBLE makes the main dialog show as soon as it is created. The About box and the Devices
// dialog use kAboutStyle, without the bit, so showing them is left to whoever runs them.
constexpr DWORD kMainStyle = kAboutStyle | WS_VISIBLE;
// The sum is 0x80000000 (popup) + 0x00C00000 (caption) + 0x00080000 (system menu) + 0x80 (modal
// frame) + 0x40 (font). The check stops the build if a constant of the platform headers has
// another value.
static_assert(kAboutStyle == 0x80C800C0, "About box style");
static_assert(kMainStyle == 0x90C800C0, "main dialog style");

// A class name in braces is a class id: it names an OLE control instead of a window class. The
// control's settings do not fit in a dialog template; they travel in the RT_DLGINIT resource that
// RegisterDialogInit makes for the same control id.
constexpr char kCommControlClass[] = "{648A5600-2C6E-101B-82B6-000000000014}";

// The texts of one resource language, from the operator's words
// (platform/tell/Words.h). The geometry and the dialog font are the same in
// both, so the window has the same size whatever the language.
struct Texts {
    // Both the language the words are in and the key they are registered under, so the two cannot
    // drift apart.
    WORD language;
    // The pointers from here on are what plat::Say returned. Texts frees nothing, and a copy
    // shares the same strings.
    const char* aboutCaption;
    const char* aboutVersion;
    const char* aboutLine2;
    const char* ok;
    const char* steerButton;
    const char* aboutMenu;
    const char* savePicture;
    const char* record;
    const char* stopRecording;
    const char* pauseSteering;
    const char* resumeSteering;
    const char* steeringPaused;
    const char* devicesMenu;
    const char* devicesCaption;
    const char* mountGroup;
    const char* foundLabel;
    const char* pathLabel;
    const char* stateLabel;
    const char* cameraGroup;
    const char* sourceLabel;
    const char* foldersGroup;
    const char* picturesLabel;
    const char* videosLabel;
    const char* cancel;
    const char* markedEntry;
    const char* picturesNow;
    const char* videosNow;
};

// Looks up the words for one language. It is called once per pass of the loop in
// RegisterProgramResources.
Texts TextsIn(WORD language) {
    using plat::Say;
    using plat::Word;
    // The values are matched to the fields of Texts by position alone: the fourth,
    // AboutDescription, fills aboutLine2. The fields after the first share one type, so two
    // swapped lines would still compile and put the wrong words on a control. A new field needs
    // its line at the same place here.
    return {language,
            Say(Word::AboutCaption, language),
            Say(Word::AboutVersion, language),
            Say(Word::AboutDescription, language),
            Say(Word::AboutOk, language),
            Say(Word::SteerButton, language),
            Say(Word::AboutMenu, language),
            Say(Word::SavePictureMenu, language),
            Say(Word::RecordMenu, language),
            Say(Word::StopRecordingMenu, language),
            Say(Word::PauseSteeringMenu, language),
            Say(Word::ResumeSteeringMenu, language),
            Say(Word::SteeringPaused, language),
            Say(Word::DevicesMenu, language),
            Say(Word::DevicesCaption, language),
            Say(Word::DevicesMountGroup, language),
            Say(Word::DevicesFoundLabel, language),
            Say(Word::DevicesPathLabel, language),
            Say(Word::DevicesStateLabel, language),
            Say(Word::DevicesCameraGroup, language),
            Say(Word::DevicesSourceLabel, language),
            Say(Word::DevicesFoldersGroup, language),
            Say(Word::DevicesPicturesLabel, language),
            Say(Word::DevicesVideosLabel, language),
            Say(Word::DevicesCancel, language),
            Say(Word::DevicesMarkedEntry, language),
            Say(Word::DevicesPicturesNow, language),
            Say(Word::DevicesVideosNow, language)};
}

// The program's own language first; English for every other locale.
constexpr WORD kLanguages[] = {LANG_CHINESE_PRC, LANG_ENGLISH_US};

// Reports and returns; it does not stop the program. A caller that has nothing to register must
// return by itself, as RegisterDialog does.
void Refused(const std::string& what) { plat::Tell(plat::Part::resources(), plat::Severity::Error, what); }

// A dialog of the program's font, 9-point 宋体, with no controls yet.
DialogTemplate Frame(plat::DialogTemplateForm form, DWORD style, short cx, short cy, const char* caption) {
    // What is not set here keeps the defaults of DialogTemplate; MainDialog adds the fields that
    // only it needs.
    DialogTemplate dlg;
    dlg.form = form;
    dlg.style = style;
    dlg.cx = cx;
    dlg.cy = cy;
    dlg.caption = caption;
    // Positions and sizes in a dialog template are in dialog units, which are derived from the
    // dialog's font. Another face or point size would therefore rescale the whole layout, not just
    // the lettering.
    dlg.font.pointSize = 9;
    dlg.font.face = "宋体";
    return dlg;
}

// The size and positions are fixed numbers, so a longer wording in Texts does not widen its
// control: the two text lines have 119 units each.
DialogTemplate AboutBox(const Texts& t) {
    DialogTemplate dlg = Frame(plat::DialogTemplateForm::Classic, kAboutStyle, 235, 55, t.aboutCaption);
    const auto kStatic = NameOrOrdinal::fromOrdinal(DLG_CLASS_STATIC);
    // With SS_ICON the title is a resource number instead of text: IDR_MAINFRAME, the icon group
    // that RegisterProgramResources registers. SS_NOPREFIX on the version line draws an ampersand
    // as it stands, where the line below would take it for an access-key mark. The three statics
    // have id -1 because nothing needs to address them.
    dlg.items = {
        DialogItem(kStatic, -1, 11, 17, 20, 20, WS_CHILD | WS_VISIBLE | SS_ICON,
                   NameOrOrdinal::fromOrdinal(IDR_MAINFRAME)),
        DialogItem(kStatic, -1, 40, 10, 119, 8, WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT | SS_NOPREFIX,
                   NameOrOrdinal::fromString(t.aboutVersion)),
        DialogItem(kStatic, -1, 40, 25, 119, 8, WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT,
                   NameOrOrdinal::fromString(t.aboutLine2)),
        DialogItem(NameOrOrdinal::fromOrdinal(DLG_CLASS_BUTTON), IDOK, 178, 7, 50, 14,
                   WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON, NameOrOrdinal::fromString(t.ok)),
    };
    return dlg;
}

// Lays out the main window: the serial control and the steering button near the bottom, with the
// area above them left free of template controls.
DialogTemplate MainDialog(const Texts& t) {
    // The caption is the same in both languages instead of coming from Texts. The end-to-end tests
    // find the window by exactly this title, so a change here has to be made in
    // ProgramFixture::mainWindow too.
    DialogTemplate dlg = Frame(plat::DialogTemplateForm::Extended, kMainStyle, 431, 393, "Pelmora");
    // WS_EX_APPWINDOW asks for a taskbar entry while the window is visible.
    dlg.exStyle = WS_EX_APPWINDOW;
    // Weight, italic and character set are stored with the font only in the extended template
    // form, which is why they are set here and not in Frame.
    dlg.font.weight = 0;
    dlg.font.italic = false;
    dlg.font.charset = 1;
    // The id IDC_MSCOMM1 ties the control to its stored settings, which RegisterDialogInit files
    // under the same id. The button ends at 216 + 114 = 330, five units before the control at 335.
    dlg.items = {
        DialogItem(NameOrOrdinal::fromString(kCommControlClass), IDC_MSCOMM1, 335, 328, 25, 25,
                   WS_CHILD | WS_VISIBLE | WS_TABSTOP, NameOrOrdinal::none()),
        DialogItem(NameOrOrdinal::fromOrdinal(DLG_CLASS_BUTTON), IDC_STEER_BUTTON, 216, 332, 114, 19,
                   WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, NameOrOrdinal::fromString(t.steerButton)),
    };
    return dlg;
}

// The Devices dialog, in the About box's font: a group for the mount and
// one for the camera, each with the list of what is found, the field whose
// text OK applies, where the choice came from and the device's state in a
// field that scrolls (so nothing is ever cut); a group for the folders;
// OK and Cancel. Labels to the left, fields in one column; the access keys
// are the groups' and the fields' labels'.
constexpr short kDevicesWidth = 420;
// The group boxes are 420 - 2 * 7 = 406 units wide and end at 413, which leaves the same margin of
// 7 on the right as on the left.
constexpr short kGroupX = 7, kGroupWidth = kDevicesWidth - 2 * kGroupX;
// Labels end at 14 + 52 = 66, two units before the field column. A wording longer than 52 units
// has no room beside its field.
constexpr short kLabelX = 14, kLabelWidth = 52;
// The width comes out as 7 + 406 - 7 - 68 = 338, so fields end at 406, seven units inside the
// group's right edge. It follows kDevicesWidth by itself when the dialog is made wider.
constexpr short kFieldX = 68, kFieldWidth = kGroupX + kGroupWidth - 7 - kFieldX;
constexpr short kFieldHeight = 13;
// Has to cover the lowest control of AddDeviceGroup, the state field, which ends at 61 + 44 = 105;
// six units remain below it. The fixed tops in DevicesDialog depend on this height as well.
constexpr short kDeviceGroupHeight = 111;

// What differs between the mount's group and the camera's; AddDeviceGroup supplies the rest, so
// the two always have the same layout.
struct DeviceGroup {
    const char* caption;
    const char* fieldLabel;
    // Control ids, given by position in DevicesDialog. They share one type, so a wrong order
    // compiles and gives a control the id of another.
    int list, field, origin, state;
};

// Appends one group of eight items whose positions are counted from `top`. The order of the items
// matters: it is the tab order, and an access key in a label moves the focus to the next control
// that can take it. Each label must therefore stand directly before its own field.
void AddDeviceGroup(std::vector<plat::DialogItemTemplate>& items, short top, const DeviceGroup& g, const Texts& t) {
    const auto kStatic = NameOrOrdinal::fromOrdinal(DLG_CLASS_STATIC);
    const auto kEdit = NameOrOrdinal::fromOrdinal(DLG_CLASS_EDIT);
    const auto text = [](const char* s) { return NameOrOrdinal::fromString(s); };
    const DWORD child = WS_CHILD | WS_VISIBLE;
    // The group box comes first, so the access key in its caption leads to the list, the first tab
    // stop after it.
    items.push_back(DialogItem(NameOrOrdinal::fromOrdinal(DLG_CLASS_BUTTON), -1, kGroupX, top, kGroupWidth,
                               kDeviceGroupHeight, child | BS_GROUPBOX | WS_GROUP, text(g.caption)));
    // A label starts two units below its field's top (15 against 13, 32 against 30, 63 against
    // 61), so that its 8-unit line of text is level with the text inside the framed field.
    items.push_back(DialogItem(kStatic, -1, kLabelX, top + 15, kLabelWidth, 8, child | SS_LEFT, text(t.foundLabel)));
    // The height asked for is the field's and the open list's together.
    items.push_back(DialogItem(NameOrOrdinal::fromOrdinal(DLG_CLASS_COMBOBOX), g.list, kFieldX, top + 13, kFieldWidth,
                               120, child | CBS_DROPDOWNLIST | WS_TABSTOP, text("")));
    // This label's wording comes from the group and not from Texts directly: a path for the mount,
    // a source for the camera.
    items.push_back(DialogItem(kStatic, -1, kLabelX, top + 32, kLabelWidth, 8, child | SS_LEFT, text(g.fieldLabel)));
    // ES_AUTOHSCROLL lets the text run on past the visible width; without it typing would stop at
    // the field's edge, too short for long device paths.
    items.push_back(DialogItem(kEdit, g.field, kFieldX, top + 30, kFieldWidth, kFieldHeight,
                               child | ES_AUTOHSCROLL | WS_TABSTOP, text("")));
    // Empty in the template and given an id so that the dialog can fill it in. Sixteen units are
    // two lines of text, and SS_NOPREFIX keeps an ampersand in a file name visible.
    items.push_back(DialogItem(kStatic, g.origin, kFieldX, top + 46, kFieldWidth, 16, child | SS_LEFT | SS_NOPREFIX,
                               text("")));
    items.push_back(DialogItem(kStatic, -1, kLabelX, top + 63, kLabelWidth, 8, child | SS_LEFT, text(t.stateLabel)));
    // An edit field instead of a static, because its text can be scrolled and selected. It is a
    // tab stop although read-only, so the keyboard can reach it to scroll. Without ES_AUTOHSCROLL,
    // long lines wrap at the field's width.
    items.push_back(DialogItem(kEdit, g.state, kFieldX, top + 61, kFieldWidth, 44,
                               child | ES_MULTILINE | ES_READONLY | WS_TABSTOP, text("")));
}

// Stacks three groups and a row of buttons at fixed heights: 5 + 111 = 116, then 120 + 111 = 231,
// then 235 + 79 = 314, and the buttons from 320 to 334, with 7 units left to the bottom at 341. A
// change to one height means moving everything below it.
DialogTemplate DevicesDialog(const Texts& t) {
    DialogTemplate dlg = Frame(plat::DialogTemplateForm::Classic, kAboutStyle, kDevicesWidth, 341, t.devicesCaption);
    const auto kStatic = NameOrOrdinal::fromOrdinal(DLG_CLASS_STATIC);
    const auto kEdit = NameOrOrdinal::fromOrdinal(DLG_CLASS_EDIT);
    const auto kButton = NameOrOrdinal::fromOrdinal(DLG_CLASS_BUTTON);
    const auto text = [](const char* s) { return NameOrOrdinal::fromString(s); };
    const DWORD child = WS_CHILD | WS_VISIBLE;
    AddDeviceGroup(dlg.items, 5,
                   {t.mountGroup, t.pathLabel, IDC_MOUNT_LIST, IDC_MOUNT_PATH, IDC_MOUNT_ORIGIN, IDC_MOUNT_STATE}, t);
    // Starts four units below the mount's group, which ends at 116.
    AddDeviceGroup(dlg.items, 120,
                   {t.cameraGroup, t.sourceLabel, IDC_CAMERA_LIST, IDC_CAMERA_SOURCE, IDC_CAMERA_ORIGIN,
                    IDC_CAMERA_STATE},
                   t);
    // Four units below the camera's group, which ends at 231.
    const short top = 235;
    // The folders have two fields and no list, so they do not go through AddDeviceGroup, but
    // offsets follow the same pattern; the state field ends at 45 + 28 = 73 of 79. Cancel starts
    // at 420 - 7 - 50 = 363 and OK at 309, so OK ends four units before it. WS_GROUP on OK begins
    // a new group for the arrow keys, and IDOK and IDCANCEL are the ids Enter and Escape stand for
    // in a dialog.
    const std::vector<plat::DialogItemTemplate> folders = {
        DialogItem(kButton, -1, kGroupX, top, kGroupWidth, 79, child | BS_GROUPBOX | WS_GROUP, text(t.foldersGroup)),
        DialogItem(kStatic, -1, kLabelX, top + 15, kLabelWidth, 8, child | SS_LEFT, text(t.picturesLabel)),
        DialogItem(kEdit, IDC_PICTURES_FOLDER, kFieldX, top + 13, kFieldWidth, kFieldHeight,
                   child | ES_AUTOHSCROLL | WS_TABSTOP, text("")),
        DialogItem(kStatic, -1, kLabelX, top + 31, kLabelWidth, 8, child | SS_LEFT, text(t.videosLabel)),
        DialogItem(kEdit, IDC_VIDEOS_FOLDER, kFieldX, top + 29, kFieldWidth, kFieldHeight,
                   child | ES_AUTOHSCROLL | WS_TABSTOP, text("")),
        DialogItem(kStatic, -1, kLabelX, top + 47, kLabelWidth, 8, child | SS_LEFT, text(t.stateLabel)),
        DialogItem(kEdit, IDC_FOLDERS_STATE, kFieldX, top + 45, kFieldWidth, 28,
                   child | ES_MULTILINE | ES_READONLY | WS_TABSTOP, text("")),
        DialogItem(kButton, IDOK, kDevicesWidth - 7 - 50 - 4 - 50, 320, 50, 14,
                   child | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON, text(t.ok)),
        DialogItem(kButton, IDCANCEL, kDevicesWidth - 7 - 50, 320, 50, 14, child | WS_TABSTOP | BS_PUSHBUTTON,
                   text(t.cancel)),
    };
    // Appended last, so Tab runs through mount, camera, folders, OK and Cancel, as they appear
    // from top to bottom.
    dlg.items.insert(dlg.items.end(), folders.begin(), folders.end());
    return dlg;
}

// The serial control's initial settings, stored with dialog 102 as the
// 60-byte stream CommStateBlock::Serialize writes (little-endian):
//    0  0x12344321, 8, width 1005, height 1005 (hundredths of a millimetre)
//   16  property block (44 bytes):
//        +0 0x648A5601   +4 speed 2400   +8 data bits 8   +9 parity none
//       +10 one stop bit   +11 no handshake   +12 port 1   +14 flags: DTR on
//       +16 receive buffer 1024   +20 transmit buffer 512
//       +24 receive / +26 send threshold 0   +28 input length 0
//       +30 text input mode   +32 parity replacement '?'   +33 zero
plat::CommStateBlock CommInitialState() {
    // Starts from the defaults of CommStateBlock; the thresholds, the input length and the other
    // properties that are not assigned below keep them.
    plat::CommStateBlock s;
    s.formatValue = 8;
    // At 96 pixels to the inch, 1005 hundredths of a millimetre are 1005 / 2540 * 96, or 38 pixels
    // each way.
    s.extentX = 1005;
    s.extentY = 1005;
    // With the three settings after it, this is the 2400,n,8,1 that the program's start line shows
    // and the help text promises; the texts have to change with it.
    s.baudRate = 2400;
    s.dataBits = 8;
    s.parity = plat::CommParity::None;
    s.stopBits = plat::CommStopBits::One;
    s.handshake = plat::CommHandshake::None;
    // The port number picks the device: port 1 is the one PELMORA_COMM1 names.
    s.port = 1;
    s.flags = plat::CommStateBlock::kFlagDtr;
    s.inBufferSize = 1024;
    s.outBufferSize = 512;
    return s;
}

// Serialises one template and registers it. It runs once per dialog and language, so a template
// that fails in one language does not keep the other from being registered.
void RegisterDialog(WORD id, const DialogTemplate& dlg, WORD language) {
    std::string error;
    auto bytes = plat::DialogTemplateWriter::write(dlg, &error);
    // Without bytes there is nothing to register: the reason is reported with the resource's id,
    // and this id stays absent for this language.
    if (!bytes) {
        Refused("resource " + std::to_string(id) + " not built: " + error);
        return;
    }
    plat::RegisterResource(RT_DIALOG, id, std::move(*bytes), language);
}

// Writes a list with a single entry: the control's id, the message that delivers the data, and the
// data itself. One copy serves both languages, since the settings contain no words and the control
// has the same id in each.
void RegisterDialogInit() {
    std::string error;
    auto bytes =
        plat::ResourceDialogInit::write({{static_cast<WORD>(IDC_MSCOMM1), static_cast<WORD>(WM_OCC_LOADFROMSTREAM),
                                          CommInitialState().serialize()}},
                                        &error);
    if (!bytes) {
        Refused("dialog init data not built: " + error);
        return;
    }
    // Filed under the id of the dialog and not of the control, because a dialog looks up its
    // initialisation data by its own id.
    plat::RegisterResource(RT_DLGINIT, IDD_PELMORA_DIALOG, std::move(*bytes));
}

// Collects the strings of one language in one table before registering. Windows string resources
// are kept in blocks of sixteen, numbered id / 16 + 1: id 101 falls in block 7, and ids 112 to 121
// share block 8.
void RegisterStrings(const Texts& t) {
    plat::ResourceStringTable table;
    std::string error;
    // A string id declared in resource.h reaches the registry only through a line here, and its
    // words through a field of Texts.
    const struct {
        UINT id;
        const char* text;
    } strings[] = {{IDS_ABOUTBOX, t.aboutMenu},
                   {IDS_SAVE_PICTURE, t.savePicture},
                   {IDS_RECORD, t.record},
                   {IDS_STOP_RECORDING, t.stopRecording},
                   {IDS_PAUSE_STEERING, t.pauseSteering},
                   {IDS_RESUME_STEERING, t.resumeSteering},
                   {IDS_STEERING_PAUSED, t.steeringPaused},
                   {IDS_DEVICES, t.devicesMenu},
                   {IDS_DEVICES_MARKED_ENTRY, t.markedEntry},
                   {IDS_DEVICES_PICTURES_NOW, t.picturesNow},
                   {IDS_DEVICES_VIDEOS_NOW, t.videosNow}};
    // A string the table does not accept is reported, and the loop goes on with the next one.
    for (const auto& s : strings)
        if (!table.add(s.id, s.text, &error)) Refused(error);
    // Comes after the loop, because a block is registered as a whole with the strings it has by
    // then.
    table.registerBlocks(t.language);
}

// What `pelmora --help` prints. The program takes no settings from its
// command line; these are the platform's device settings.
constexpr char kCommandLineHelp[] =
    "Usage: pelmora [--help | --version]\n"
    "Steer a pan/tilt camera mount over a serial line while watching the live\n"
    "picture of a camera, in one window. It reads no settings from its command\n"
    "line: the devices and folders are chosen in the Devices dialog and kept in\n"
    "the settings file; the environment can name the devices too, and wins:\n"
    "\n"
    "  PELMORA_COMM1      the mount's serial device (default /dev/ttyS0); a link\n"
    "                     under /dev/serial/by-id/ names a USB adapter safely.\n"
    "                     PELMORA_COMM<n> names port n. The line runs at\n"
    "                     2400 bit/s, 8 data bits, no parity, one stop bit.\n"
    "  PELMORA_CAPTURE0   the camera (PELMORA_CAPTURE<n>: driver n), one of\n"
    "                       /dev/videoN or a /dev/v4l/by-id/ link (default /dev/video0)\n"
    "                       lavfi:GRAPH  an FFmpeg filter graph, for example\n"
    "                                    lavfi:testsrc2=size=640x480:rate=30\n"
    "                       sim:FILE     the simulated camera that follows\n"
    "                                    mount-sim --state FILE\n"
    "                       none         no camera\n"
    "                     Set but empty, either chooses no device: nothing is\n"
    "                     opened for it, and one line says so.\n"
    "  PELMORA_GAMEPAD    the game controller's settings, as key=value pairs\n"
    "                     separated by commas (deadzone=0.15,button.a=0x41);\n"
    "                     each key it names wins over the file's [gamepad]\n"
    "  DISPLAY            the X display the window opens on\n"
    "  PELMORA_SCALE      the window's scale, a whole number from 1 to 8 (where\n"
    "                     unset: GDK_SCALE, else the X resource Xft.dpi / 96)\n"
    "  LC_ALL, LC_MESSAGES, LANG\n"
    "                     the window's language: Chinese for a Chinese locale\n"
    "                     and for C or POSIX, English for any other\n"
    "\n"
    "The settings file, $XDG_CONFIG_HOME/pelmora/pelmora.conf (by default\n"
    "~/.config/pelmora/pelmora.conf), in INI form:\n"
    "\n"
    "  [devices]\n"
    "  mount = /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0\n"
    "  camera = /dev/v4l/by-id/usb-046d_0825_1234-video-index0\n"
    "  [files]\n"
    "  pictures = ~/Pictures/Pelmora\n"
    "  videos = ~/Videos/Pelmora\n"
    "  [gamepad]\n"
    "  deadzone = 0.25    ; share of full travel, 0.05 to 0.6 (the default)\n"
    "  curve = 2.0        ; exponent of the rate curve, 0.2 to 5 (the default)\n"
    "  invert.y = false   ; invert.x, invert.y: turn an axis round\n"
    "  precision = leftshoulder   ; held, a fifth of the rate; or none\n"
    "  button.a = 0x41    ; the byte a button sends (none by default)\n"
    "\n"
    "A variable set and not empty wins over the file, the file over the\n"
    "default; the first line on standard error says where each device came\n"
    "from. A line of the file that cannot be used is told with its number.\n"
    "\n"
    "In the window the mouse is a joystick: the pointer is hidden and held in\n"
    "the window, and a push right, left, up or down sends R, F, H or L. Every\n"
    "key pressed is sent as one byte (letters upper case). Escape ends the\n"
    "program; a right-click opens the system menu, from where the keyboard\n"
    "chooses:\n"
    "\n"
    "  About Pelmora...   the version\n"
    "  Save picture       the picture shown now, as a BMP file in the pictures\n"
    "                     folder (default: <pictures>/Pelmora, as xdg-user-dir\n"
    "                     names it, else ~/Pictures/Pelmora)\n"
    "  Record             a recording of the preview, as a Matroska file in the\n"
    "                     videos folder (default ~/Videos/Pelmora); Stop\n"
    "                     recording ends it\n"
    "  Devices...         the mount's line, the camera and the two folders,\n"
    "                     chosen from lists of what is plugged in or typed in;\n"
    "                     OK applies at once and writes the settings file,\n"
    "                     Cancel changes nothing\n"
    "  Move               the window moved with the arrow keys; Enter ends,\n"
    "                     Escape cancels\n"
    "  Pause steering     the mouse free until Resume steering, Enter or a\n"
    "                     click on the button\n"
    "\n"
    "A game controller (any SDL knows; plugged in at the start or later) steers\n"
    "beside the mouse: its left stick and D-pad send the same letters, past a\n"
    "dead zone at 2 to 40 a second as the stick is pushed further, a fifth of\n"
    "that while the left shoulder button is held; let go, it sends nothing\n"
    "more and steering still waiting on the line is dropped. Its buttons send\n"
    "the bytes the settings give them, as keys do.\n"
    "\n"
    "While another window is active, or steering is paused, the mouse is free\n"
    "and the controller's stick sends nothing.\n"
    "\n"
    "Messages go to standard error; for a desktop launch that is the session\n"
    "journal (journalctl --user -g pelmora).\n"
    "\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n";

// The help exists in one wording, so it is registered once under the neutral language instead of
// in the per-language loop.
void RegisterCommandLineHelp() {
    plat::ResourceStringTable table;
    std::string error;
    if (!table.add(AFX_IDS_COMMAND_LINE_HELP, kCommandLineHelp, &error)) Refused(error);
    table.registerBlocks(LANG_NEUTRAL);
}

// The version number stands here four times, twice as numbers and twice as text, and they have to
// be changed together.
void RegisterVersion() {
    plat::VersionFixedInfo fixed;
    // Each DWORD packs two 16-bit numbers, the higher part first: 0x00010000 is 1 and 0, and
    // 0x00000001 below is 0 and 1. Together they are the 1, 0, 0, 1 of the strings further down.
    fixed.fileVersionMS = 0x00010000;  // 1.0
    fixed.fileVersionLS = 0x00000001;  // .0.1
    fixed.productVersionMS = 0x00010000;
    fixed.productVersionLS = 0x00000001;
    // The mask tells which bits of fileFlags carry a meaning; VS_FF_DEBUG counts only because the
    // mask includes it.
    fixed.fileFlagsMask = VS_FFI_FILEFLAGSMASK;
    fixed.fileFlags = VS_FF_DEBUG;
    fixed.fileOS = VOS__WINDOWS32;
    fixed.fileType = VFT_APP;
    fixed.fileSubtype = 0;
    fixed.fileDateMS = 0;
    fixed.fileDateLS = 0;

    plat::VersionInfoWriter w;
    w.setFixed(fixed);
    // The key of a string table is its language and code page as eight hex digits: 0804 for
    // Chinese (PRC) and 04B0, which is 1200, for UTF-16.
    const char* kTable = "080404B0";
    w.addString(kTable, "CompanyName", "");
    w.addString(kTable, "FileDescription", "Pelmora Microsoft 基础类应用程序");
    w.addString(kTable, "FileVersion", "1, 0, 0, 1");
    w.addString(kTable, "InternalName", "Pelmora");
    w.addString(kTable, "LegalTrademarks", "");
    w.addString(kTable, "OriginalFilename", "Pelmora.EXE");
    w.addString(kTable, "ProductName", "Pelmora 应用程序");
    w.addString(kTable, "ProductVersion", "1, 0, 0, 1");
    // Must name the same pair as kTable. Readers take language and code page from the translation
    // entry and build the table's key from them, so a mismatch would hide the strings.
    w.addTranslation(LANG_CHINESE_PRC, CP_UTF16LE);
    std::string error;
    auto bytes = w.write(&error);
    if (!bytes) {
        Refused("version block not built: " + error);
        return;
    }
    plat::RegisterResource(RT_VERSION, VS_VERSION_INFO, std::move(*bytes));
}

}  // namespace

void RegisterProgramResources() {
    // Set before the work starts, so a repeated call returns at once, and pieces that failed are
    // not tried again. It is a plain bool, so the calls have to come from one thread.
    static bool registered = false;
    if (registered) return;
    registered = true;
    // Both languages are registered whatever the locale is; choosing between them is left to the
    // lookup.
    for (WORD language : kLanguages) {
        const Texts t = TextsIn(language);
        RegisterDialog(IDD_ABOUTBOX, AboutBox(t), t.language);
        RegisterDialog(IDD_PELMORA_DIALOG, MainDialog(t), t.language);
        RegisterDialog(IDD_DEVICES, DevicesDialog(t), t.language);
        RegisterStrings(t);
    }
    // From here on nothing depends on Texts, so these resources are registered once, outside the
    // loop.
    RegisterCommandLineHelp();
    RegisterDialogInit();
    // The span covers the byte array compiled in from pelmora_ico.inc. sizeof gives the full size
    // only because the name is an array here and not a pointer.
    plat::RegisterResource(RT_GROUP_ICON, IDR_MAINFRAME, plat::ResourceSpan(kPelmoraIco, sizeof kPelmoraIco));
    RegisterVersion();
}
