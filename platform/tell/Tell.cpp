// Implements the service of Tell.h for the process: one Teller writing
// through one StderrWriter on descriptor 2, made on first use and kept to
// the end of the process; at exit the repeats are summarised and what waits
// is written, for a bounded time.
#include "platform/tell/Tell.h"

#include <cstdlib>

#include "platform/tell/StderrWriter.h"
#include "platform/tell/Teller.h"

namespace plat {

namespace {

// At exit: as long as the stream takes lines, but no longer than this,
// and not at all once it has taken nothing for a quarter of a second.
constexpr std::chrono::milliseconds kExitWait{2000};

struct Service {
    StderrWriter writer{2};
    Teller teller{[this](std::string line) { writer.write(std::move(line)); },
                  [] {
                      return Teller::Now{std::chrono::steady_clock::now(), std::chrono::system_clock::now()};
                  }};
};

Service& TheService();

void AtExit() {
    TheService().teller.summariseAll();
    TheService().writer.drain(kExitWait);
}

// Never destroyed: threads may tell until the process is gone.
Service& TheService() {
    static Service* const service = [] {
        auto* s = new Service;
        std::atexit(AtExit);
        return s;
    }();
    return *service;
}

struct KindName {
    Part::Kind kind;
    const char* name;
    bool numbered;
};
constexpr KindName kKinds[] = {
    {Part::Kind::Program, "program", false},   {Part::Kind::Line, "line", true},
    {Part::Kind::Camera, "camera", true},      {Part::Kind::Recorder, "recorder", false},
    {Part::Kind::Pictures, "pictures", false}, {Part::Kind::Display, "display", false},
    {Part::Kind::Codec, "codec", false},       {Part::Kind::Fonts, "fonts", false},
    {Part::Kind::Dialogs, "dialogs", false},   {Part::Kind::Resources, "resources", false},
    {Part::Kind::Settings, "settings", false}, {Part::Kind::Gamepad, "gamepad", false},
};

}  // namespace

std::string Part::key() const {
    for (const KindName& k : kKinds)
        if (k.kind == kind) return k.numbered ? std::string(k.name) + " " + std::to_string(index) : k.name;
    return "program";
}

Part Part::fromKey(const std::string& key) {
    for (const KindName& k : kKinds) {
        const std::string name = k.name;
        if (!k.numbered && key == name) return {k.kind, 0};
        if (k.numbered && key.size() > name.size() + 1 && key.compare(0, name.size() + 1, name + " ") == 0) {
            const std::string digits = key.substr(name.size() + 1);
            if (digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos) break;
            return {k.kind, std::atoi(digits.c_str())};
        }
    }
    return program();
}

void Tell(const Message& message) { TheService().teller.tell(message); }

void Tell(const Part& part, Severity severity, const std::string& text, const std::string& cure) {
    Message m;
    m.part = part;
    m.severity = severity;
    m.text = text;
    m.cure = cure;
    Tell(m);
}

void TellDevicesInUse() {
    DeviceStatus& board = DeviceStatus::instance();
    if (!board.firstAnnouncement()) return;
    Message m;
    m.severity = Severity::Info;
    m.text = board.startLine();
    m.onStrip = false;
    Tell(m);
}

std::optional<LastMessage> LastMessageOf(const Part& part) { return TheService().teller.last(part); }

void SummariseRepeats() { TheService().teller.summariseAll(); }

bool FlushTold(std::chrono::milliseconds bound) { return TheService().writer.drain(bound, bound); }

void ForgetTold() { TheService().teller.forget(); }

}  // namespace plat
