// Writes the settings file off the UI thread: each save is one
// WriteSettingsFile (atomic: the old file stays whole whatever fails), in
// the order asked, on a thread of the saver's own, and its outcome is told
// (a failure as an error, on the strip too; a write as news on stderr).
//
// Threads: save() and drain() from any thread; neither waits for the file
// system but drain(), for at most its bound. The saver of the process
// (instance()) lives to the end of the process: a write asked for is never
// cut off by an object going away.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/settings/Settings.h"

namespace plat {

class SettingsSaver {
public:
    static SettingsSaver& instance();

    // Writes the changes into the file at path. The future is ready once
    // the write is over (never to be waited for on the UI thread).
    std::shared_future<SettingsWrite> save(const std::string& path, std::vector<SettingChange> changes);
    // Waits until every save asked for is over, at most `bound`; true when
    // they are (the end of the platform runs it).
    bool drain(std::chrono::milliseconds bound);

    struct Shared;

private:
    SettingsSaver();
    std::shared_ptr<Shared> m;
};

}  // namespace plat
