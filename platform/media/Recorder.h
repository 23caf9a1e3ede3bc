// The recorder, which encodes pictures on a worker thread of its own and
// writes them into a Matroska file through libavformat (loaded there, on
// first use), in a new file of the videos folder (MediaFiles.h).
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
