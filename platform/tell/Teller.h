// The bookkeeping behind Tell (Tell.h): the lines, the episodes of repeats,
// the notices and the last message of each part, with its clock and its
// line writer handed in (the service's are the system clocks and the
// standard-error writer; tests give their own).
//
// Thread: any; one lock orders the calls, and `out` is called with it held,
// so lines leave in the order they were told.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/tell/Tell.h"

namespace plat {

class Teller {
public:
    struct Now {
        std::chrono::steady_clock::time_point steady;
        std::chrono::system_clock::time_point wall;
    };
    using Clock = std::function<Now()>;
    using Out = std::function<void(std::string line)>;

    // A summary of repeats still going on comes this long after the line before it.
    static constexpr std::chrono::seconds kSummaryPeriod{60};
    // The longest line written, and the longest message kept.
    static constexpr std::size_t kMaxLine = 1024;
    static constexpr std::size_t kMaxKept = 16 * 1024;
    // A run without a space is shortened to no less than this.
    static constexpr std::size_t kShortestRun = 40;
    static constexpr std::chrono::seconds kNoticeLasting{5};

    Teller(Out out, Clock clock);

    void tell(const Message& message);
    void summariseAll();
    std::optional<LastMessage> last(const Part& part) const;
    void forget();

    // `line` at most `max` bytes long where that can be had by shortening
    // its longest runs without a space, each to its beginning and end
    // around "..." (never inside a UTF-8 sequence or a \xNN escape); runs
    // of up to kShortestRun bytes, the words of a sentence, stay whole.
    static std::string Shortened(std::string line, std::size_t max);
    // "12:03:04", local time.
    static std::string TimeOfDay(std::chrono::system_clock::time_point at);

private:
    struct Episode {
        Severity severity;
        std::string text, cure, rawCode;  // as they came
        std::string said;                 // text — cure, escaped
        std::string code;
        std::uint64_t pending = 0;  // repeats since the line before
        bool summarised = false;    // a summary of it was written already
        Now lastLine{};             // when the line before was written
        std::chrono::system_clock::time_point lastRepeat{};
        std::chrono::steady_clock::time_point noticed{};  // when the notice was set last
    };

    void summarise(Episode& e, const Now& now);
    void notice(const Message& m, const std::string& said);

    Out m_out;
    Clock m_clock;
    mutable std::mutex m_lock;
    std::map<Part, Episode> m_episodes;  // the one going on for each part
    std::map<Part, LastMessage> m_last;
};

}  // namespace plat
