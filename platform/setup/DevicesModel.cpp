/*
 * Prepares what a devices dialog shows: the entries to pick from, the choice in use with its
 * origin, the folders and the device states. A monitor's callback leaves new device lists in a
 * shared slot and posts a message to the window; takeLists then moves them into the model and
 * rebuilds the entries. Views are made afresh from the settings and status at each call. Text for
 * display is escaped, while the value beside it stays raw, because values are compared and chosen
 * by their exact bytes.
 */
#include "platform/setup/DevicesModel.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/settings/Settings.h"
#include "platform/tell/Tell.h"
#include "platform/text/Escape.h"
#include "platform/window/WinApi.h"

namespace plat {

// The meeting place of the monitor's callback and takeLists; lock guards both other fields. fresh
// is true from a delivery until the lists are taken, so several deliveries in a row are taken as
// one, the latest.
struct DevicesModel::Shared {
    std::mutex lock;
    DeviceLists lists;
    bool fresh = false;
};

namespace {

// A word of the table with its printf conversions filled in.
template <typename... Args>
std::string Formatted(Word word, Args... args) {
    // The first snprintf only measures. For a result of 12 characters, n is 12, the buffer gets 13
    // for the closing zero, and the resize cuts that zero off again. The arguments must match the
    // word's conversions in number and type.
    const char* format = Say(word);
    const int n = std::snprintf(nullptr, 0, format, args...);
    if (n <= 0) return format;
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(&out[0], out.size(), format, args...);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string MarkOf(const FoundDevice& d) {
    switch (d.use) {
        case DeviceUse::InUse: {
            std::string holders;
            // The separator goes before every holder but the first.
            for (const DeviceHolder& h : d.holders)
                holders += (holders.empty() ? "" : Say(Word::ListSeparator)) +
                           Formatted(Word::DeviceHolder, Escaped(h.name).c_str(), h.pid);
            return Formatted(Word::DeviceInUse, holders.c_str());
        }
        case DeviceUse::NoPermission:
            if (d.group.empty()) return Say(Word::DeviceOwnerOnly);
            return Formatted(Word::DeviceNoPermission, Escaped(d.group).c_str());
        case DeviceUse::Ready: break;
    }
    return Say(Word::DeviceReady);
}

// A device with label "Adapter", path /dev/serial/by-id/a and node /dev/ttyUSB0 reads "Adapter —
// /dev/serial/by-id/a (/dev/ttyUSB0)". The node is left out when it equals the path.
DeviceEntry EntryOf(const FoundDevice& d) {
    DeviceEntry e;
    e.value = d.path;
    e.text = Escaped(d.path);
    if (!d.node.empty() && d.node != d.path) e.text += " (" + Escaped(d.node) + ")";
    if (!d.label.empty()) e.text = Escaped(d.label) + " — " + e.text;
    e.mark = MarkOf(d);
    e.use = d.use;
    return e;
}

DeviceEntry NoDevice(Word word, std::string value) {
    DeviceEntry e;
    e.value = std::move(value);
    e.text = Say(word);
    e.device = false;
    return e;
}

// The simulated camera follows the simulator's state file: the one in use,
// else where the README's own example puts it.
std::string SimulatedCameraValue() {
    const std::string now = DeviceChoice::camera(0).value;
    // "sim:" is four characters, so a bare "sim:" names no file and falls through to the example
    // path.
    if (now.rfind("sim:", 0) == 0 && now.size() > 4) return now;
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR counts only when it is an absolute path; unset, empty or relative, it gives
    // "sim:/tmp/pelmora-mount.state".
    return "sim:" + std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/pelmora-mount.state";
}

std::string MessageOf(const Part& part) {
    const std::optional<LastMessage> last = LastMessageOf(part);
    if (!last) return {};
    return last->cure.empty() ? last->text : last->text + " — " + last->cure;
}

}  // namespace

DevicesModel::DevicesModel(HWND notify, DeviceScan scan) : m(std::make_shared<Shared>()) {
    // Builds the fixed entries, such as none, so the lists can be shown before any scan has
    // delivered.
    build({});
    // The callback holds only a weak reference: once the model has let go of the slot, a late
    // delivery finds nothing to lock and returns without posting.
    std::weak_ptr<Shared> slot = m;
    m_monitor = std::make_unique<DeviceMonitor>(std::move(scan), [slot, notify](const DeviceLists& lists) {
        const std::shared_ptr<Shared> s = slot.lock();
        if (!s) return;
        {
            std::lock_guard<std::mutex> hold(s->lock);
            s->lists = lists;
            s->fresh = true;
        }
        ::PostMessageA(notify, kListsChanged, 0, 0);
    });
}

DevicesModel::~DevicesModel() = default;

std::string DevicesModel::following() const { return m_monitor->following(); }

// True tells the caller that the entries were rebuilt and must be shown again. A message with
// nothing new behind it gives false.
bool DevicesModel::takeLists() {
    DeviceLists lists;
    {
        std::lock_guard<std::mutex> hold(m->lock);
        if (!m->fresh) return false;
        m->fresh = false;
        lists = m->lists;
    }
    const bool first = !m_listed;
    m_listed = true;
    // The first delivery counts as a change even if it is empty and so equals the initial m_lists;
    // this way a caller learns that a scan has finished.
    if (!first && lists == m_lists) return false;
    m_lists = std::move(lists);
    build(m_lists);
    return true;
}

std::vector<DeviceEntry> DevicesModel::mountEntries(const std::vector<FoundDevice>& serial) {
    std::vector<DeviceEntry> out = {NoDevice(Word::MountNoneEntry, "none")};
    for (const FoundDevice& d : serial) out.push_back(EntryOf(d));
    return out;
}

std::vector<DeviceEntry> DevicesModel::cameraEntries(const std::vector<FoundDevice>& cameras) {
    std::vector<DeviceEntry> out;
    for (const FoundDevice& d : cameras) out.push_back(EntryOf(d));
    out.push_back(NoDevice(Word::CameraSimulatedEntry, SimulatedCameraValue()));
    out.push_back(NoDevice(Word::CameraNoneEntry, "none"));
    return out;
}

void DevicesModel::build(const DeviceLists& lists) {
    m_mounts = mountEntries(lists.serial);
    m_cameras = cameraEntries(lists.cameras);
}

std::string DevicesModel::shown(const std::string& raw) { return Escaped(raw); }

// Compares raw values byte for byte, so two paths to the same device do not match; -1 means that
// no entry has the value.
int DevicesModel::indexOf(const std::vector<DeviceEntry>& list, const std::string& value) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].value == value) return static_cast<int>(i);
    return -1;
}

ChoiceView DevicesModel::view(const DeviceChoice& c, const std::vector<DeviceEntry>& list) {
    ChoiceView v;
    v.value = c.value;
    v.shown = Escaped(c.value);
    v.origin = c.origin;
    v.fromEnvironment = c.origin == DeviceOrigin::Environment;
    v.variable = c.variable;
    v.chosen = c.chosen;
    const std::string file = Escaped(c.file);
    switch (c.origin) {
        case DeviceOrigin::Environment:
            v.originText =
                Formatted(c.chosen ? Word::OriginEnvironment : Word::OriginEmptyVariable, c.variable.c_str());
            break;
        case DeviceOrigin::SettingsFile:
            v.originText =
                Formatted(c.chosen ? Word::OriginSettingsFile : Word::OriginEmptyInFile, file.c_str(), c.line);
            break;
        case DeviceOrigin::Default: v.originText = Say(Word::OriginDefault); break;
    }
    // Where nothing was chosen no entry is marked, even if the value happens to match one.
    v.index = c.chosen ? indexOf(list, c.value) : -1;
    return v;
}

FolderView DevicesModel::folder(MediaKind kind) {
    FolderView v;
    const std::shared_ptr<const Settings> now = Settings::current();
    const SettingsEntry* e = now->entry("files", kind == MediaKind::Pictures ? "pictures" : "videos");
    v.inUse = Escaped(MediaFolder(kind));
    v.defaultFolder = Escaped(DefaultMediaFolder(kind));
    // The default origin stands unless a folder from the settings passes its check below. One that
    // fails keeps this origin, with the reason in problem and the raw text still in value for
    // editing.
    v.originText = Say(Word::OriginDefault);
    if (!e || e->value.empty()) return v;
    v.value = e->value;
    std::string why;
    if (Settings::checkFolder(e->value, &why).empty())
        v.problem = Escaped(why);
    else
        v.originText = Formatted(Word::FolderFromSettingsFile, Escaped(now->path()).c_str());
    return v;
}

StateView DevicesModel::lineState() {
    // Relies on the strip's order: index 1 is the mount's line and index 3, in cameraState, the
    // camera. A change to that order must be followed in both.
    const std::vector<StatusStrip::Line> lines =
        StatusStrip::lines(DeviceStatus::instance().snapshot(), DeviceStatus::Clock::now());
    return {lines[1].text, lines[1].mark, MessageOf(Part::line(1))};
}

StateView DevicesModel::cameraState() {
    const std::vector<StatusStrip::Line> lines =
        StatusStrip::lines(DeviceStatus::instance().snapshot(), DeviceStatus::Clock::now());
    return {lines[3].text, lines[3].mark, MessageOf(Part::camera(0))};
}

}  // namespace plat
