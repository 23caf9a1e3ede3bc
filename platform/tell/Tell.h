// The one way the operator is told anything. A message names the part of
// the program it is about, how it weighs, what happened and what to do; one
// call to Tell
//   - writes its line on standard error, once:
//       pelmora: <text> — <cure> [<where>: <code>]
//     (the developer's part in brackets last, where there is one). Repeats
//     of it are counted, not written: a summary
//       pelmora: <text> — <cure> (repeated N times from 12:03:01 to 12:03:44) [<code>]
//     comes before the next other message about the same part (so it never
//     follows news that ended what it counts), a minute on, and at exit.
//     The next occurrence after that other message is written in full
//     again: it begins a new episode. Standard error is written by a thread
//     of its own: the call never waits for the stream (see StderrWriter.h);
//   - sets the status strip's notice (DeviceStatus), its mark coloured by
//     the severity, in the window's language where the message brings
//     words of the table, else in the message's own words;
//   - keeps the message as the last one of its part, for whoever shows a
//     device's state in full (LastMessageOf).
// Bytes from outside (paths, device names, graph texts) may be passed as
// they came: everything told is escaped (Escaped). A line too long for one
// line of the journal is shortened in its longest runs without a space
// (paths, names), never in the words of its reason or cure; the last
// message keeps the whole.
//
// Thread: any. Calls are ordered by a lock of the service, which is held
// for the bookkeeping only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/status/DeviceStatus.h"
#include "platform/tell/Words.h"

namespace plat {

// Which device or part of the program a message is about.
struct Part {
    enum class Kind {
        Program,
        Line,
        Camera,
        Recorder,
        Pictures,
        Display,
        Codec,
        Fonts,
        Dialogs,
        Resources,
        Settings,
        Gamepad
    };
    Kind kind = Kind::Program;
    int index = 0;  // the serial port's number, the capture driver's

    static Part program() { return {Kind::Program, 0}; }
    static Part line(int port) { return {Kind::Line, port}; }
    static Part camera(int driver) { return {Kind::Camera, driver}; }
    static Part recorder() { return {Kind::Recorder, 0}; }
    static Part pictures() { return {Kind::Pictures, 0}; }
    static Part display() { return {Kind::Display, 0}; }
    static Part codec() { return {Kind::Codec, 0}; }
    static Part fonts() { return {Kind::Fonts, 0}; }
    static Part dialogs() { return {Kind::Dialogs, 0}; }
    static Part resources() { return {Kind::Resources, 0}; }
    static Part settings() { return {Kind::Settings, 0}; }
    static Part gamepad() { return {Kind::Gamepad, 0}; }

    // "line 1", "camera 0", "recorder"...: how a part travels as text (in a
    // dispatch error's source, say). fromKey answers the program for a key
    // it does not know.
    std::string key() const;
    static Part fromKey(const std::string& key);

    bool operator==(const Part& o) const { return kind == o.kind && index == o.index; }
    bool operator!=(const Part& o) const { return !(*this == o); }
    bool operator<(const Part& o) const { return kind != o.kind ? kind < o.kind : index < o.index; }
};

struct Message {
    Part part;
    Severity severity = Severity::Error;
    std::string text;   // what happened, in plain words (English, as every stderr line)
    std::string cure;   // what to do about it, or empty
    std::string where;  // developer's part of the first line only: the handler it left ("key relay")
    std::string code;   // developer's part of every line: the failure's class and code
    // The strip's notice: the word in the window's language followed by
    // `detail` (a file's name, the reason); Word::Count: the text itself.
    Word notice = Word::Count;
    std::string detail;
    bool onStrip = true;  // false: standard error and the last message only
};

void Tell(const Message& message);
void Tell(const Part& part, Severity severity, const std::string& text, const std::string& cure = {});

// Tells the line that names the devices in use (DeviceStatus::startLine),
// the first time it is asked for since the platform started.
void TellDevicesInUse();

struct LastMessage {
    Severity severity = Severity::Info;
    std::string text;  // escaped, whole
    std::string cure;
    std::chrono::system_clock::time_point at{};  // the last time it was told
    std::uint64_t repeats = 0;                   // told again since it was first written
};
std::optional<LastMessage> LastMessageOf(const Part& part);

// Writes the summaries of every repeat not yet summarised (exit runs it).
void SummariseRepeats();
// Waits, at most `bound`, until every line told has reached standard error.
bool FlushTold(std::chrono::milliseconds bound = std::chrono::seconds(2));
// Forgets every message told (not what waits to be written): the next of
// each is written again. For tests that run the program more than once in
// one process.
void ForgetTold();

// What ran out, when an operation failed for lack of descriptors or memory,
// in words and with a cure; empty words when that was not it.
struct Shortage {
    std::string words;
    std::string cure;
    explicit operator bool() const { return !words.empty(); }
};
// For an errno value: EMFILE, ENFILE, ENOMEM.
Shortage ShortageOf(int error);
// For a library's words that carry the system's ("...: Too many open
// files", "failed to map segment ...").
Shortage ShortageIn(const std::string& words);
// For a failure that tells no cause at all: the process's descriptors and
// address space as they stand now.
Shortage ShortageNow();
// For a thread that could not start (std::system_error from std::thread).
Shortage ThreadShortage(const std::system_error& failure);

}  // namespace plat
