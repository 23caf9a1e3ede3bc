// The command channel as the main dialog uses it: m_comm bound to control
// 1001, SendCommand on a pseudo-terminal behind PELMORA_COMM1, the control's
// properties, and a control that neither shows nor takes the focus.
#include <termios.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/support/DialogTestSupport.h"
#include "tests/support/PtySupport.h"
#include "tests/support/Patience.h"
#include "tests/support/Ser2net.h"
#include "dialog/PelmoraDlg.h"
#include "platform/resource/ResourceDialogInit.h"
#include "platform/resource/ResourceRegistry.h"
#include "platform/serial/CommControl.h"
#include "platform/serial/CommStateBlock.h"
#include "platform/window/WindowSystem.h"
#include "res/Resources.h"
#include "tests/unit/support/StderrCapture.h"

using namespace std::chrono_literals;
using testsupport::CommLink;
using testsupport::Pty;

namespace {

// One property call in the form the control received it. The tests compare lists of these to see
// which steps a wrapper method takes and in which order.
struct Call {
    long dispid;
    UINT kind;
    std::string value;  // what a write carried, as text
};

// The real control, with a record of the property calls that reach it.
class SpyComm : public plat::CommControl {
public:
    // One list for all instances, because the dialog gets its control from a registered factory
    // and the test never holds the object. It outlives a single test, so it has to be cleared
    // before the stretch that is to be compared.
    static std::vector<Call>& calls() {
        static std::vector<Call> c;
        return c;
    }
    bool invoke(long dispid, UINT kind, const VARIANT* args, UINT argCount, VARIANT* result,
                plat::DispatchError* error) override {
        std::string value;
        // Only string and boolean arguments are kept as text. For reads and for other argument
        // types the value stays empty.
        if (argCount == 1 && args[0].vt == VT_BSTR) value = BstrToUtf8(args[0].bstrVal);
        if (argCount == 1 && args[0].vt == VT_BOOL) value = args[0].boolVal ? "true" : "false";
        // Recorded before the real control runs, so a call that is then refused appears in the
        // list as well. The checks on failed openings and on write-only properties depend on this.
        calls().push_back({dispid, kind, value});
        return CommControl::invoke(dispid, kind, args, argCount, result, error);
    }
};

// The main dialog with two hooks. onInit runs at the end of initialisation; later runs when kLater
// is dispatched, after which the dialog closes itself. That lets a test put its steps inside a
// real modal run.
class CChannelDlg : public CPelmoraDlg {
public:
    static constexpr UINT kLater = WM_USER + 0x77;
    std::function<void(CChannelDlg&)> onInit, later;
    CMSComm& comm() { return m_comm; }
    BOOL OnInitDialog() override {
        BOOL r = CPelmoraDlg::OnInitDialog();
        // Called after the base class has finished, so m_comm is already bound to its control when
        // the hook runs.
        if (onInit) onInit(*this);
        return r;
    }
    LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp) override {
        if (message == kLater) {
            // The cancel is posted after the body whatever the body did. A body that returns
            // early, through a failed ASSERT for instance, thus still lets DoModal end.
            if (later) later(*this);
            ::PostMessageA(m_hWnd, WM_COMMAND, IDCANCEL, 0);
            return 0;
        }
        return CPelmoraDlg::WindowProc(message, wp, lp);
    }
};

std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// Runs each test against the real dialog, its resources and the real control, with a spy put in
// front of the control. A test starts the dialog through run(), sends commands from the body, and
// compares the recorded calls with the bytes that arrive at the pseudo-terminal.
class CommChannel : public testsupport::DialogScreenTest {
protected:
    void SetUp() override {
        DialogScreenTest::SetUp();
        RegisterProgramResources();
        // Takes over the class id of the real control, so the dialog builds a SpyComm from its
        // ordinary resource. This must be done before the dialog is created.
        plat::RegisterControlClass(plat::kCommControlClassId, [] { return std::make_unique<SpyComm>(); });
        SpyComm::calls().clear();
    }
    void TearDown() override {
        // Puts the plain control back under the class id, since the registration would otherwise
        // stay in force for later tests of the process.
        plat::RegisterCommControl();
        DialogScreenTest::TearDown();
    }
    // Runs the main dialog; `body` runs once the dialog is up and its focus
    // set (from a message posted at initialisation), then the dialog ends.
    // Answers what the run wrote on stderr.
    std::string run(std::function<void(CChannelDlg&)> body) {
        CChannelDlg dlg;
        app.m_pMainWnd = &dlg;
        // Posted and not called: the message is dispatched only after OnInitDialog has returned
        // and the focus has been set. A body run from the hook itself would see a dialog that is
        // not finished.
        dlg.onInit = [](CChannelDlg& d) { ::PostMessageA(d.m_hWnd, CChannelDlg::kLater, 0, 0); };
        dlg.later = std::move(body);
        // The capture spans the whole modal run, so it holds reports from creating the control and
        // from closing the port as well as those from the body.
        testsupport::CaptureStderr();
        dlg.DoModal();
        return testsupport::CapturedStderr();
    }
    // SendCommand, answering the refusal's description or "" when it went.
    static std::string send(CChannelDlg& d, const char* text) {
        try {
            d.comm().SendCommand(text);
            return "";
        } catch (COleDispatchException& e) {
            std::string what = e.m_strDescription.GetString();
            // An empty string means that the command went. A refusal without a text must therefore
            // become something else, or it would pass for success.
            return what.empty() ? "(refused without a description)" : what;
        }
    }
    // Gives the identifiers and kinds recorded since the last call and empties the list, so each
    // comparison covers one step. The values are dropped; a test that needs them copies calls()
    // first.
    static std::vector<std::pair<long, UINT>> takeCalls() {
        std::vector<std::pair<long, UINT>> out;
        for (const Call& c : SpyComm::calls()) out.emplace_back(c.dispid, c.kind);
        SpyComm::calls().clear();
        return out;
    }

    CWinApp app;
    CommLink link;
};

constexpr UINT GET = plat::DISPATCH_PROPERTYGET;
constexpr UINT PUT = plat::DISPATCH_PROPERTYPUT;
using Calls = std::vector<std::pair<long, UINT>>;

TEST_F(CommChannel, TheFirstCommandOpensThePortAndEveryCommandPutsExactlyItsCharacter) {
    Pty pty;
    link.pointAt(pty.slave());
    Calls first, second, pair;
    std::vector<Call> firstDetail;
    std::vector<std::uint8_t> afterFirst, afterPair;
    termios t{};
    int attr = -1;
    std::string e1, e2, e3, e4;
    run([&](CChannelDlg& d) {
        // Discards the calls made while the dialog was starting.
        SpyComm::calls().clear();
        e1 = send(d, "R");
        // Copied before takeCalls empties the list, because the values written are checked as
        // well.
        firstDetail = SpyComm::calls();
        first = takeCalls();
        afterFirst = pty.read(1);
        // Asked on the master side, which on Linux reports the settings that the control gave to
        // the slave side.
        attr = tcgetattr(pty.master(), &t);
        e2 = send(d, "F");
        second = takeCalls();
        // Two commands from one pointer message, each a whole run.
        e3 = send(d, "R");
        e4 = send(d, "H");
        pair = takeCalls();
        afterPair = pty.read(3);
    });
    ASSERT_EQ(e1, "");
    EXPECT_EQ(e2, "");
    EXPECT_EQ(e3, "");
    EXPECT_EQ(e4, "");
    // Property 20 is PortOpen and 25 is Output. The command first reads whether the port is open,
    // opens it if not, and only then writes.
    EXPECT_EQ(first, (Calls{{20, GET}, {20, PUT}, {25, PUT}})) << "read PortOpen, open, write";
    ASSERT_EQ(firstDetail.size(), 3u);
    EXPECT_EQ(firstDetail[1].value, "true");
    EXPECT_EQ(firstDetail[2].value, "R") << "a string variant holding the text";
    EXPECT_EQ(afterFirst, bytesOf("R"));
    EXPECT_EQ(second, (Calls{{20, GET}, {25, PUT}})) << "an open port is only read and written";
    EXPECT_EQ(pair, (Calls{{20, GET}, {25, PUT}, {20, GET}, {25, PUT}}));
    // The F of the second command was not read before, so it stands in front of the pair.
    EXPECT_EQ(afterPair, bytesOf("FRH")) << "in order, nothing before, between or after";

    ASSERT_EQ(attr, 0);
    // The 2400 comes from the state stored with the dialog. The control's own default is 9600, so
    // this line also shows that the stored state was applied.
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400)) << "the stored line speed";
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(t.c_cflag & PARENB);
    EXPECT_FALSE(t.c_cflag & CSTOPB);
    // Echo, line editing and signal characters must be off, or the terminal driver would hold
    // back, answer or swallow bytes that belong to the protocol.
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    // With output processing on, the driver could rewrite bytes on their way out, for example a
    // line feed into two bytes.
    EXPECT_FALSE(t.c_oflag & OPOST);
}

TEST_F(CommChannel, AMissingDeviceFailsWithPathAndReasonWritesNothingAndTheNextCommandTriesAgain) {
    // Points the port's name at a path that does not exist, as with an adapter that is not plugged
    // in.
    link.pointAt(link.folder() + "/unplugged");
    Pty pty;
    std::string refusal, later;
    Calls failed, retried;
    std::vector<std::uint8_t> got;
    BOOL openAfterFailure = TRUE;
    run([&](CChannelDlg& d) {
        SpyComm::calls().clear();
        refusal = send(d, "R");
        failed = takeCalls();
        openAfterFailure = d.comm().GetPortOpen();
        // GetPortOpen is itself a recorded property read. It is thrown away here so that the list
        // for the next command starts clean.
        takeCalls();
        // The failed opening led to no device, so the name is still free to lead to this one. Once
        // an opening has succeeded, another device under the name is refused.
        link.pointAt(pty.slave());  // plugged in
        later = send(d, "L");
        retried = takeCalls();
        got = pty.read(1);
    });
    EXPECT_NE(refusal.find(link.path()), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("No such file or directory"), std::string::npos) << refusal;
    // PortOpen is read and set, and there the command stops. A write after a failed opening would
    // show as property 25.
    EXPECT_EQ(failed, (Calls{{20, GET}, {20, PUT}})) << "the text is not written after a failed opening";
    EXPECT_FALSE(openAfterFailure);
    EXPECT_EQ(later, "");
    // The full sequence comes again: a failure is not remembered, and the next command tries to
    // open by itself.
    EXPECT_EQ(retried, (Calls{{20, GET}, {20, PUT}, {25, PUT}}));
    EXPECT_EQ(got, bytesOf("L"));
}

TEST_F(CommChannel, AnUnpluggedDeviceFailsTheNextCommandAndAnotherDeviceUnderItsNameIsRefusedNamingBoth) {
    auto pty = std::make_unique<Pty>();
    pty->holdSlave();
    link.pointAt(pty->slave());
    // Kept as a string because the messages must still name this device after it has gone.
    const std::string slave = pty->slave();
    std::string before;
    std::vector<std::string> gone, renumbered;
    std::vector<std::uint8_t> first, onTheOther;
    Pty fresh;
    run([&](CChannelDlg& d) {
        before = send(d, "R");
        first = pty->read(1);
        pty->hangUp();
        // At once: the device itself tells, whether or not the writer
        // thread has looked yet.
        for (const char* c : {"F", "L"}) gone.push_back(send(d, c));
        // Another device takes the name: a link re-pointed, as a new adapter
        // or another program's pseudo-terminal would have it.
        link.pointAt(fresh.slave());
        // The old device is gone and the name now leads to a working one. Sending there unasked
        // could drive a different machine, so both commands must be refused.
        for (const char* c : {"H", "R"}) renumbered.push_back(send(d, c));
        // Nothing is expected, so the wait is a short fixed one. It has to be long enough for a
        // byte sent by mistake to arrive.
        onTheOther = fresh.read(1, 200ms);
    });
    EXPECT_EQ(before, "");
    EXPECT_EQ(first, bytesOf("R"));
    ASSERT_EQ(gone.size(), 2u);
    // One text while the cause lasts, so that the failure report counts the
    // repeats instead of printing each.
    EXPECT_EQ(gone[1], gone[0]);
    // Searching backwards from position 0 can match only at the very start, so this checks how the
    // text begins and leaves its end open.
    EXPECT_EQ(gone[0].rfind("serial port 1 (" + link.path() + "): the device (" + slave + ") went away (hangup)", 0),
              0u)
        << gone[0];
    EXPECT_NE(gone[0].find("since then: cannot open: No such file or directory — is the adapter plugged in, and does "
                           "PELMORA_COMM1 name it?"),
              std::string::npos)
        << gone[0];
    ASSERT_EQ(renumbered.size(), 2u);
    EXPECT_EQ(renumbered[1], renumbered[0]);
    // The later refusals keep the first cause, the hangup, and add where the name leads now and
    // where it led before.
    EXPECT_NE(renumbered[0].find("went away (hangup)"), std::string::npos) << renumbered[0];
    EXPECT_NE(renumbered[0].find("it now leads to " + fresh.slave() + " ("), std::string::npos) << renumbered[0];
    EXPECT_NE(renumbered[0].find("not to " + slave + " ("), std::string::npos) << renumbered[0];
    EXPECT_TRUE(onTheOther.empty()) << "a command reached a device it was not meant for";
}

TEST_F(CommChannel, APseudoTerminalThatTookTheNumberOfOneThatClosedIsAnotherDevice) {
    // The simulator ends: its pseudo-terminal closes, the link still names
    // its number, and the next program that asks for a pseudo-terminal gets
    // that number.
    auto pty = std::make_unique<Pty>();
    const std::string number = pty->slave();
    link.pointAt(number);
    std::string before, gone, taken;
    std::vector<std::unique_ptr<Pty>> others;
    std::vector<std::uint8_t> onTheOther;
    run([&](CChannelDlg& d) {
        before = send(d, "R");
        pty->read(1);
        // Closing the pseudo-terminal frees its number for the next program that asks.
        pty.reset();
        gone = send(d, "F");
        // Opens new pseudo-terminals until one of them gets the freed number, and gives up after
        // 64. They are all kept open, because closing one would let the system hand out the same
        // wrong number again.
        while (others.size() < 64 && (others.empty() || others.back()->slave() != number))
            others.push_back(std::make_unique<Pty>());
        // Leaves only the body; the dialog still closes, and the test decides after the run that
        // it has to be skipped.
        if (others.back()->slave() != number) return;
        taken = send(d, "L");
        onTheOther = others.back()->read(1, 200ms);
    });
    if (others.back()->slave() != number) GTEST_SKIP() << "another program keeps taking " << number;
    EXPECT_EQ(before, "");
    EXPECT_NE(gone.find("went away (hangup)"), std::string::npos) << gone;
    // The path is the same as before and yet the device is another one. Comparing names would let
    // the command through, so the port has to know the device by more than its path.
    EXPECT_NE(taken.find("it now leads to " + number + " ("), std::string::npos) << taken;
    EXPECT_NE(taken.find("since closed), the device it led to"), std::string::npos) << taken;
    EXPECT_TRUE(onTheOther.empty()) << "a command reached another program's pseudo-terminal";
}

TEST_F(CommChannel, APortOpenedAgainTakesOnlyTheDeviceItsNameLedToAtTheFirstOpening) {
    Pty first, other;
    link.pointAt(first.slave());
    std::string opened, elsewhere, back;
    std::vector<std::uint8_t> onFirst, onOther;
    run([&](CChannelDlg& d) {
        opened = send(d, "R");
        // This time the program closes the port itself, with the device still present. The tie to
        // the first device must outlast an ordinary close.
        d.comm().SetPortOpen(FALSE);
        link.pointAt(other.slave());
        elsewhere = send(d, "F");
        onOther = other.read(1, 200ms);
        link.pointAt(first.slave());
        back = send(d, "L");
        // The R from the first opening is still unread, so two bytes are due: the R and the L sent
        // after the link was turned back.
        onFirst = first.read(2);
    });
    EXPECT_EQ(opened, "");
    EXPECT_NE(elsewhere.find("serial port 1 (" + link.path() + ", a link to " + other.slave() +
                             "): cannot open: it now leads to"),
              std::string::npos)
        << elsewhere;
    EXPECT_TRUE(onOther.empty());
    EXPECT_EQ(back, "") << "the first device back under the name";
    EXPECT_EQ(onFirst, bytesOf("RL"));
}

TEST_F(CommChannel, SteeringOnASaturatedLineIsDroppedCountedAndToldOnceWhileKeysAreRefusedOnlyWhenTheBufferIsFull) {
    Pty pty;  // nobody reads it while the dialog runs; the line carries 240 bytes a second
    link.pointAt(pty.slave());
    std::set<std::string> pushRefusals, keyRefusals;
    std::size_t keysRefused = 0;
    int queuedAfterPushes = -1;
    std::chrono::steady_clock::duration pushing{};
    std::string err = run([&](CChannelDlg& d) {
        // With this switch on, commands that would wait too long are dropped silently. Off, each
        // text either enters the buffer or is refused.
        d.comm().SetDropLateOutput(TRUE);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 1000; ++i)
            if (std::string why = send(d, "R"); !why.empty()) pushRefusals.insert(why);
        // The line keeps sending while the loop runs. The time is measured so that the limit below
        // can allow for the bytes that left meanwhile.
        pushing = std::chrono::steady_clock::now() - start;
        d.comm().SetDropLateOutput(FALSE);
        // Read at once after the pushes and before the first key, so it shows what the steering
        // alone left waiting.
        queuedAfterPushes = d.comm().GetOutBufferCount();
        for (int i = 0; i < 1000; ++i)
            if (std::string why = send(d, "a"); !why.empty()) {
                ++keysRefused;
                keyRefusals.insert(why);
            }
        // After a second without a drop the burst is over and told.
        const auto end = std::chrono::steady_clock::now() + 1500ms;
        // The body runs inside one message, so nothing else is dispatched unless it does so
        // itself. This loop keeps the dialog's messages going until the report is due.
        while (std::chrono::steady_clock::now() < end) {
            MSG m;
            if (::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
                CWnd::PumpMessage(&m);
            else
                std::this_thread::sleep_for(5ms);
        }
    });
    // The close hands a pseudo-terminal what is left: the line carries what
    // was taken, in order.
    std::string line;
    // Asks for as many bytes as could have been sent at most, so the read ends by its time limit
    // and gives all that arrived.
    for (std::uint8_t b : pty.read(2000, 1s)) line.push_back(static_cast<char>(b));
    // The position of the first byte that is no R is also the number of steering commands that
    // were taken. With 125 of them on the line it is 125, and 1000 - 125 = 875 must have been
    // dropped.
    const std::size_t pushes = line.find_first_not_of('R');
    ASSERT_NE(pushes, std::string::npos) << line;
    // Behind the steering there must be exactly as many keys as were not refused, with nothing
    // lost or mixed in between.
    EXPECT_EQ(line.substr(pushes), std::string(1000 - keysRefused, 'a')) << "keys in order, after the pushes";

    EXPECT_TRUE(pushRefusals.empty()) << "a dropped steering command is no refusal: " << *pushRefusals.begin();
    // Half a second of the line is 120 bytes; it carried a few more while
    // the pushes came (one every 4.2 ms).
    const auto carried = static_cast<std::size_t>(pushing / std::chrono::microseconds(4167)) + 1;
    EXPECT_GE(pushes, 100u);
    EXPECT_LE(pushes, 121u + carried) << "more than half a second of steering was queued";
    EXPECT_LE(queuedAfterPushes, 121);
    // The buffer of 512 bytes takes keys until it is full, whatever waits.
    EXPECT_GE(1000 - keysRefused, 512u - 121u);
    // A set keeps equal texts once. One entry therefore means that all refused keys gave the same
    // wording, which lets a report count repeats.
    ASSERT_EQ(keyRefusals.size(), 1u);
    EXPECT_NE(keyRefusals.begin()->find("serial port 1 (" + link.path() + ", a link to " + pty.slave() +
                                        "): the transmit buffer of 512 bytes is full"),
              std::string::npos)
        << *keyRefusals.begin();
    const std::string told = "pelmora: serial port 1 (" + link.path() + ", a link to " + pty.slave() +
                             "): the line was saturated: " + std::to_string(1000 - pushes) +
                             " steering commands were dropped within ";
    EXPECT_NE(err.find(told), std::string::npos) << err;
    // The first and the last place of the text are the same, so it occurs a single time.
    EXPECT_EQ(err.find("the line was saturated"), err.rfind("the line was saturated")) << "told once: " << err;
}

// Another holder of the line stops its output (tcflow) and 600 keys come:
// the board shows the line held with the 512 bytes that wait, not open, and
// open again once the output flows, when they all leave in order.
TEST_F(CommChannel, ALineHeldByFlowControlIsShownHeldWithTheBytesWaitingUntilItFlows) {
    Pty pty;
    pty.holdSlave();
    link.pointAt(pty.slave());
    auto& board = plat::DeviceStatus::instance();
    std::size_t refused = 0;
    plat::LineStatus whileHeld, afterwards;
    run([&](CChannelDlg& d) {
        // Stops output on the line through the slave side, so whatever the control sends from now
        // on stays queued. The ASSERT leaves only the body, and the checks after the run still
        // take place.
        ASSERT_EQ(::tcflow(pty.heldSlave(), TCOOFF), 0) << std::strerror(errno);
        // Adds one for each refused key. Of 600 keys the buffer takes 512, which leaves 88
        // refusals.
        for (int i = 0; i < 600; ++i) refused += !send(d, "a").empty();
        // Dispatches the dialog's messages until the condition holds or the time is up. It does
        // not fail by itself; the snapshots compared after the run show whether the state was
        // reached.
        auto pumpUntil = [&](const std::function<bool()>& done) {
            const auto end = std::chrono::steady_clock::now() + testsupport::Patient(5s);
            while (!done() && std::chrono::steady_clock::now() < end) {
                MSG m;
                if (::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
                    CWnd::PumpMessage(&m);
                else
                    std::this_thread::sleep_for(1ms);
            }
        };
        pumpUntil([&] { return board.snapshot().line.state == plat::LineState::Held; });
        // Taken before the output is let go, since the count of waiting bytes falls as soon as the
        // line flows.
        whileHeld = board.snapshot().line;
        ASSERT_EQ(::tcflow(pty.heldSlave(), TCOON), 0) << std::strerror(errno);
        pumpUntil([&] { return board.snapshot().line.state == plat::LineState::Open; });
        afterwards = board.snapshot().line;
    });
    EXPECT_EQ(refused, 600u - 512u);
    EXPECT_EQ(whileHeld.state, plat::LineState::Held);
    EXPECT_EQ(whileHeld.bytesWaiting, 512u);
    EXPECT_EQ(afterwards.state, plat::LineState::Open);
    // Read after the dialog has closed: all 512 accepted bytes must have left, none of them lost
    // when the port was closed.
    EXPECT_EQ(pty.read(512, 5s), std::vector<std::uint8_t>(512, 'a'));
}

// A network line shows on the strip as it is made, lost and made again by
// itself: connecting, open with the address it reached, lost with why, and
// open again, told once on stderr.
TEST_F(CommChannel, ANetworkLineIsShownConnectingOpenLostAndOpenAgainAsItComesBackByItself) {
    if (!testsupport::Ser2net::Installed()) GTEST_SKIP() << "ser2net is not installed (scripts/deps)";
    Pty pty;
    pty.holdSlave();
    // The server offers the pseudo-terminal on a network port, using the Telnet serial-port option
    // of RFC 2217. The test reads from the far end of that chain.
    testsupport::Ser2net server(pty.slave(), testsupport::Ser2net::Accepter::Rfc2217);
    ASSERT_TRUE(server.ready());
    ::setenv("PELMORA_COMM1", server.url().c_str(), 1);
    // PELMORA_COMM1 now holds a network address in place of a device path, so the same commands go
    // through the network line.
    auto& board = plat::DeviceStatus::instance();
    plat::LineStatus connecting, open, lost, again;
    std::string whileDown;
    std::vector<std::uint8_t> before, after;
    const std::string err = run([&](CChannelDlg& d) {
        auto pumpUntil = [&](const std::function<bool()>& done) {
            const auto end = std::chrono::steady_clock::now() + testsupport::Patient(8s);
            while (!done() && std::chrono::steady_clock::now() < end) {
                MSG m;
                if (::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
                    CWnd::PumpMessage(&m);
                else
                    std::this_thread::sleep_for(1ms);
            }
        };
        // The command is accepted although the connection is not up yet; the text waits and goes
        // out once the server has answered.
        EXPECT_EQ(send(d, "R"), "");
        // Taken directly after the command, before any further message is dispatched, so that the
        // connecting state can still be seen.
        connecting = board.snapshot().line;
        before = pty.read(1);
        pumpUntil([&] { return board.snapshot().line.state == plat::LineState::Open; });
        open = board.snapshot().line;
        server.kill();
        pumpUntil([&] { return board.snapshot().line.state == plat::LineState::Lost; });
        lost = board.snapshot().line;
        // While the line is lost a command is refused with the cause and not stored for later. A
        // steering command must not arrive long after it was given.
        whileDown = send(d, "F");
        ASSERT_TRUE(server.start());
        // No command is sent between the restart and this wait. Reaching OpenAgain therefore shows
        // that the line came back without being asked.
        pumpUntil([&] { return board.snapshot().line.state == plat::LineState::OpenAgain; });
        again = board.snapshot().line;
        EXPECT_EQ(send(d, "H"), "");
        // Only the H may come. The F that was refused while the server was down must not turn up
        // after the reconnection.
        after = pty.read(1);
    });
    EXPECT_EQ(connecting.state, plat::LineState::NotOpened);
    EXPECT_EQ(connecting.reason, "connecting to " + server.url());
    EXPECT_EQ(before, bytesOf("R")) << "taken while connecting, sent once connected";
    EXPECT_EQ(open.state, plat::LineState::Open);
    EXPECT_EQ(open.path, server.url());
    // The path is what was configured; the target is the address that was actually reached.
    EXPECT_EQ(open.target, "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(open.settings, "2400,n,8,1");
    EXPECT_EQ(lost.state, plat::LineState::Lost);
    EXPECT_FALSE(lost.reason.empty());
    EXPECT_NE(whileDown.find("went away ("), std::string::npos) << whileDown;
    EXPECT_EQ(again.state, plat::LineState::OpenAgain);
    EXPECT_EQ(after, bytesOf("H"));
    EXPECT_NE(err.find("serial port 1 (" + server.url() + "): open again\n"), std::string::npos) << err;
}

TEST_F(CommChannel, BytesTheDeviceTookWithItAreReportedAsLostByTheNextCommand) {
    Pty pty;
    pty.holdSlave();
    link.pointAt(pty.slave());
    std::string queued, report;
    run([&](CChannelDlg& d) {
        // Set before the first command, because that command opens the port with the flow control
        // chosen here.
        d.comm().SetHandshaking(1);  // XON/XOFF
        queued = send(d, "R");
        // The mount says XOFF; the marker tells when the driver has it.
        pty.send({0x13, 'm'});
        const auto end = std::chrono::steady_clock::now() + testsupport::Patient(5s);
        while (d.comm().GetInBufferCount() < 1 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        // Output is stopped now, so these three bytes are taken without a refusal and stay in the
        // buffer until the device goes.
        for (const char* c : {"1", "2", "3"}) queued += send(d, c);
        pty.hangUp();
        // The writer thread notices the hangup; PortOpen then reads false.
        const auto gone = std::chrono::steady_clock::now() + testsupport::Patient(5s);
        while (d.comm().GetPortOpen() && std::chrono::steady_clock::now() < gone) std::this_thread::yield();
        // This command finds the line gone, and its refusal has to tell how much earlier output
        // never left.
        report = send(d, "4");
    });
    EXPECT_EQ(queued, "");
    // "R" may not have left the wire yet either: then it is counted as the
    // driver's by the line's speed.
    EXPECT_TRUE(report.find("3 bytes waiting to be sent were lost, all in the transmit buffer") != std::string::npos ||
                report.find("were lost: 3 in the transmit buffer and 1 in the driver's queue") != std::string::npos)
        << report;
}

TEST_F(CommChannel, TheDialogOpensWithFocusOnTheButtonAndTheControlNeverShowsNorKeepsTheFocus) {
    HWND control = nullptr, button = nullptr, focus = nullptr, afterTab = nullptr, afterSetFocus = nullptr;
    bool visible = true, visibleAfterShow = true, bound = false;
    std::string err = run([&](CChannelDlg& d) {
        control = ::GetDlgItem(d.m_hWnd, IDC_MSCOMM1);
        button = ::GetDlgItem(d.m_hWnd, IDC_STEER_BUTTON);
        // The wrapper's window must be the very window that the dialog has under the control's
        // number, and that window must exist.
        bound = d.comm().m_hWnd == control && control != nullptr;
        focus = ::GetFocus();
        visible = ::IsWindowVisible(control) != FALSE;
        ::ShowWindow(control, SW_SHOW);
        // Read again after an explicit request to show the window, which the control must not
        // follow.
        visibleAfterShow = ::IsWindowVisible(control) != FALSE;
        ::SetFocus(control);
        // The focus is read after each attempt and not only at the end, so that a failure tells
        // which of them moved it.
        afterSetFocus = ::GetFocus();
        ::SendMessageA(d.m_hWnd, WM_NEXTDLGCTL, 0, 0);
        afterTab = ::GetFocus();
    });
    ASSERT_NE(control, nullptr) << "control 1001 is created: " << err;
    EXPECT_TRUE(bound) << "m_comm is bound to control 1001";
    EXPECT_FALSE(visible);
    EXPECT_FALSE(visibleAfterShow);
    EXPECT_EQ(focus, button) << "the initial focus is on button 1000";
    EXPECT_EQ(afterSetFocus, button);
    EXPECT_EQ(afterTab, button) << "the control is no tab stop the focus can rest on";
    EXPECT_EQ(err.find("nobody provides"), std::string::npos) << err;
    EXPECT_EQ(err.find("1001"), std::string::npos) << err;
}

// Damaged initialisation data of dialog 102, as the registry would hold them.
struct BadInitCase {
    const char* what;
    // A function and not ready bytes, because a row starts from the registered program resource.
    // It is called when the loop reaches the row, at which time the true resource must be in
    // place.
    std::function<std::vector<std::uint8_t>()> bytes;
    const char* report;  // the stderr line's reason
};

// Wraps a stream in a complete set of initialisation data: one record for control 1001 with the
// message that loads it. The length in the record follows the stream, so a shortened stream is
// still a well-formed record. Failure gives an empty vector, which the test refuses to use.
std::vector<std::uint8_t> InitWithStream(std::vector<std::uint8_t> stream) {
    auto bytes = plat::ResourceDialogInit::write({{static_cast<WORD>(IDC_MSCOMM1),
                                                   static_cast<WORD>(WM_OCC_LOADFROMSTREAM), std::move(stream)}},
                                                 nullptr);
    return bytes ? *bytes : std::vector<std::uint8_t>{};
}

// The stored state that the program itself ships for the control: the data of the first record of
// dialog 102. It is empty if the resource cannot be read, which the size check before the loop
// would show.
std::vector<std::uint8_t> ProgramStream() {
    std::string error;
    auto records = plat::LoadDialogInit(IDD_PELMORA_DIALOG, &error);
    return records && !records->empty() ? records->front().data : std::vector<std::uint8_t>{};
}

TEST_F(CommChannel, RefusedStoredStateIsReportedAndTheControlRunsOnItsOwnDefaults) {
    // Makes a row that changes a single byte. Numbers are stored low byte first: offset 3 is the
    // top byte of the signature, which turns into 0x13344321. At offset 20 the speed 2400 is
    // 0x0960, so a low byte of 0x61 makes 0x0961, which is 2401.
    auto damaged = [](std::size_t at, std::uint8_t value) {
        return [at, value] {
            auto s = ProgramStream();
            s.at(at) = value;
            return InitWithStream(s);
        };
    };
    const BadInitCase cases[] = {
        {"stream signature", damaged(3, 0x13),
         "stored state refused: communications control state: bad stream signature 0x13344321"},
        {"property-block magic", damaged(19, 0x65),
         "stored state refused: communications control state: bad property-block magic 0x658A5601"},
        {"stream cut to 59 bytes",
         [] {
             auto s = ProgramStream();
             // Drops one byte before the record is built. The record and its length agree, so the
             // refusal has to come from the control and not from the reader of the records.
             s.pop_back();
             return InitWithStream(s);
         },
         "stored state refused: communications control state: stream of 59 bytes, 60 needed"},
        {"empty stream", [] { return InitWithStream({}); }, "stream of 0 bytes, 60 needed"},
        {"line speed no line has", damaged(20, 0x61),
         "stored state refused: communications control state: no serial line runs at 2401 bit/s"},
        {"record longer than the data",
         [] {
             auto b = InitWithStream(ProgramStream());
             // Keeps the record's head, made of control number (2), message (2) and length (4),
             // and then 30 of the 60 bytes that the length promises.
             b.resize(2 + 2 + 4 + 30);
             return b;
         },
         "initialisation data refused: dialog init data: record 0: 60 bytes past end (30 left)"},
        {"no terminator",
         [] {
             auto b = InitWithStream(ProgramStream());
             // The last two bytes are the zero word that ends the list of records. The record
             // before it remains whole, so only the missing end can be the reason.
             b.resize(b.size() - 2);
             return b;
         },
         "initialisation data refused: dialog init data: no terminator"},
    };
    // Kept for the whole loop, because each row replaces the registered resource and needs the
    // true one put back.
    const auto program = plat::FindResource(RT_DLGINIT, IDD_PELMORA_DIALOG);
    ASSERT_TRUE(program);
    // The offsets in the rows count from the start of a full stream, so they are valid only if the
    // program's own stream has the expected size.
    ASSERT_EQ(ProgramStream().size(), plat::CommStateBlock::kStreamSize);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // An exactly sized copy of its own, so a read past its end is caught.
        const auto bytes = k.bytes();
        ASSERT_FALSE(bytes.empty());
        // The dialog reads its data when it is created, so the damaged version has to be
        // registered before run().
        plat::RegisterResource(RT_DLGINIT, IDD_PELMORA_DIALOG, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        Pty pty;
        link.pointAt(pty.slave());
        bool bound = false;
        std::string settings, sent;
        std::vector<std::uint8_t> got;
        termios t{};
        int attr = -1;
        const std::string err = run([&](CChannelDlg& d) {
            bound = d.comm().m_hWnd != nullptr && d.comm().m_hWnd == ::GetDlgItem(d.m_hWnd, IDC_MSCOMM1);
            settings = d.comm().GetSettings().GetString();
            sent = send(d, "R");
            got = pty.read(1);
            attr = tcgetattr(pty.master(), &t);
        });
        // Put back at once, before the checks and before the next row. ProgramStream reads this
        // same resource, so the next row would otherwise build on data that is already damaged.
        plat::RegisterResource(RT_DLGINIT, IDD_PELMORA_DIALOG, *program);
        EXPECT_TRUE(bound) << "the dialog opens with control 1001 bound: " << err;
        // The program's stream says 2400 and the control's default is 9600. A refused stream must
        // not be applied in part, not even when the fault lies behind fields that were already
        // read.
        EXPECT_EQ(settings, "9600,n,8,1") << "none of the refused stream was taken";
        EXPECT_EQ(sent, "");
        EXPECT_EQ(got, bytesOf("R"));
        ASSERT_EQ(attr, 0);
        // The default speed must have reached the line as well, not just the text of the property.
        EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
        EXPECT_NE(err.find("pelmora: dialog 102: "), std::string::npos) << err;
        EXPECT_NE(err.find(k.report), std::string::npos) << err;
        const std::string control = "control 1001: stored state refused";
        // Rows refused as a whole stream of records carry another wording and never get as far as
        // the control. The number of the control is looked for only where its stored state is the
        // reason given.
        if (std::string(k.report).find("stored state") != std::string::npos) {
            EXPECT_NE(err.find(control), std::string::npos) << err;
            EXPECT_EQ(err.find(control), err.rfind(control)) << "reported once: " << err;
        }
    }
}

TEST_F(CommChannel, ControlEventsChangeNothingInTheDialog) {
    Pty pty;
    link.pointAt(pty.slave());
    long eventSeen = 0;
    std::size_t topsBefore = 0, topsAfter = 0, timersBefore = 0, timersAfter = 0;
    HWND focusBefore = nullptr, focusAfter = nullptr;
    BOOL open = FALSE;
    short waiting = -1;
    std::string err = run([&](CChannelDlg& d) {
        auto& ws = plat::WindowSystem::instance();
        // Opens the port before anything is compared, so its effects are already part of the first
        // snapshot.
        ASSERT_EQ(send(d, "R"), "");
        // With a threshold of 1 a single received byte is enough to raise the receive event.
        d.comm().SetRThreshold(1);
        // The first paint arms steering (its timer among it) before the
        // snapshot: only what the event might change is compared.
        ::UpdateWindow(d.m_hWnd);
        topsBefore = ws.tree().topLevels().size();
        timersBefore = ws.timers().countOf(d.m_hWnd);
        focusBefore = ::GetFocus();
        pty.send(bytesOf("ok"));
        // Dispatch until the control has raised its receive event.
        const auto end = std::chrono::steady_clock::now() + testsupport::Patient(5s);
        // The loop has to dispatch messages, since the body holds up the dialog's own loop. The
        // deadline keeps a missing event from hanging the test.
        while (d.comm().GetCommEvent() != plat::kCommEventReceive && std::chrono::steady_clock::now() < end) {
            MSG m;
            if (::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) CWnd::PumpMessage(&m);
        }
        eventSeen = d.comm().GetCommEvent();
        // The second snapshot repeats the first in all points: top-level windows, timers of the
        // dialog and focus. A handler that opened a message box, for example, would add a window.
        topsAfter = ws.tree().topLevels().size();
        timersAfter = ws.timers().countOf(d.m_hWnd);
        focusAfter = ::GetFocus();
        open = d.comm().GetPortOpen();
        waiting = d.comm().GetInBufferCount();
    });
    EXPECT_EQ(eventSeen, plat::kCommEventReceive) << err;
    EXPECT_EQ(topsAfter, topsBefore);
    EXPECT_EQ(timersAfter, timersBefore);
    EXPECT_EQ(focusAfter, focusBefore);
    EXPECT_TRUE(open);
    // Both bytes of "ok" are still in the input buffer, so the dialog did not answer the event by
    // reading.
    EXPECT_EQ(waiting, 2) << "nothing read the line";
    EXPECT_EQ(err.find("control event"), std::string::npos) << err;
}

TEST_F(CommChannel, TheWrapperIsAWindowClassWhoseFiftyAccessorsEachReachTheirProperty) {
    const CRuntimeClass* rc = RUNTIME_CLASS(CMSComm);
    EXPECT_STREQ(rc->m_lpszClassName, "CMSComm");
    EXPECT_EQ(rc->m_wSchema, 0xFFFFu);
    EXPECT_TRUE(rc->IsDerivedFrom(RUNTIME_CLASS(CWnd)));
    // The unique_ptr takes over the object that the runtime class created on the heap.
    std::unique_ptr<CObject> made(rc->CreateObject());
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(CMSComm)));
    EXPECT_STREQ(CMSComm::GetClsid(), "{648A5600-2C6E-101B-82B6-000000000014}");

    // A plain window serves as parent, so the control is created without the dialog and without
    // the state stored for it.
    HWND top = makeTopLevel(0, 0, 300, 200);
    CWnd parent;
    parent.Attach(top);
    CMSComm comm;
    // The class name is not used: the control comes from its class id, with
    // no stored state.
    ASSERT_TRUE(comm.Create("no such class", "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 25, 25}, &parent, 1001));
    // The cast succeeds only if the window is run by a communications control, which shows that
    // the unknown class name did no harm.
    EXPECT_NE(dynamic_cast<plat::CommControl*>(plat::HostedControlFromWindow(comm.m_hWnd)), nullptr);
    EXPECT_EQ(std::string(comm.GetSettings()), "9600,n,8,1");
    // Drops the settings read above and whatever creation caused, so that the list starts with the
    // first accessor.
    SpyComm::calls().clear();

    // The 25 property numbers in ascending order, with gaps where no property exists. Each is
    // reached once by a Get and once by a Set, which makes the fifty accessors.
    const std::vector<long> ids{1,  3,  4,  5,  7,  9,  10, 11, 12, 13, 14, 16, 17,
                                18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29};
    // Reads, in dispatch-id order; Output is write-only and Input needs an
    // open port, so those two are refused, yet still reach the control.
    auto read = [](const std::function<void()>& f) {
        // Swallows a refusal, because only the arrival of the call is tested here and the spy has
        // recorded it by then. The writes further down go through the same helper.
        try {
            f();
        } catch (COleDispatchException&) {
        }
    };
    read([&] { comm.GetCDHolding(); });
    read([&] { comm.GetCommID(); });
    read([&] { comm.GetCommPort(); });
    read([&] { comm.GetCTSHolding(); });
    read([&] { comm.GetDSRHolding(); });
    read([&] { comm.GetDTREnable(); });
    read([&] { comm.GetCommEvent(); });
    read([&] { comm.GetHandshaking(); });
    read([&] { comm.GetInBufferSize(); });
    read([&] { comm.GetBreak(); });
    read([&] { comm.GetInBufferCount(); });
    read([&] { comm.GetNullDiscard(); });
    read([&] { comm.GetOutBufferSize(); });
    read([&] { comm.GetOutBufferCount(); });
    read([&] { comm.GetSettings(); });
    read([&] { comm.GetPortOpen(); });
    read([&] { comm.GetRThreshold(); });
    read([&] { comm.GetRTSEnable(); });
    read([&] { comm.GetParityReplace(); });
    read([&] { comm.GetSThreshold(); });
    read([&] {
        // The variant belongs to the caller and has to be cleared. When the read is refused the
        // exception skips both lines, and there is nothing to clear.
        VARIANT v = comm.GetOutput();
        VariantClear(&v);
    });
    read([&] {
        VARIANT v = comm.GetInput();
        VariantClear(&v);
    });
    read([&] { comm.GetInputLen(); });
    read([&] { comm.GetEOFEnable(); });
    read([&] { comm.GetInputMode(); });
    std::vector<long> got;
    for (const Call& c : SpyComm::calls()) {
        EXPECT_EQ(c.kind, GET) << c.dispid;
        got.push_back(c.dispid);
    }
    // Compares order and number at once. An accessor wired to a wrong property shows as a
    // different number at its place, and one that makes no call shows as a gap.
    EXPECT_EQ(got, ids);

    SpyComm::calls().clear();
    COleVariant empty("");
    // The writes follow the same order as the reads, so that ids can be compared again. Some are
    // refused, such as the one to the read-only CommID, and still count as having arrived.
    read([&] { comm.SetCDHolding(FALSE); });
    read([&] { comm.SetCommID(0); });
    read([&] { comm.SetCommPort(1); });
    read([&] { comm.SetCTSHolding(FALSE); });
    read([&] { comm.SetDSRHolding(FALSE); });
    read([&] { comm.SetDTREnable(TRUE); });
    read([&] { comm.SetCommEvent(0); });
    read([&] { comm.SetHandshaking(0); });
    read([&] { comm.SetInBufferSize(1024); });
    read([&] { comm.SetBreak(FALSE); });
    read([&] { comm.SetInBufferCount(0); });
    read([&] { comm.SetNullDiscard(FALSE); });
    read([&] { comm.SetOutBufferSize(512); });
    read([&] { comm.SetOutBufferCount(0); });
    read([&] { comm.SetSettings("2400,n,8,1"); });
    read([&] { comm.SetPortOpen(FALSE); });
    read([&] { comm.SetRThreshold(0); });
    read([&] { comm.SetRTSEnable(FALSE); });
    read([&] { comm.SetParityReplace("?"); });
    read([&] { comm.SetSThreshold(0); });
    read([&] { comm.SetOutput(empty); });
    read([&] { comm.SetInput(empty); });
    read([&] { comm.SetInputLen(0); });
    read([&] { comm.SetEOFEnable(FALSE); });
    read([&] { comm.SetInputMode(0); });
    got.clear();
    for (const Call& c : SpyComm::calls()) {
        EXPECT_EQ(c.kind, PUT) << c.dispid;
        got.push_back(c.dispid);
    }
    EXPECT_EQ(got, ids);
    // The record shows that the call arrived; this read shows that its text did too. It differs
    // from the 9600 found after creation.
    EXPECT_EQ(std::string(comm.GetSettings()), "2400,n,8,1") << "the string write reached the control";
    comm.DestroyWindow();
    // Separates the CWnd from the window before the window is destroyed through its handle, so the
    // local object does not go on to act on a window that is gone.
    parent.Detach();
    ::DestroyWindow(top);
}

// ---- the control's properties ---------------------------------------------------

struct TypeCase {
    long dispid;
    VARTYPE vt;  // what a read answers; VT_EMPTY: a read is refused
};

TEST(CommControlProperties, EachOfTheTwentyFivePropertiesAnswersWithItsType) {
    const TypeCase cases[] = {
        {1, VT_BOOL},   {3, VT_I4},    {4, VT_I2},    {5, VT_BOOL},  {7, VT_BOOL},  {9, VT_BOOL}, {10, VT_I4},
        {11, VT_I2},    {12, VT_I2},   {13, VT_BOOL}, {14, VT_I2},   {16, VT_BOOL}, {17, VT_I2},  {18, VT_I2},
        {19, VT_BSTR},  {20, VT_BOOL}, {21, VT_I2},   {22, VT_BOOL}, {23, VT_BSTR}, {24, VT_I2},  {25, VT_EMPTY},
        {26, VT_EMPTY}, {27, VT_I2},   {28, VT_BOOL}, {29, VT_I4},
    };
    // The control is used alone here, without a window or a dialog, and called directly through
    // invoke.
    plat::CommControl c;
    for (const TypeCase& k : cases) {
        // Starts as VT_EMPTY for each row. A refused read must leave it so, which is why the same
        // column of the table serves for both outcomes.
        COleVariant out;
        plat::DispatchError error;
        bool ok = c.invoke(k.dispid, plat::DISPATCH_PROPERTYGET, nullptr, 0, &out, &error);
        EXPECT_EQ(ok, k.vt != VT_EMPTY) << k.dispid << ": " << error.description;
        EXPECT_EQ(out.vt, k.vt) << k.dispid;
    }
    plat::DispatchError error;
    COleVariant out;
    EXPECT_FALSE(c.invoke(2, plat::DISPATCH_PROPERTYGET, nullptr, 0, &out, &error)) << "no property 2";
    // An unknown number gets the general dispatch code, while a known property that cannot be
    // written gets the control's own code and its name in the text. Callers can tell the two
    // apart.
    EXPECT_EQ(error.code, static_cast<long>(DISP_E_MEMBERNOTFOUND));
    COleVariant one(static_cast<SHORT>(1));
    EXPECT_FALSE(c.invoke(3, plat::DISPATCH_PROPERTYPUT, &one, 1, nullptr, &error)) << "CommID is read-only";
    EXPECT_EQ(error.code, plat::commerr::Code(plat::commerr::kReadOnly));
    EXPECT_NE(error.description.find("CommID"), std::string::npos) << error.description;
}

struct StateCase {
    const char* what;
    // Either a settings text written to property 19, or a change to the
    // stored 60-byte stream handed to loadState.
    const char* settings;
    // Used only when settings is null. It changes the serialised stream in place, and may also
    // shorten it.
    std::function<void(std::vector<std::uint8_t>&)> damage;
    bool ok;
    // An accepted row compares the settings read back in full; a refused row only looks for this
    // piece within the reason.
    const char* fragment;  // of the refusal, or of the settings read back
};

TEST(CommControlProperties, SettingsTextsAndStoredStreamsAreTakenOrRefusedWithAReason) {
    // Writes a number low byte first, as the stream stores it: 2401 is 0x0961 and becomes the
    // bytes 61 09 00 00 in hexadecimal.
    auto put32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // Among the accepted texts, letters come back in lower case and blanks are removed. The buffer
    // row uses 70000 because the buffer sizes are read back as 16-bit signed numbers, which end at
    // 32767.
    const StateCase cases[] = {
        {"stored settings", nullptr, [](std::vector<std::uint8_t>&) {}, true, "2400,n,8,1"},
        {"settings text", "9600,E,7,2", nullptr, true, "9600,e,7,2"},
        {"settings with spaces", " 19200 , n , 8 , 1 ", nullptr, true, "19200,n,8,1"},
        {"three fields", "2400,n,8", nullptr, false, "four fields"},
        {"no speed", "x,n,8,1", nullptr, false, "not a number"},
        {"odd speed", "2401,n,8,1", nullptr, false, "2401"},
        {"bad parity", "2400,q,8,1", nullptr, false, "parity"},
        {"bad data bits", "2400,n,9,1", nullptr, false, "data bits"},
        {"bad stop bits", "2400,n,8,0", nullptr, false, "stop bits"},
        {"short stream", nullptr, [](std::vector<std::uint8_t>& b) { b.resize(59); }, false, "59 bytes"},
        {"wrong signature", nullptr, [&](std::vector<std::uint8_t>& b) { put32(b, 0, 0x12344322); }, false,
         "signature"},
        {"wrong magic", nullptr, [&](std::vector<std::uint8_t>& b) { put32(b, 16, 0); }, false, "magic"},
        {"zero speed", nullptr, [&](std::vector<std::uint8_t>& b) { put32(b, 20, 0); }, false, "speed 0"},
        {"speed no line has", nullptr, [&](std::vector<std::uint8_t>& b) { put32(b, 20, 2401); }, false, "2401"},
        {"nine data bits", nullptr, [](std::vector<std::uint8_t>& b) { b[24] = 9; }, false, "data bits"},
        {"parity code 5", nullptr, [](std::vector<std::uint8_t>& b) { b[25] = 5; }, false, "parity"},
        {"port 0", nullptr, [](std::vector<std::uint8_t>& b) { b[28] = 0; }, false, "port number"},
        {"huge buffer", nullptr, [&](std::vector<std::uint8_t>& b) { put32(b, 36, 70000); }, false, "32767"},
    };
    plat::CommStateBlock stored;
    // Set apart from the control's default of 9600, so that an accepted stream can be told from
    // one that was ignored.
    stored.baudRate = 2400;
    for (const StateCase& k : cases) {
        // A new control for each row, so no setting from an earlier row can hide a refusal.
        plat::CommControl c;
        std::string why;
        bool ok;
        if (k.settings) {
            COleVariant text(k.settings);
            plat::DispatchError error;
            ok = c.invoke(19, plat::DISPATCH_PROPERTYPUT, &text, 1, nullptr, &error);
            why = error.description;
            // The different faults in a settings text share one error code; the description alone
            // tells which field was wrong.
            if (!ok) {
                EXPECT_EQ(error.code, plat::commerr::Code(plat::commerr::kInvalidValue)) << k.what;
            }
        } else {
            // Each row starts from a fresh, valid stream, so the damage done to it is the only
            // fault.
            std::vector<std::uint8_t> bytes = stored.serialize();
            k.damage(bytes);
            ok = c.loadState(bytes.data(), bytes.size(), &why);
        }
        EXPECT_EQ(ok, k.ok) << k.what << ": " << why;
        if (ok) {
            COleVariant out;
            plat::DispatchError error;
            // Property 19 is read for both kinds of row, so a loaded stream and a written text are
            // judged by the same result.
            ASSERT_TRUE(c.invoke(19, plat::DISPATCH_PROPERTYGET, nullptr, 0, &out, &error)) << k.what;
            EXPECT_EQ(BstrToUtf8(out.bstrVal), k.fragment) << k.what;
        } else {
            EXPECT_NE(why.find(k.fragment), std::string::npos) << k.what << ": " << why;
        }
    }
}

TEST(CommControlProperties, OutputPutsStringsAndByteArraysAsBytesAndRefusesWhatHasNoByte) {
    Pty pty;
    CommLink link;
    link.pointAt(pty.slave());
    plat::CommControl c;
    plat::DispatchError error;
    COleVariant on(true);
    // Opens the port first; without this the writes below would be refused for a closed port and
    // not for their content.
    ASSERT_TRUE(c.invoke(20, plat::DISPATCH_PROPERTYPUT, &on, 1, nullptr, &error)) << error.description;

    // The letters on both sides could be sent by themselves. The whole text must be refused all
    // the same, since a command that arrives in part may mean something else.
    COleVariant euro(u8"A\u20ACB");  // the euro sign has no one-byte form
    EXPECT_FALSE(c.invoke(25, plat::DISPATCH_PROPERTYPUT, &euro, 1, nullptr, &error));
    EXPECT_NE(error.description.find("U+20AC"), std::string::npos) << error.description;
    EXPECT_NE(error.description.find("nothing was sent"), std::string::npos) << error.description;

    COleVariant latin("\xE9");  // one byte that is no UTF-8: the character U+00E9
    EXPECT_TRUE(c.invoke(25, plat::DISPATCH_PROPERTYPUT, &latin, 1, nullptr, &error)) << error.description;
    VARIANT bytes;
    VariantInit(&bytes);
    bytes.vt = VT_ARRAY | VT_UI1;
    bytes.parray = SafeArrayCreateVector(VT_UI1, 0, 3);
    // The array holds a zero byte, which must not end the output as it would end a C string, and a
    // line feed, which must not be expanded.
    std::memcpy(bytes.parray->pvData, "\x00\xFF\x0A", 3);
    COleVariant array(bytes);
    // The COleVariant holds its own copy of the array by now, so the first one is released here.
    VariantClear(&bytes);
    EXPECT_TRUE(c.invoke(25, plat::DISPATCH_PROPERTYPUT, &array, 1, nullptr, &error)) << error.description;
    // The number 65 could be taken for the letter A. It is refused by its type and not turned into
    // a byte or a text.
    COleVariant number(static_cast<LONG>(65));
    EXPECT_FALSE(c.invoke(25, plat::DISPATCH_PROPERTYPUT, &number, 1, nullptr, &error));
    EXPECT_EQ(error.code, static_cast<long>(DISP_E_TYPEMISMATCH));
    // Nothing of the refused values reached the line.
    EXPECT_EQ(pty.read(4), (std::vector<std::uint8_t>{0xE9, 0x00, 0xFF, 0x0A}));

    // A second opener of the held device is refused as in use.
    plat::CommControl other;
    // Both controls are on port 1 and therefore on the same device, which the first one still has
    // open.
    EXPECT_FALSE(other.invoke(20, plat::DISPATCH_PROPERTYPUT, &on, 1, nullptr, &error));
    EXPECT_NE(error.description.find("in use"), std::string::npos) << error.description;
    EXPECT_NE(error.description.find("serial port 1"), std::string::npos) << error.description;
}

}  // namespace

namespace {

TEST(CommControlProperties, ALossNobodyAskedAboutIsReportedWhenTheControlGoes) {
    Pty pty;
    CommLink link;
    link.pointAt(pty.slave());
    // Held by pointer so that the test can end the control at a chosen moment, while the capture
    // is running.
    auto c = std::make_unique<plat::CommControl>();
    plat::DispatchError error;
    COleVariant xonXoff(static_cast<SHORT>(1)), on(true), text("123");
    // The flow control is chosen before the port is opened, so that the XOFF sent below takes
    // effect.
    ASSERT_TRUE(c->invoke(11, plat::DISPATCH_PROPERTYPUT, &xonXoff, 1, nullptr, &error)) << error.description;
    ASSERT_TRUE(c->invoke(20, plat::DISPATCH_PROPERTYPUT, &on, 1, nullptr, &error)) << error.description;
    pty.send({0x13, 'm'});  // XOFF, then a marker that says the driver has it
    // This one deadline covers both waits, the one for the marker and the one for the loss.
    const auto end = std::chrono::steady_clock::now() + testsupport::Patient(5s);
    while (c->port()->inputWaiting() < 1 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    // Accepted into the buffer although output is stopped. These three bytes are the ones that the
    // report has to count.
    ASSERT_TRUE(c->invoke(25, plat::DISPATCH_PROPERTYPUT, &text, 1, nullptr, &error)) << error.description;
    pty.hangUp();
    while (!c->port()->lost() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    // Makes sure that the loss was noticed before the control goes. Otherwise the test would look
    // at an ordinary close.
    ASSERT_TRUE(c->port()->lost());
    // Starts only now, so the text captured comes from ending the control and not from the loss
    // itself. No command was sent after the hangup, so this is the last chance to tell the user.
    testsupport::CaptureStderr();
    c.reset();
    const std::string err = testsupport::CapturedStderr();
    EXPECT_NE(err.find("3 bytes waiting to be sent were lost"), std::string::npos) << err;
    EXPECT_NE(err.find("serial port 1"), std::string::npos) << err;
}

}  // namespace
