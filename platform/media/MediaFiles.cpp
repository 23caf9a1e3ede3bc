// Implements the folders and new files of MediaFiles.h, and the notices of a
// saved picture. Does not: expand variables other than $HOME in
// user-dirs.dirs (xdg-user-dirs writes no others), or ask any program.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "platform/media/MediaFiles.h"
#include "platform/settings/Settings.h"
#include "platform/tell/Tell.h"

namespace plat {

namespace {

// The home folder (the settings' rule: an absolute HOME, else the password
// entry's), "/" when none is known.
std::string MediaHome() {
    // An empty answer becomes "/", so the paths built on this start with a slash even when no home
    // is known.
    const std::string home = HomeFolder();
    return home.empty() ? "/" : home;
}

// The value of `name` in a user-dirs.dirs file: NAME="$HOME/..." or
// NAME="/...", one a line; anything else is no answer.
std::string FromUserDirsFile(const std::string& name) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative or empty XDG_CONFIG_HOME counts as unset. A file that cannot be opened gives no
    // lines, so the answer is empty and UserMediaFolder falls back to its default.
    const std::string file =
        (config && *config == '/' ? std::string(config) : MediaHome() + "/.config") + "/user-dirs.dirs";
    std::ifstream in(file);
    std::string line, found;
    while (std::getline(in, line)) {
        std::size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line[i] == '#') continue;
        // The "=" is part of the comparison, so a longer name with the same start does not match,
        // nor does a line with a space before the "=".
        if (line.compare(i, name.size() + 1, name + "=") != 0) continue;
        std::string v = line.substr(i + name.size() + 1);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.pop_back();
        // The size is checked first because a lone quote would pass as both the opening and the
        // closing one.
        if (v.size() < 2 || v.front() != '"' || v.back() != '"') continue;
        v = v.substr(1, v.size() - 2);
        // "$HOME" must be the whole value or be followed by a slash: "$HOME/Videos" keeps
        // "/Videos" from position 5 on, while "$HOMEDIR/x" fits neither branch and leaves an
        // earlier find standing.
        if (v.rfind("$HOME", 0) == 0 && (v.size() == 5 || v[5] == '/'))
            found = MediaHome() + v.substr(5);
        else if (!v.empty() && v.front() == '/')
            found = v;
        // The last line of a name wins, as when the shell reads the file.
    }
    return found;
}

std::string OsWords(int error) { return std::strerror(error); }

// mkdir -p, 0755 for what it makes.
int MakeFolders(const std::string& path) {
    std::string part;
    std::size_t at = 0;
    while (at != std::string::npos) {
        // Searching from at + 1 steps over the leading slash: "/a/b" yields "/a", then, with no
        // slash left, the whole path, which ends the loop.
        at = path.find('/', at + 1);
        part = path.substr(0, at);
        if (part.empty()) continue;
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return errno;
    }
    // mkdir also answers EEXIST for a plain file, so only this check tells that the path is a
    // folder. stat follows links, so a link to a folder is accepted.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

std::string StampOf(std::chrono::system_clock::time_point when) {
    // Seconds and milliseconds come from one count, so they belong to the same instant: 1500 ms
    // gives second 1 and ".500".
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[64];
    std::snprintf(text, sizeof text, "pelmora-%04d%02d%02d-%02d%02d%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms % 1000));
    return text;
}

}  // namespace

std::string UserMediaFolder(MediaKind kind) {
    const char* name = kind == MediaKind::Pictures ? "XDG_PICTURES_DIR" : "XDG_VIDEOS_DIR";
    // Only an absolute path is taken from the environment; an empty or relative value moves on to
    // the user-dirs.dirs line.
    if (const char* v = std::getenv(name); v && *v == '/') return v;
    std::string fromFile = FromUserDirsFile(name);
    if (!fromFile.empty()) return fromFile;
    return MediaHome() + (kind == MediaKind::Pictures ? "/Pictures" : "/Videos");
}

std::string DefaultMediaFolder(MediaKind kind) {
    std::string folder = UserMediaFolder(kind);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder + "/Pelmora";
}

std::string MediaFolder(MediaKind kind) {
    const auto chosen =
        Settings::current()->folder(kind == MediaKind::Pictures ? FolderKey::Pictures : FolderKey::Videos);
    if (!chosen) return DefaultMediaFolder(kind);
    std::string folder = *chosen;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

NewMediaFile CreateMediaFile(MediaKind kind, const char* extension, bool keepOpen,
                             std::chrono::system_clock::time_point when) {
    NewMediaFile out;
    const std::string folder = MediaFolder(kind);
    if (int e = MakeFolders(folder); e != 0) {
        out.why = "cannot make the folder " + folder + ": " + OsWords(e);
        return out;
    }
    // Taken once, so the names tried below differ only in their suffix.
    const std::string stamp = StampOf(when);
    // The first try has no suffix, the later ones run from "-2" to "-999"; after that the function
    // gives up with a reason.
    for (int n = 1; n < 1000; ++n) {
        const std::string name = stamp + (n == 1 ? "" : "-" + std::to_string(n)) + extension;
        const std::string path = folder + "/" + name;
        // O_EXCL makes the test for a free name and the creation one step, so two processes cannot
        // both get the same name. A link already standing there counts as taken too.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
        if (fd < 0 && errno == EEXIST) continue;
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            // The reason is composed before unlink and close, which may change errno.
            out.why = "cannot create a file in " + folder + ": " + OsWords(errno);
            if (fd >= 0) {
                ::unlink(path.c_str());
                ::close(fd);
            }
            return out;
        }
        // Filled in only once the file exists and its identity is known, so an empty path reliably
        // means failure.
        out.path = path;
        out.name = name;
        out.device = static_cast<std::uint64_t>(st.st_dev);
        out.inode = static_cast<std::uint64_t>(st.st_ino);
        if (keepOpen)
            out.fd = fd;
        else
            ::close(fd);
        return out;
    }
    out.why = "cannot create a file in " + folder + ": too many files of the same millisecond";
    return out;
}

void RemoveMediaFile(const std::string& path) {
    if (!path.empty()) ::unlink(path.c_str());
}

bool MediaFileInPlace(const NewMediaFile& file) {
    struct stat st {};
    // lstat does not follow a link, so a link put at the path fails the regular-file test even
    // when it leads to the same file. Device and inode are compared together because an inode
    // number is unique only within one file system.
    return !file.path.empty() && ::lstat(file.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           static_cast<std::uint64_t>(st.st_dev) == file.device && static_cast<std::uint64_t>(st.st_ino) == file.inode;
}

void RemoveMediaFile(const NewMediaFile& file) {
    if (MediaFileInPlace(file)) RemoveMediaFile(file.path);
}

void TellPictureSaved(const NewMediaFile& file) {
    Message m;
    m.part = Part::pictures();
    m.severity = Severity::Good;
    m.text = "picture saved: " + file.path;
    m.notice = Word::PictureSaved;
    m.detail = file.name;
    Tell(m);
}

void TellPictureNotSaved(const std::string& why) {
    Message m;
    m.part = Part::pictures();
    m.severity = Severity::Error;
    m.text = "picture not saved: " + why;
    m.notice = Word::PictureNotSaved;
    m.detail = why;
    Tell(m);
}

}  // namespace plat
