// Pictures and recordings for the operator to keep: the user's folders for
// them, new files that never replace another, and the recorder, which
// encodes pictures on a worker thread of its own and writes them into a
// Matroska file through libavformat (loaded there, on first use).
//
// Files go to the folder the settings file names ([files] pictures /
// videos, Settings::current()), else to <folder>/Pelmora/, the folder being
// the user's pictures or videos folder as xdg-user-dir names it: the
// variable XDG_PICTURES_DIR / XDG_VIDEOS_DIR, else its line in
// ${XDG_CONFIG_HOME:-~/.config}/user-dirs.dirs, else ~/Pictures / ~/Videos.
// Names are the local date and time to the millisecond:
// pelmora-20261220-141503.123.bmp.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/capture/SourcePicture.h"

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
    std::string path;  // empty when none could be made
    std::string name;  // the last part of the path
    int fd = -1;       // open for writing (close-on-exec), or -1
    std::string why;   // the reason when there is no file: the folder and the OS's words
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

// One encoded picture, as the encoder hands it to the recorder.
struct EncodedPicture {
    const std::uint8_t* data = nullptr;  // valid until the next call
    std::size_t size = 0;
    bool key = false;
};

// The size an encoder stores its pictures at and, when that is not the
// size they come in, why (for the recording's line).
struct StoredPictures {
    int width = 0;
    int height = 0;
    std::string why;
};

// The recorder's encoder, called on the recorder's worker thread only, in
// the order begin, encode..., end. begin and encode answer false with the
// reason in *why; the recording then stops.
class PictureEncoder {
public:
    virtual ~PictureEncoder() = default;
    // stored comes in as width x height; an encoder that stores another
    // size says which, and why.
    virtual bool beginEncoding(int width, int height, StoredPictures* stored, std::string* why) = 0;
    // picture: of the size begin was given; converted here, on the worker.
    virtual bool encodePicture(const SourcePicture& picture, EncodedPicture* out, std::string* why) = 0;
    virtual void endEncoding() = 0;
};

// What a recording has done so far.
struct RecordingFigures {
    std::uint64_t frames = 0;   // written to the file
    std::uint64_t dropped = 0;  // offered but replaced before the encoder could take them
    std::uint32_t firstMs = 0;  // the capture time of the first frame written
    std::uint32_t spanMs = 0;   // from the first frame written to the end of the last
};

// Records pictures into a new file in the videos folder. One recording at a
// time; every call is for the UI thread, and none waits for the worker but
// finish, waitFinished and the destructor.
//
// The worker makes the file, loads libavformat and opens the encoder when
// the first picture comes, then takes the newest picture whenever it is
// free: a picture offered while another still waits replaces it and counts
// as dropped. A picture is the capture's own, shared: nothing is copied or
// converted on the UI thread, and the worker lets it go once encoded. Each picture's capture time is its timestamp, whatever the
// time between the pictures' arrival (the capture re-bases a camera's
// clock that jumps): only where the camera's clock goes back (its
// streaming begun again) does the arrival count, a step of the camera's on
// at least. The file is finished (playable, with its index and the frames'
// own rate) when stop is called, when the recorder is destroyed, when the
// camera's end is told (cameraEnded), and when a write fails (a full disk): then with what was
// written before.
// The end is told in one line on standard error: the file, frames, seconds
// and drops (and the stored size when it is not the camera's), or the
// reason: no picture in the time it waited, a file deleted or moved away
// while it recorded. A recording without a frame leaves no file. While it
// records, the status strip shows "REC", the time recorded and the frames
// dropped.
class Recorder {
public:
    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // False when a recording runs already. The encoder must outlive the
    // recording (the destructor, or a stop and the worker's end).
    bool start(PictureEncoder* encoder);
    // The picture goes to the worker; returns at once. timeMs: the camera's
    // time of the picture; arrived: when it came.
    void offer(std::shared_ptr<const SourcePicture> picture, std::uint32_t timeMs,
               std::chrono::steady_clock::time_point arrived = std::chrono::steady_clock::now());
    // The camera ended (or there is none): once the picture waiting, if
    // any, is written, the file is finished. Returns at once.
    void cameraEnded();
    // Asks the worker to finish the file; returns at once.
    void stop();
    // Stops and waits until the file is finished: for the end of the
    // program, when the encoder is about to go.
    void finish();
    // From start until the worker has finished the file.
    bool recording() const;
    // Waits until the worker has finished; true when it did within the time.
    bool waitFinished(std::chrono::milliseconds timeout);
    // The last recording's file (empty before the worker made it) and figures.
    std::string path() const;
    RecordingFigures figures() const;
    // The last recording ended by a failure: a write or the encoder (the
    // camera's end is none).
    bool failed() const;

    struct Shared;

private:
    std::shared_ptr<Shared> m;
    std::thread m_worker;
};

}  // namespace plat
