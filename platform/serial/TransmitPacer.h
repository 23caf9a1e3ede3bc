// The pacing of one serial line, as pure logic: the transmit buffer, what
// the line has taken and cannot have carried yet, the bound for perishable
// writes (steering), the bursts of drops and the held line.
//
// What the line cannot have carried yet is known two ways: by the account
// (the character time of every byte handed over since the wire was last
// free) and, where the line gives it, by its own word (TIOCOUTQ, SIOCOUTQ);
// the larger counts. The line is fed no more than kDriverLead ahead of the
// wire, so that no queue below the program can hide seconds of commands.
//
// Every call takes the time from its caller: nothing here reads a clock, a
// device or a lock (the port's lock guards a pacer).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace plat {

enum class WriteKind {
    Ordinary,    // taken while the transmit buffer has room, in order
    Perishable,  // taken, in order, only while it would leave within kPerishableBound
};

enum class WriteResult { Taken, Dropped, Refused };

// Perishable writes dropped in one burst: from the first drop until
// kBurstQuiet passed without one.
struct Saturation {
    std::size_t writes = 0;
    std::size_t bytes = 0;
    std::chrono::steady_clock::time_point first, last;
};

class TransmitPacer {
public:
    using Clock = std::chrono::steady_clock;
    // The most line time a perishable write may find queued ahead of it.
    static constexpr std::chrono::milliseconds kPerishableBound{500};
    // How far ahead of the wire the line is fed: enough that a late wake-up
    // of the writer does not leave the line idle.
    static constexpr std::chrono::milliseconds kDriverLead{20};
    // A burst ends when this long passes without a drop.
    static constexpr std::chrono::milliseconds kBurstQuiet{1000};
    // Output that shows no progress for this long (and for a few
    // characters' time on a slow line) is held.
    static constexpr std::chrono::milliseconds kStallTime{100};

    // capacity: the transmit buffer's size in bytes; lineTells: the line
    // gives its own word on what it holds (lineSays() is called).
    TransmitPacer(std::size_t capacity, Clock::duration characterTime, bool lineTells, Clock::time_point now);

    void setCharacterTime(Clock::duration t) { m_charTime = t; }
    Clock::duration characterTime() const { return m_charTime; }
    std::size_t capacity() const { return m_capacity; }
    // kPerishableBound of line time, in bytes (at least one).
    std::size_t perishableBytes() const;
    // kDriverLead of line time, in bytes (at least two).
    std::size_t leadBytes() const;
    Clock::duration heldAfter() const;
    // The line time of a whole buffer, with 20 ms of scheduling slack.
    std::chrono::milliseconds fullBufferTime() const;

    // The line's own word: it holds `queued` bytes not yet on the wire.
    void lineSays(std::size_t queued) { m_lineSaid = queued; }
    bool lineTells() const { return m_lineTells; }
    // What the line cannot have carried yet: the account, or the line's
    // word where that is more.
    std::size_t inLine(Clock::time_point now) const;
    // The account alone.
    std::size_t accountInLine(Clock::time_point now) const;
    std::size_t buffered() const { return m_buffer.size(); }
    std::size_t waiting(Clock::time_point now) const { return buffered() + inLine(now); }

    // Whether a write of `size` bytes is taken: Refused when an ordinary
    // write finds no room in the buffer; Dropped (counted into the burst)
    // when a perishable one would leave later than kPerishableBound or
    // finds no room. Takes nothing: the caller hands over or appends.
    // *burstOpened: the drop began a burst, whose end is to be timed.
    WriteResult admit(std::size_t size, WriteKind kind, Clock::time_point now, bool* burstOpened);
    // How many bytes the line may take now without running ahead of the wire
    // by more than the lead.
    std::size_t room(Clock::time_point now) const;
    // The line took n bytes now.
    void handed(std::size_t n, Clock::time_point now);

    // The buffer, in order. A perishable append is remembered (and when it
    // came, for released()) until the line takes its first byte, so that it
    // can still be dropped whole; the rest of a write the line has begun is
    // appended as Ordinary, since it leaves whole.
    void append(const std::uint8_t* data, std::size_t size, WriteKind kind, Clock::time_point now);
    // Copies up to max bytes from the front; consume() takes them away.
    std::size_t peek(std::uint8_t* out, std::size_t max) const;
    void consume(std::size_t n);

    // Steering no longer wanted (the hand let go): the perishable writes
    // still waiting whole in the buffer are taken out and counted into the
    // burst as dropped; what is around them stays, and taking them out is
    // no progress of the line's. Answers how many writes it dropped.
    std::size_t dropQueuedSteering(Clock::time_point now, bool* burstOpened);

    // While a line is not yet carrying (a connection being made),
    // perishable writes are remembered; released() drops those that have
    // waited longer than kPerishableBound by then (into the burst) and
    // answers how many writes it dropped.
    void holdPerishable() { m_holding = true; }
    std::size_t released(Clock::time_point now, bool* burstOpened);

    // What a loss takes: the buffer and what the line held, by the account
    // or its word (whichever is more; lineToldIt says which). Empties the
    // buffer.
    struct Loss {
        std::size_t buffered = 0, inLine = 0;
        bool lineToldIt = false;
    };
    Loss lose(Clock::time_point now);
    // Everything waiting is thrown away and the wire counts as free.
    void discard(Clock::time_point now);

    // Looks whether what waits (the buffer, and what the line says it holds)
    // has moved since the last look; answers whether held() changed.
    bool lookAtProgress(Clock::time_point now);
    bool held() const { return m_held; }
    // Progress is judged afresh from now (a line that came up or went down);
    // answers whether held() changed.
    bool restartProgress(Clock::time_point now);

    // Ends a burst that has been quiet for kBurstQuiet: answers whether one
    // ended (it waits in takeSaturation()).
    bool burstOver(Clock::time_point now);
    bool inBurst() const { return m_burst.has_value(); }
    // A finished burst not yet taken; with evenIfOpen, the one going on as
    // well. Each burst is answered once.
    std::optional<Saturation> takeSaturation(bool evenIfOpen);
    std::size_t writesDropped() const { return m_dropped; }

    // When the writer should look again, and whether it should wait for the
    // line to take more (it refused the last bytes: blocked). No time: only
    // an event can bring news. A line that carries nothing yet (a
    // connection being made) is not looked at for room or progress.
    struct Look {
        std::optional<Clock::time_point> at;
        bool forRoom = false;
    };
    Look nextLook(Clock::time_point now, bool blocked, bool lineCarries = true) const;

private:
    struct Mark {
        std::uint64_t start;  // the first byte's number since the pacer began
        std::size_t size;
        Clock::time_point at;
    };

    void drop(std::size_t size, Clock::time_point now, bool* burstOpened);
    // Takes the marked writes that `picks` chooses out of the buffer and
    // counts them dropped; the other marks stay, numbered anew.
    template <class Picks>
    std::size_t dropMarked(Picks picks, Clock::time_point now, bool* burstOpened);
    // What waits, as held() judges it.
    std::size_t pending() const;

    std::size_t m_capacity;
    Clock::duration m_charTime;
    bool m_lineTells;
    std::deque<std::uint8_t> m_buffer;
    std::uint64_t m_consumed = 0;  // bytes taken from the buffer's front, ever
    bool m_holding = false;
    std::deque<Mark> m_marks;        // the perishable writes not begun, in order
    Clock::time_point m_lineFreeAt;  // when the wire has carried all the line took
    std::size_t m_lineSaid = 0;
    std::optional<Saturation> m_burst, m_finishedBurst;
    std::size_t m_dropped = 0;
    bool m_held = false;
    std::size_t m_lastPending = 0;     // what waited at the last look
    Clock::time_point m_progressAt{};  // when what waits last moved (or began to wait)
};

}  // namespace plat
