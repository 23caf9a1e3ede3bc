// Pictures and recordings for the operator to keep: the user's folders for
// them and new files that never replace another.
//
// Files go to the folder the settings file names ([files] pictures /
// videos, Settings::current()), else to <folder>/Pelmora/, the folder being
// the user's pictures or videos folder as xdg-user-dir names it: the
// variable XDG_PICTURES_DIR / XDG_VIDEOS_DIR, else its line in
// ${XDG_CONFIG_HOME:-~/.config}/user-dirs.dirs, else ~/Pictures / ~/Videos.
// Names are the local date and time to the millisecond:
// pelmora-20261220-141503.123.bmp.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace plat {

enum class MediaKind { Pictures, Videos };

// The user's folder for the kind (without /Pelmora). Any thread.
std::string UserMediaFolder(MediaKind kind);
// Where new files of the kind go now: the settings' folder when one is set
// and usable, else the default, UserMediaFolder(kind) + "/Pelmora". Any
// thread; it waits for the file system (a settings folder is checked).
std::string MediaFolder(MediaKind kind);
std::string DefaultMediaFolder(MediaKind kind);

// A file of ours, made new. Any thread; it waits for the file system only.
struct NewMediaFile {
    std::string path;          // empty when none could be made
    std::string name;          // the last part of the path
    int fd = -1;               // open for writing (close-on-exec), or -1
    std::string why;           // the reason when there is no file: the folder and the OS's words
    std::uint64_t device = 0;  // the file made, to know it by while others may rename in its folder
    std::uint64_t inode = 0;
};
// Makes MediaFolder(kind) (with its parents) when missing, and creates in it,
// exclusively, a file named by `when` in local time with `extension`
// (".bmp"). A name taken already gets "-2", "-3", ... before the extension;
// no file is ever replaced. keepOpen: the descriptor stays open for the
// caller, who closes it; otherwise it is closed and fd is -1.
NewMediaFile CreateMediaFile(MediaKind kind, const char* extension, bool keepOpen,
                             std::chrono::system_clock::time_point when = std::chrono::system_clock::now());
// Removes a file that was made but could not be filled.
void RemoveMediaFile(const std::string& path);
// Whether the file's path still names the file CreateMediaFile made: a
// process that may write the folder can have removed it, or renamed
// something else (a link, say) over it, while it was written through its
// descriptor. Any thread.
bool MediaFileInPlace(const NewMediaFile& file);
// Removes the file made, while its path names it; what stands there in its
// place instead is not the caller's and stays.
void RemoveMediaFile(const NewMediaFile& file);

// Tells the operator, on standard error and in the status strip for a few
// seconds, that a picture was saved, or why it was not.
void TellPictureSaved(const NewMediaFile& file);
void TellPictureNotSaved(const std::string& why);

}  // namespace plat
