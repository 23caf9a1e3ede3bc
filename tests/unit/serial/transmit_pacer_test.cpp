// The pacer of a serial line as pure logic, on a clock of the test's own:
// what a write finds ahead of it, how far ahead of the wire the line is fed,
// bursts of drops, held output, a loss, steering that waited for a
// connection longer than its bound, and steering no longer wanted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/serial/TransmitPacer.h"

using namespace std::chrono_literals;
using plat::TransmitPacer;
using plat::WriteKind;
using plat::WriteResult;
using Clock = TransmitPacer::Clock;

namespace {

// 2400 bit/s, ten bits a character.
constexpr Clock::duration kChar = std::chrono::nanoseconds(1000000000LL * 10 / 2400);
// The tests pass explicit offsets from this fixed instant into the pacer, so none of them sleeps
// or depends on how fast the machine runs.
const Clock::time_point kT0 = Clock::time_point() + 1000s;

std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t b = 'x') { return std::vector<std::uint8_t>(n, b); }

// Puts bytes straight into the buffer without asking admit() first, so a test can queue a push
// whatever waits ahead of it. The time given is what the push's age is later measured from.
void Append(TransmitPacer& p, const std::string& bytes, WriteKind kind, Clock::time_point at) {
    p.append(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), kind, at);
}

// Peeking leaves the bytes in the buffer, so a test can compare the contents, go on writing and
// compare again.
std::string Contents(const TransmitPacer& p) {
    std::vector<std::uint8_t> out(p.buffered());
    p.peek(out.data(), out.size());
    return {out.begin(), out.end()};
}

TEST(TransmitPacer, ItsBoundsFollowTheCharacterTime) {
    const struct {
        Clock::duration charTime;
        std::size_t perishable, lead;
        Clock::duration heldAfter;
        long long fullBufferMs;
    } cases[] = {
        {kChar, 120, 5, 100ms, 2154},                                               // 2400 8N1
        {std::chrono::nanoseconds(1000000000LL * 10 / 9600), 480, 20, 100ms, 554},  // 9600 8N1
        // 300 bit/s with parity: eleven bits, 36.7 ms a character.
        {std::chrono::nanoseconds(1000000000LL * 11 / 300), 13, 2,
         std::chrono::nanoseconds(1000000000LL * 11 / 300) * 4, 18794},
    };
    for (const auto& c : cases) {
        TransmitPacer p(512, c.charTime, false, kT0);
        EXPECT_EQ(p.perishableBytes(), c.perishable);
        EXPECT_EQ(p.leadBytes(), c.lead);
        EXPECT_EQ(p.heldAfter(), c.heldAfter);
        EXPECT_EQ(p.fullBufferTime().count(), c.fullBufferMs);
    }
}

// The pacer keeps its own account of bytes handed over, reduced by one for each character time,
// and the larger of that and the driver's figure wins. With 5 handed and two characters gone the
// account says 3, so a driver's 1 changes nothing, while a driver's 40 overrides an account of 0.
// Room is the lead of 5 less that figure and stops at zero instead of wrapping round.
TEST(TransmitPacer, WhatTheLineTookLeavesByTheCharacterTimeOrByTheLinesWordWhereThatSaysMore) {
    const struct {
        const char* what;
        bool lineTells;
        std::size_t said;
        Clock::duration after;
        std::size_t inLine, room;
    } cases[] = {
        {"just handed", false, 0, 0ms, 5, 0},
        {"two characters on", false, 0, 2 * kChar, 3, 2},
        {"all carried", false, 0, 10 * kChar, 0, 5},
        {"a driver that holds more than the account", true, 40, 10 * kChar, 40, 0},
        {"a driver that holds less than the account", true, 1, 2 * kChar, 3, 2},
        {"a word from a line that gives none is not taken", false, 40, 10 * kChar, 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TransmitPacer p(512, kChar, c.lineTells, kT0);
        p.handed(5, kT0);
        p.lineSays(c.said);
        EXPECT_EQ(p.inLine(kT0 + c.after), c.inLine);
        EXPECT_EQ(p.room(kT0 + c.after), c.room);
    }
    // Bytes handed while the wire is still busy queue behind those before.
    TransmitPacer p(512, kChar, false, kT0);
    // The second handing must add to what is still on its way, not restart the account: after one
    // character 2 of the first 3 are left, and 2 more make 4. A restart would give 2 and feed the
    // line too far ahead.
    p.handed(3, kT0);
    p.handed(2, kT0 + kChar);
    EXPECT_EQ(p.accountInLine(kT0 + kChar), 4u);
}

// For a push, the buffer, the line and the push itself are added up and must not pass 120
// characters: 100 + 19 + 1 is taken, 100 + 20 + 1 is dropped. For a key only the buffer's 512
// bytes count, so 300 + 2 is taken although it will wait over a second for the wire.
TEST(TransmitPacer, AWriteIsTakenDroppedOrRefusedByWhatWaitsAheadOfIt) {
    const struct {
        const char* what;
        std::size_t buffered, inLine, size;
        WriteKind kind;
        WriteResult result;
    } cases[] = {
        {"a push on an idle line", 0, 0, 1, WriteKind::Perishable, WriteResult::Taken},
        {"a push that ends half a second of line time", 100, 19, 1, WriteKind::Perishable, WriteResult::Taken},
        {"a push one byte beyond it", 100, 20, 1, WriteKind::Perishable, WriteResult::Dropped},
        {"a push behind bytes the line holds", 0, 120, 1, WriteKind::Perishable, WriteResult::Dropped},
        {"a key that fills the buffer", 511, 5, 1, WriteKind::Ordinary, WriteResult::Taken},
        {"a key that finds it full", 512, 0, 1, WriteKind::Ordinary, WriteResult::Refused},
        {"a key behind a second of line time, with room", 300, 5, 2, WriteKind::Ordinary, WriteResult::Taken},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TransmitPacer p(512, kChar, false, kT0);
        // This may hand over far more than the lead of 5, as the case with 120 does. The account
        // takes the number as given, because keeping to room() is up to the caller.
        p.handed(c.inLine, kT0);
        const auto queued = Bytes(c.buffered);
        p.append(queued.data(), queued.size(), WriteKind::Ordinary, kT0);
        bool opened = false;
        EXPECT_EQ(p.admit(c.size, c.kind, kT0, &opened), c.result);
        // The flag is set only by a drop. A refused key opens no burst and, as the next check
        // shows, is not counted as dropped either.
        EXPECT_EQ(opened, c.result == WriteResult::Dropped) << "a first drop opens a burst";
        EXPECT_EQ(p.writesDropped(), c.result == WriteResult::Dropped ? 1u : 0u);
        // The decision and the storing are separate steps: after a Taken the caller still has to
        // call append().
        EXPECT_EQ(p.buffered(), c.buffered) << "admission takes nothing";
    }
}

TEST(TransmitPacer, DropsCloseToEachOtherMakeOneBurstToldOnceAfterASecondWithoutOne) {
    // Pushes longer than half a second of line time are late on an idle line.
    TransmitPacer p(512, kChar, false, kT0);
    bool opened = false;
    ASSERT_EQ(p.admit(121, WriteKind::Perishable, kT0, &opened), WriteResult::Dropped);
    EXPECT_TRUE(opened);
    // The flag is cleared by hand so that a true left from the first drop cannot be mistaken for a
    // second opening.
    opened = false;
    ASSERT_EQ(p.admit(130, WriteKind::Perishable, kT0 + 600ms, &opened), WriteResult::Dropped);
    EXPECT_FALSE(opened) << "the second drop joins the burst";
    // The second of quiet runs from the last drop, not from the first. At 1500 ms only 900 ms have
    // passed since the drop at 600 ms, though the burst itself began 1500 ms ago.
    EXPECT_FALSE(p.burstOver(kT0 + 1500ms)) << "less than a second after the last drop";
    EXPECT_FALSE(p.takeSaturation(false)) << "not over yet";
    // The buffer and the line are both empty here, so the end of the burst is the only thing that
    // gives the writer a time to wake at.
    EXPECT_EQ(p.nextLook(kT0 + 1500ms, false).at, kT0 + 1600ms) << "the writer looks when it ends";
    // Exactly one second is enough. The call also changes state: it closes the burst and makes it
    // available to takeSaturation(false), which is why asking again at 1700 ms yields false.
    EXPECT_TRUE(p.burstOver(kT0 + 1600ms));
    EXPECT_FALSE(p.burstOver(kT0 + 1700ms)) << "ended once";
    const auto burst = p.takeSaturation(false);
    ASSERT_TRUE(burst);
    EXPECT_EQ(burst->writes, 2u);
    // 121 + 130, the sizes of the two dropped writes.
    EXPECT_EQ(burst->bytes, 251u);
    EXPECT_EQ(burst->first, kT0);
    EXPECT_EQ(burst->last, kT0 + 600ms);
    EXPECT_FALSE(p.takeSaturation(true)) << "each burst is answered once";

    // A close takes the burst going on together with a finished one nobody
    // took yet.
    p.admit(121, WriteKind::Perishable, kT0 + 3s, nullptr);
    // This finishes the third drop's burst but nobody takes it, so the drop at 5 s opens a new
    // burst while the old one is still waiting to be told.
    ASSERT_TRUE(p.burstOver(kT0 + 4s));
    p.admit(122, WriteKind::Perishable, kT0 + 5s, nullptr);
    EXPECT_TRUE(p.inBurst());
    // Passing true also ends the burst going on, without its second of quiet. The two merge into
    // one report that spans from the first drop of the older to the last drop of the newer, with
    // 121 + 122 = 243 bytes.
    const auto both = p.takeSaturation(true);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->writes, 2u);
    EXPECT_EQ(both->bytes, 243u);
    EXPECT_EQ(both->first, kT0 + 3s);
    EXPECT_EQ(both->last, kT0 + 5s);
    EXPECT_FALSE(p.inBurst());
    // The total runs over the pacer's whole life: taking a report does not reset it, so the two
    // drops told earlier still count.
    EXPECT_EQ(p.writesDropped(), 4u);
}

// At this speed the bound is 100 ms without movement, and it is reached at exactly 100 ms, not at
// 99. Movement restarts the wait: after the byte taken at 310 ms the line is still fine at 400 ms,
// 90 ms later, and held again at 410 ms. A driver's queue counts as moving when its figure falls,
// as from 64 to 60, and an empty one is never held.
TEST(TransmitPacer, BytesThatDoNotMoveMakeTheLineHeldUntilTheyMoveAgain) {
    struct Step {
        Clock::duration at;
        std::size_t consume;  // bytes the line took just before the look
        long said;            // the line's word before the look, or -1
        // The state expected after the look, and whether the look itself reports a change. The
        // second is true only at the look where the state flips, so a line that stays held is
        // reported once.
        bool held, changed;
    };
    const struct {
        const char* what;
        bool lineTells;
        std::size_t buffered;
        std::vector<Step> steps;
    } cases[] = {
        {"a buffer the line refuses",
         false,
         10,
         {{0ms, 0, -1, false, false},
          {99ms, 0, -1, false, false},
          {100ms, 0, -1, true, true},
          {300ms, 0, -1, true, false},
          {310ms, 1, -1, false, true},
          {400ms, 0, -1, false, false},
          {410ms, 0, -1, true, true}}},
        {"a driver's queue that stays",
         true,
         0,
         {{0ms, 0, 64, false, false},
          {50ms, 0, 64, false, false},
          {100ms, 0, 64, true, true},
          {150ms, 0, 60, false, true},
          {300ms, 0, 0, false, false}}},
        {"a pseudo-terminal's word is no news", false, 0, {{0ms, 0, 64, false, false}, {500ms, 0, 64, false, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TransmitPacer p(512, kChar, c.lineTells, kT0);
        const auto bytes = Bytes(c.buffered);
        p.append(bytes.data(), bytes.size(), WriteKind::Ordinary, kT0);
        for (const Step& s : c.steps) {
            SCOPED_TRACE(std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(s.at).count()) + " ms");
            // What the line took and what it said must reach the pacer before the look, since the
            // look compares them with what it saw earlier.
            p.consume(s.consume);
            if (s.said >= 0) p.lineSays(static_cast<std::size_t>(s.said));
            EXPECT_EQ(p.lookAtProgress(kT0 + s.at), s.changed);
            EXPECT_EQ(p.held(), s.held);
        }
    }
}

// The loss uses the same larger-of-two rule as inLine(). Five bytes handed and one character time
// gone leave 4 on the account, so a driver's 30 is used and marked as told by the line, while a
// driver's 2 loses to the account.
TEST(TransmitPacer, ALossCountsTheBufferAndWhatTheLineHeldSayingWhoToldIt) {
    const struct {
        const char* what;
        bool lineTells;
        std::size_t said;
        std::size_t inLine;
        bool told;
    } cases[] = {
        {"by the account", false, 0, 4, false},
        {"by the driver's word, which says more", true, 30, 30, true},
        {"by the account, which says more than the driver", true, 2, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TransmitPacer p(512, kChar, c.lineTells, kT0);
        p.handed(5, kT0);
        p.lineSays(c.said);
        const auto bytes = Bytes(7);
        p.append(bytes.data(), bytes.size(), WriteKind::Ordinary, kT0);
        const auto loss = p.lose(kT0 + kChar);
        EXPECT_EQ(loss.buffered, 7u);
        EXPECT_EQ(loss.inLine, c.inLine);
        EXPECT_EQ(loss.lineToldIt, c.told);
        // Reporting the loss also empties the buffer, so the 7 bytes cannot be sent or counted as
        // lost a second time.
        EXPECT_EQ(p.buffered(), 0u);
    }
}

TEST(TransmitPacer, SteeringThatWaitedForTheLineLongerThanItsBoundIsDroppedWhenTheLineIsReadyAndKeysStay) {
    TransmitPacer p(512, kChar, false, kT0);
    // The hold must be in place before the pushes are appended; from here until released() their
    // age decides whether they survive.
    p.holdPerishable();
    auto put = [&](const char* text, WriteKind kind, Clock::duration at) { Append(p, text, kind, kT0 + at); };
    put("ab", WriteKind::Ordinary, 0ms);
    put("R", WriteKind::Perishable, 10ms);
    put("c", WriteKind::Ordinary, 20ms);
    put("LL", WriteKind::Perishable, 30ms);
    put("d", WriteKind::Ordinary, 600ms);
    put("H", WriteKind::Perishable, 700ms);
    bool opened = false;
    // The buffer reads abRcLLdH. At 800 ms R has waited 790 ms and LL 770 ms, over the half-second
    // bound, while H has waited 100 ms and stays. The result counts writes, so the two bytes of LL
    // are one. The keys ab are older than either push, yet age never removes a key.
    EXPECT_EQ(p.released(kT0 + 800ms, &opened), 2u) << "R and LL waited more than half a second";
    EXPECT_TRUE(opened);
    EXPECT_EQ(Contents(p), "abcdH");
    EXPECT_EQ(p.writesDropped(), 2u);

    // Once released, steering is judged as it comes, not remembered.
    put("F", WriteKind::Perishable, 900ms);
    // F has waited 4.1 s by now and is still kept, because the first release ended the hold and
    // this one has nothing to judge.
    EXPECT_EQ(p.released(kT0 + 5s, nullptr), 0u);
    EXPECT_EQ(Contents(p), "abcdHF");

    // Remembered positions stay right behind bytes already sent.
    TransmitPacer q(512, kChar, false, kT0);
    q.holdPerishable();
    Append(q, "kk", WriteKind::Ordinary, kT0);
    // One k leaves the front, so R, the third byte ever appended, is the second in the buffer. If
    // its remembered position did not allow for the byte already sent, the release would cut out z
    // and leave R in its place.
    q.consume(1);
    const std::uint8_t push = 'R', key = 'z';
    q.append(&push, 1, WriteKind::Perishable, kT0);
    q.append(&key, 1, WriteKind::Ordinary, kT0);
    EXPECT_EQ(q.released(kT0 + 1s, nullptr), 1u);
    EXPECT_EQ(Contents(q), "kz");
}

// No hold is set here: queued pushes are remembered without one, and age plays no part in this
// drop. A push of which the line already has a byte is left alone, since removing the rest would
// send half a sequence: of pq with p gone, q stays and only the next push goes.
TEST(TransmitPacer, SteeringNoLongerWantedIsDroppedWholeAndWhatIsAroundItStays) {
    struct Put {
        const char* bytes;
        WriteKind kind;
        std::size_t taken;  // bytes the line takes from the front just after
    };
    const auto O = WriteKind::Ordinary, P = WriteKind::Perishable;
    const struct {
        const char* what;
        bool dropBefore;  // a late push opened a burst already
        std::vector<Put> puts;
        std::size_t writes, bytes;
        const char* left;
    } cases[] = {
        {"pushes between keys",
         false,
         {{"kk", O, 0}, {"p", P, 0}, {"p", P, 0}, {"K", O, 0}, {"pq", P, 0}, {"p", P, 0}},
         4,
         5,
         "kkK"},
        {"a push the line has begun leaves whole", false, {{"pq", P, 1}, {"p", P, 0}, {"k", O, 0}}, 1, 1, "qk"},
        {"pushes behind bytes already sent", false, {{"kk", O, 2}, {"R", P, 0}, {"z", O, 0}, {"LL", P, 0}}, 2, 3, "z"},
        {"keys only", false, {{"ab", O, 0}, {"c", O, 1}}, 0, 0, "bc"},
        {"nothing but pushes", false, {{"R", P, 0}, {"H", P, 0}, {"R", P, 0}}, 3, 3, ""},
        {"the drops join a burst going on", true, {{"k", O, 0}, {"R", P, 0}}, 1, 1, "k"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TransmitPacer p(512, kChar, false, kT0);
        if (c.dropBefore) {
            // At 200 bytes this push is over the 120 allowed even on an idle line. It never enters
            // the buffer, so it shows up in the burst and the total but not in the contents.
            ASSERT_EQ(p.admit(200, P, kT0, nullptr), WriteResult::Dropped);
        }
        for (const Put& put : c.puts) {
            Append(p, put.bytes, put.kind, kT0);
            // The bytes are taken after each put rather than at the end, so later pushes are
            // appended to a buffer whose front has already moved.
            p.consume(put.taken);
        }
        const std::size_t before = c.dropBefore ? 1 : 0;
        bool opened = false;
        EXPECT_EQ(p.dropQueuedSteering(kT0 + 300ms, &opened), c.writes);
        EXPECT_EQ(Contents(p), c.left);
        EXPECT_EQ(opened, c.writes > 0 && !c.dropBefore) << "a first drop opens a burst";
        EXPECT_EQ(p.writesDropped(), before + c.writes);
        // A repeated call finds nothing and leaves the burst as it was: its last drop is still
        // expected at 300 ms below, not at 400.
        EXPECT_EQ(p.dropQueuedSteering(kT0 + 400ms, nullptr), 0u) << "each is dropped once";
        const auto burst = p.takeSaturation(true);
        // With keys only there was no drop, so there must be no report at all, rather than one
        // with zero writes.
        ASSERT_EQ(burst.has_value(), before + c.writes > 0);
        if (!burst) continue;
        EXPECT_EQ(burst->writes, before + c.writes);
        // In the joined case the 200 bytes of the late push and the 1 byte of R make a single
        // burst of 201 bytes.
        EXPECT_EQ(burst->bytes, (c.dropBefore ? 200u : 0u) + c.bytes);
        EXPECT_EQ(burst->last, c.writes > 0 ? kT0 + 300ms : kT0);
    }
}

// Cutting bytes out moves those behind them, so the positions of the surviving pushes have to
// follow. Dropping R turns RkH into kH, and H must then be found at its new place, one byte nearer
// the front.
TEST(TransmitPacer, SteeringStillRememberedAfterAReleaseOrADropCanBeDroppedLater) {
    TransmitPacer p(512, kChar, false, kT0);
    p.holdPerishable();
    auto put = [&](const char* text, WriteKind kind, Clock::duration at) { Append(p, text, kind, kT0 + at); };
    put("R", WriteKind::Perishable, 0ms);
    put("k", WriteKind::Ordinary, 0ms);
    put("H", WriteKind::Perishable, 700ms);
    EXPECT_EQ(p.released(kT0 + 800ms, nullptr), 1u) << "R waited too long";
    EXPECT_EQ(Contents(p), "kH");
    put("LL", WriteKind::Perishable, 900ms);
    put("m", WriteKind::Ordinary, 900ms);
    // The buffer is kHLLm at this point: one push that outlived the release and one appended after
    // it, both still known.
    EXPECT_EQ(p.dropQueuedSteering(kT0 + 1s, nullptr), 2u) << "H and LL, kept past the release";
    EXPECT_EQ(Contents(p), "km");
    put("F", WriteKind::Perishable, 1100ms);
    // Sending k shifts F from the third place to the second, after an earlier drop has already
    // moved things. The drop must still hit F and leave m.
    p.consume(1);
    EXPECT_EQ(p.dropQueuedSteering(kT0 + 1200ms, nullptr), 1u);
    EXPECT_EQ(Contents(p), "m");
    EXPECT_EQ(p.writesDropped(), 4u);
}

// A drop shrinks the buffer just as sending does, so the size alone cannot tell whether the line
// moved. With kkR held, removing R leaves two bytes that are as stuck as before, and the next look
// must report no change. Only a byte taken by the line, or nothing left to wait for, ends the held
// state.
TEST(TransmitPacer, DroppedSteeringIsNoProgressOfAHeldLine) {
    const struct {
        const char* what;
        const char* keys;      // ordinary bytes the line refuses
        bool pushBeforeLooks;  // the push waited at the looks that found the line held, or came after
        std::size_t taken;     // bytes the line takes after the drop
        bool heldAfter, changed;
    } cases[] = {
        {"keys stay stuck behind a push that waited", "kk", true, 0, true, false},
        {"keys stay stuck behind a push that came later", "kk", false, 0, true, false},
        {"keys that move after it are progress", "kk", false, 1, false, true},
        {"nothing waits once the push went", "", true, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TransmitPacer p(512, kChar, false, kT0);
        const std::string keys(c.keys);
        const std::uint8_t push = 'R';
        Append(p, keys, WriteKind::Ordinary, kT0);
        if (c.pushBeforeLooks) p.append(&push, 1, WriteKind::Perishable, kT0);
        p.lookAtProgress(kT0);
        // The first look starts the wait and this one, 100 ms on, reaches the bound. A single look
        // would not find the line held.
        p.lookAtProgress(kT0 + 100ms);
        ASSERT_TRUE(p.held());
        // Here the buffer grows to three bytes after the last look and is back to two at the next,
        // so a push can come and go between looks without counting as movement.
        if (!c.pushBeforeLooks) p.append(&push, 1, WriteKind::Perishable, kT0 + 110ms);
        ASSERT_EQ(p.dropQueuedSteering(kT0 + 120ms, nullptr), 1u);
        p.consume(c.taken);
        EXPECT_EQ(p.lookAtProgress(kT0 + 150ms), c.changed);
        EXPECT_EQ(p.held(), c.heldAfter);
    }
}

TEST(TransmitPacer, TheWriterLooksAgainWhenTheLineHasRoomOrForRoomWhenItRefused) {
    TransmitPacer p(512, kChar, false, kT0);
    EXPECT_FALSE(p.nextLook(kT0, false).at) << "nothing to do: only an event brings news";
    // Five bytes fill the whole lead, so there is no room until the wire has carried one of them.
    p.handed(5, kT0);
    const auto bytes = Bytes(10);
    p.append(bytes.data(), bytes.size(), WriteKind::Ordinary, kT0);
    const auto look = p.nextLook(kT0, false);
    ASSERT_TRUE(look.at);
    EXPECT_EQ(*look.at, kT0 + kChar) << "once the wire has carried one byte, the line has room for one";
    EXPECT_FALSE(look.forRoom);
    const auto refused = p.nextLook(kT0, true);
    EXPECT_TRUE(refused.forRoom);
    // Without a refusal the time is the exact 4.17 ms of a character; after one it is expected at
    // 5 ms, the next whole millisecond. The forRoom flag tells the caller which of the two waits
    // this is.
    EXPECT_EQ(*refused.at, kT0 + 5ms) << "a character time on, as a pseudo-terminal may not wake the writer";
}

}  // namespace
