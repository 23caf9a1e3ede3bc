/*
 * Turns the four wanted texts into a plan, then carries the plan out. Planning compares each text
 * with the choice in use, checks it and tries the edit on a copy of the settings text, touching
 * nothing shared; a preview stops there. Applying makes the edited copy the settings in use, tells
 * refusals, reopens devices and last hands the changes to the saver. Each choice stands alone, so
 * one refusal does not hold back the others.
 */
#include "platform/setup/DeviceApply.h"

#include <vector>

#include "platform/capture/Capture.h"
#include "platform/media/MediaFiles.h"
#include "platform/serial/Serial.h"
#include "platform/settings/Settings.h"
#include "platform/setup/ChoiceCheck.h"
#include "platform/setup/SettingsSaver.h"
#include "platform/status/DeviceStatus.h"
#include "platform/tell/Tell.h"

namespace plat {

namespace {

// Carries what applying needs besides the results: text becomes the settings in use, while changes
// and path go to the saver. Both text and changes hold only choices whose edit succeeded.
struct Plan {
    DeviceApply result;
    std::vector<SettingChange> changes;
    SettingsText text;  // the settings in use with the changes made
    std::string path;   // the file they are written to
};

// One device: the same (perhaps to be opened again), refused (the
// environment sets it, or the text cannot stand for it), or a change.
ChoiceResult PlanDevice(const DeviceChoice& now, const std::string& wanted, const char* device,
                        std::string (*check)(const std::string&), bool down) {
    ChoiceResult r;
    // Comes before the environment test, so a device set by a variable and left as it was counts
    // as unchanged, not refused.
    if (wanted == now.value) {
        r.reopened = down && now.chosen && !now.none();
        return r;
    }
    // Refused is set ahead of the tests, so the early returns below need only fill in why; the
    // last lines turn it into Applied.
    r.outcome = ChoiceOutcome::Refused;
    if (now.origin == DeviceOrigin::Environment) {
        r.why = now.variable + " sets the " + device + " (" + (now.value.empty() ? "set but empty" : now.value) +
                "), and the environment wins over the settings file: \"" + wanted + "\" is not used — unset " +
                now.variable + " to choose the " + device + " in Devices…";
        return r;
    }
    if (std::string why = check(wanted); !why.empty()) {
        r.why = "the " + std::string(device) + " \"" + wanted + "\" is not used: " + why;
        return r;
    }
    r.outcome = ChoiceOutcome::Applied;
    return r;
}

ChoiceResult PlanFolder(const Settings& now, const char* key, const std::string& wanted) {
    ChoiceResult r;
    const SettingsEntry* e = now.entry("files", key);
    // A missing entry and an empty one count as the same, the default folder: wanting "" with no
    // entry changes nothing and writes no line.
    if (wanted == (e ? e->value : std::string())) return r;
    r.outcome = ChoiceOutcome::Refused;
    if (std::string why = CheckFolderText(wanted); !why.empty()) {
        r.why = "the " + std::string(key) + " folder \"" + wanted + "\" is not used: " + why;
        return r;
    }
    r.outcome = ChoiceOutcome::Applied;
    return r;
}

Plan MakePlan(const DeviceChoices& wanted) {
    Plan p;
    const std::shared_ptr<const Settings> now = Settings::current();
    // Settings in use that have no path of their own are written to the standard settings file.
    p.path = now->path().empty() ? SettingsFilePath() : now->path();
    // A copy is edited; the settings in use stay as they are until ApplyDeviceChoices replaces
    // them.
    p.text = SettingsText(now->text().text(), p.path);
    const StatusSnapshot board = DeviceStatus::instance().snapshot();
    const bool lineDown = board.line.state == LineState::Refused || board.line.state == LineState::Lost;
    const bool cameraDown = board.camera.state == CameraState::Refused || board.camera.state == CameraState::Ended ||
                            board.camera.state == CameraState::Stalled;
    p.result.mount = PlanDevice(DeviceChoice::mountLine(1), wanted.mount, "mount", CheckMountText, lineDown);
    p.result.camera = PlanDevice(DeviceChoice::camera(0), wanted.camera, "camera", CheckCameraText, cameraDown);
    p.result.pictures = PlanFolder(*now, "pictures", wanted.pictures);
    p.result.videos = PlanFolder(*now, "videos", wanted.videos);

    const struct {
        ChoiceResult* result;
        const char* section;
        const char* key;
        const std::string* value;
    } fields[] = {
        {&p.result.mount, "devices", "mount", &wanted.mount},
        {&p.result.camera, "devices", "camera", &wanted.camera},
        {&p.result.pictures, "files", "pictures", &wanted.pictures},
        {&p.result.videos, "files", "videos", &wanted.videos},
    };
    // The edits build on one another in the same text. A value that passed its check can still
    // fail here, such as one that would not read back the same from the file; set then leaves the
    // text unchanged, so the choice becomes Refused and the loop goes on.
    for (const auto& f : fields) {
        if (f.result->outcome != ChoiceOutcome::Applied) continue;
        std::string why;
        if (!p.text.set(f.section, f.key, *f.value, &why)) {
            f.result->outcome = ChoiceOutcome::Refused;
            f.result->why = "[" + std::string(f.section) + "] " + f.key + " = \"" + *f.value +
                            "\" cannot be kept in the settings file: " + why;
            continue;
        }
        p.changes.push_back({f.section, f.key, *f.value});
    }
    return p;
}

void TellRefused(const ChoiceResult& r, const Part& part) {
    if (r.outcome != ChoiceOutcome::Refused) return;
    Tell(part, Severity::Error, r.why);
}

}  // namespace

bool DeviceApply::anyRefused() const {
    for (const ChoiceResult* r : {&mount, &camera, &pictures, &videos})
        if (r->outcome == ChoiceOutcome::Refused) return true;
    return false;
}

// Handing this result straight back to ApplyDeviceChoices changes no setting, as each text equals
// what the plan compares it with; a device that is down may still be reopened.
DeviceChoices CurrentDeviceChoices() {
    DeviceChoices c;
    c.mount = DeviceChoice::mountLine(1).value;
    c.camera = DeviceChoice::camera(0).value;
    const std::shared_ptr<const Settings> now = Settings::current();
    if (const SettingsEntry* e = now->entry("files", "pictures")) c.pictures = e->value;
    if (const SettingsEntry* e = now->entry("files", "videos")) c.videos = e->value;
    return c;
}

// Drops the edited text and the changes, so nothing is put in use, told or written, and saved
// stays invalid.
DeviceApply PlanDeviceChoices(const DeviceChoices& wanted) { return MakePlan(wanted).result; }

DeviceApply ApplyDeviceChoices(const DeviceChoices& wanted) {
    Plan p = MakePlan(wanted);
    DeviceApply& r = p.result;
    // Must come before the reopening and the MediaFolder calls below: they are given only a number
    // or a kind, not the chosen text, and so depend on the settings in use.
    if (!p.changes.empty()) {
        SettingsRead read;
        read.text = p.text;
        read.found = true;
        // Carried over from the settings being replaced, since no file is read here.
        read.writable = Settings::current()->writable();
        Settings::use(Settings(std::move(read)));
    }
    TellRefused(r.mount, Part::line(1));
    TellRefused(r.camera, Part::camera(0));
    TellRefused(r.pictures, Part::settings());
    TellRefused(r.videos, Part::settings());
    if (r.mount.outcome == ChoiceOutcome::Applied)
        Tell(Part::line(1), Severity::Info, "the mount chosen in Devices…: " + wanted.mount);
    // Also runs for an unchanged mount whose line is down; that case gets no "chosen" message, as
    // nothing new was chosen.
    if (r.mount.outcome == ChoiceOutcome::Applied || r.mount.reopened) ReopenCommLine(1);
    if (r.camera.outcome == ChoiceOutcome::Applied)
        Tell(Part::camera(0), Severity::Info, "the camera chosen in Devices…: " + wanted.camera);
    if (r.camera.outcome == ChoiceOutcome::Applied || r.camera.reopened) ReconnectCaptureDriver(0);
    for (const auto& [result, kind] :
         {std::make_pair(&r.pictures, MediaKind::Pictures), std::make_pair(&r.videos, MediaKind::Videos)})
        if (result->outcome == ChoiceOutcome::Applied)
            Tell(Part::settings(), Severity::Info,
                 std::string(kind == MediaKind::Pictures ? "pictures" : "recordings") + " go to " + MediaFolder(kind) +
                     " from now on");
    // The saver gets the single changes, not the whole edited text. With no changes the future
    // stays invalid, so callers must test valid() before using it.
    if (!p.changes.empty()) r.saved = SettingsSaver::instance().save(p.path, p.changes);
    return r;
}

}  // namespace plat
