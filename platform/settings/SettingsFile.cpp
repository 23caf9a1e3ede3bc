#include "platform/settings/SettingsFile.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace plat {

namespace {

std::string OsWords(int error) { return std::strerror(error); }

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// mkdir -p, 0700 for what it makes (as for a configuration home).
int MakeFolders(const std::string& path) {
    for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
        if (at == std::string::npos) break;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

int LineAt(const std::string& bytes, std::size_t offset) {
    int line = 1;
    for (std::size_t i = 0; i < offset && i < bytes.size(); ++i)
        if (bytes[i] == '\n') ++line;
    return line;
}

}  // namespace

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

std::string SettingsFilePath() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return std::string(config) + "/pelmora/pelmora.conf";
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    return (home == "/" ? std::string() : home) + "/.config/pelmora/pelmora.conf";
}

SettingsRead ReadSettingsFile(const std::string& path) {
    SettingsRead r;
    r.text = SettingsText({}, path);
    auto unreadable = [&](const std::string& what, const std::string& cure) {
        r.found = true;
        r.writable = false;
        r.unreadable = SettingsDiagnostic{path, 0, "the settings file is not read: " + what, cure};
        return r;
    };
    if (path.empty()) return r;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        struct stat link {};
        if (error == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return unreadable("it is a link to a file that is not there", "point the link at a file, or remove it");
        if (error == ENOENT) return r;
        if (error == ELOOP)
            return unreadable("it is a link loop (or a chain of too many links)",
                              "point the link at a file, or remove it");
        if (error == EACCES)
            return unreadable("it cannot be read: " + OsWords(error), "give its owner read permission (chmod u+r)");
        return unreadable("it cannot be opened: " + OsWords(error), "");
    }
    struct stat st {};
    std::string content;
    std::string problem, cure;
    if (::fstat(fd, &st) != 0) {
        problem = "it cannot be examined: " + OsWords(errno);
    } else if (S_ISDIR(st.st_mode)) {
        problem = "it is a directory, not a file";
        cure = "move the directory away; the settings are kept in a file of that name";
    } else if (!S_ISREG(st.st_mode)) {
        problem = "it is no regular file";
        cure = "remove it; the settings are kept in a plain file of that name";
    } else {
        // Read to one byte past the bound: a file that grows while it is
        // read is judged by what it holds.
        char buffer[65536];
        while (content.size() <= kMaxSettingsFileSize) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                problem = "it cannot be read: " + OsWords(errno);
                break;
            }
            if (n == 0) break;
            content.append(buffer, static_cast<std::size_t>(n));
        }
        const std::size_t size = std::max<std::size_t>(content.size(), static_cast<std::size_t>(st.st_size));
        if (problem.empty() && size > kMaxSettingsFileSize) {
            problem = "it is " + std::to_string(size) + " bytes, more than the " +
                      std::to_string(kMaxSettingsFileSize) + " a settings file may have";
            cure = "is it the right file? A settings file holds a few lines";
        } else if (const std::size_t nul = content.find('\0'); problem.empty() && nul != std::string::npos) {
            problem = "it holds binary data (a NUL byte at byte " + std::to_string(nul + 1) + ", line " +
                      std::to_string(LineAt(content, nul)) + "), so it is no settings file";
            cure = "put the settings file back, or remove this one";
        }
    }
    ::close(fd);
    if (!problem.empty()) return unreadable(problem, cure);
    r.found = true;
    r.text = SettingsText(std::move(content), path);
    return r;
}

SettingsWrite WriteSettingsFile(const std::string& path, const std::vector<SettingChange>& changes) {
    SettingsWrite w;
    auto fail = [&](const std::string& why) {
        w.ok = false;
        w.why = "the settings file " + (path.empty() ? std::string("(none)") : path) + " was not written: " + why +
                "; the file is as it was";
        return w;
    };
    if (path.empty()) return fail("no home folder is known (set HOME or XDG_CONFIG_HOME)");
    const SettingsRead now = ReadSettingsFile(path);
    if (!now.writable) return fail(now.unreadable->text.substr(now.unreadable->text.find(": ") + 2));
    SettingsText text = now.text;
    for (const SettingChange& c : changes) {
        std::string why;
        if (!text.set(c.section, c.key, c.value, &why))
            return fail("[" + c.section + "] " + c.key + " = " + c.value + " cannot be written: " + why);
    }
    if (text.text() == now.text.text()) {
        w.ok = true;
        w.text = std::move(text);
        return w;
    }

    // The file a link leads to is the one replaced.
    std::string target = path;
    struct stat old {};
    if (now.found) {
        char resolved[PATH_MAX];
        if (!::realpath(path.c_str(), resolved)) return fail("where it leads cannot be told: " + OsWords(errno));
        target = resolved;
        if (::stat(target.c_str(), &old) != 0) return fail("it cannot be examined: " + OsWords(errno));
    }
    const std::string folder = FolderOf(target);
    if (!now.found)
        if (const int e = MakeFolders(folder); e != 0)
            return fail("the folder " + folder + " cannot be made: " + OsWords(e));

    std::string temporary;
    int fd = -1;
    for (int n = 0; n < 100 && fd < 0; ++n) {
        temporary = target + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(n);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return fail("no new file can be made in " + folder + ": " + OsWords(errno));
    auto abandon = [&](const std::string& what) {
        const std::string words = what + ": " + OsWords(errno);
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        return fail(words);
    };
    if (now.found) {
        // Its owner's file stays its owner's (a run by root, say); a change
        // of owner this user may not make is left.
        const bool owned = ::fchown(fd, old.st_uid, old.st_gid) == 0;
        (void)owned;
        if (::fchmod(fd, old.st_mode & 07777) != 0) return abandon("the new file's mode cannot be set");
    }
    if (!WriteAll(fd, text.text())) return abandon("writing the new file failed");
    if (::fsync(fd) != 0) return abandon("writing the new file failed");
    const int closing = ::close(fd);
    fd = -1;
    if (closing != 0) return abandon("writing the new file failed");
    if (::rename(temporary.c_str(), target.c_str()) != 0) return abandon("the new file cannot replace the old one");

    w.ok = true;
    w.written = true;
    w.text = std::move(text);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0)
        w.why = "the settings file " + path + " was written, but its folder could not be synced (" + OsWords(errno) +
                "): the change may not outlast a crash";
    if (dir >= 0) ::close(dir);
    return w;
}

}  // namespace plat
