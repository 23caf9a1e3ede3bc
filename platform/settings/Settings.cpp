#include "platform/settings/Settings.h"

#include <errno.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <mutex>

#include "platform/settings/GamepadSettings.h"

namespace plat {

namespace {

enum class Kind { Device, Folder };

struct Known {
    const char* section;
    const char* key;
    Kind kind;
};

const Known kKnown[] = {
    {"devices", "mount", Kind::Device},
    {"devices", "camera", Kind::Device},
    {"files", "pictures", Kind::Folder},
    {"files", "videos", Kind::Folder},
};

const Known* Find(const std::string& section, const std::string& key) {
    for (const Known& k : kKnown)
        if (section == k.section && key == k.key) return &k;
    return nullptr;
}

bool KnownSection(const std::string& section) {
    for (const Known& k : kKnown)
        if (section == k.section) return true;
    return false;
}

std::string KeysOf(const std::string& section) {
    std::string out;
    for (const Known& k : kKnown) {
        if (section != k.section) continue;
        if (!out.empty()) out += " and ";
        out += k.key;
    }
    return out;
}

const char* FolderKeyName(FolderKey key) { return key == FolderKey::Pictures ? "pictures" : "videos"; }

// The nearest folder of the path that is there, for the file system it
// lies on.
std::string Standing(std::string path) {
    struct stat st {};
    while (path.size() > 1 && ::stat(path.c_str(), &st) != 0) {
        const std::size_t slash = path.rfind('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
    return path;
}

std::mutex g_lock;
std::shared_ptr<const Settings> g_current = std::make_shared<Settings>();

}  // namespace

Settings::Settings(SettingsRead read) : m_read(std::move(read)) { check(); }

void Settings::check() {
    const std::string& file = path();
    if (m_read.unreadable) m_diagnostics.push_back(*m_read.unreadable);
    m_diagnostics.insert(m_diagnostics.end(), text().diagnostics().begin(), text().diagnostics().end());
    for (const SettingsEntry& e : text().entries()) {
        const Known* k = Find(e.section, e.key);
        const std::string name = "[" + e.section + "] " + e.key;
        if (!k) {
            if (KnownSection(e.section))
                m_diagnostics.push_back({file, e.line,
                                         e.key + " in [" + e.section +
                                             "] is no setting of this program: it is kept "
                                             "and not used",
                                         "the keys of [" + e.section + "] are " + KeysOf(e.section)});
            continue;
        }
        if (k->kind == Kind::Device && !deviceNamed(e.value)) {
            m_diagnostics.push_back({file, e.line,
                                     name + " is empty: that device is not chosen, and nothing is opened for it",
                                     "name the device after the =, or write none"});
        } else if (k->kind == Kind::Folder && !e.value.empty()) {
            std::string why;
            if (checkFolder(e.value, &why).empty())
                m_diagnostics.push_back({file, e.line, name + " = " + e.value + " is not used: " + why,
                                         "name a folder from / or from ~/; until then the default folder is used"});
        }
    }
    GamepadSettings::check(text(), &m_diagnostics);
    std::stable_sort(m_diagnostics.begin(), m_diagnostics.end(),
                     [](const SettingsDiagnostic& a, const SettingsDiagnostic& b) { return a.line < b.line; });
}

const SettingsEntry* Settings::entry(const std::string& section, const std::string& key) const {
    return text().find(section, key);
}

std::optional<std::string> Settings::folder(FolderKey key) const {
    const SettingsEntry* e = entry("files", FolderKeyName(key));
    if (!e) return std::nullopt;
    std::string why;
    std::string folder = checkFolder(e->value, &why);
    if (folder.empty()) return std::nullopt;
    return folder;
}

std::string Settings::checkFolder(const std::string& value, std::string* why) {
    auto refuse = [&](const std::string& words) {
        if (why) *why = words;
        return std::string();
    };
    std::string path = value;
    if (value == "~" || value.rfind("~/", 0) == 0) {
        const std::string home = HomeFolder();
        if (home.empty()) return refuse("no home folder is known for ~ (HOME is not set)");
        path = home + value.substr(1);
    }
    if (path.empty()) return refuse("it is empty");
    if (path.front() != '/')
        return refuse("it is a relative path, which would depend on the folder the program is started in");
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return refuse("it names a file, not a folder");
    struct statfs fs {};
    if (::statfs(Standing(path).c_str(), &fs) == 0 &&
        (fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC || fs.f_type == DEVPTS_SUPER_MAGIC))
        return refuse("it lies in a view of the running system (/proc, /sys), where no file can be kept");
    return path;
}

std::shared_ptr<const Settings> Settings::current() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_current;
}

void Settings::use(Settings settings) {
    auto made = std::make_shared<const Settings>(std::move(settings));
    std::lock_guard<std::mutex> hold(g_lock);
    g_current = std::move(made);
}

std::vector<SettingsDiagnostic> Settings::load(const std::string& path) {
    Settings read(ReadSettingsFile(path));
    std::vector<SettingsDiagnostic> told = read.diagnostics();
    use(std::move(read));
    return told;
}

SettingsWrite Settings::apply(const std::vector<SettingChange>& changes) {
    const std::shared_ptr<const Settings> now = current();
    const std::string path = now->path().empty() ? SettingsFilePath() : now->path();
    SettingsWrite w = WriteSettingsFile(path, changes);
    if (w.ok) {
        SettingsRead read;
        read.text = w.text;
        read.found = true;
        use(Settings(std::move(read)));
    }
    return w;
}

}  // namespace plat
