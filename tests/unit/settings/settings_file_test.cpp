// The settings file on disk: what cannot be read is told and left alone, a
// write replaces the file whole or not at all, and a failed write (a
// read-only folder, a full disk) leaves the old file as it was.
#include <errno.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/unit/support/FilePermissionSupport.h"
#include "tests/unit/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "platform/settings/Settings.h"
#include "platform/settings/SettingsFile.h"

namespace {

namespace fs = std::filesystem;
using plat::ReadSettingsFile;
using plat::SettingChange;
using plat::WriteSettingsFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// Has what a rewrite could lose: a leading comment, a comment after a value, a blank line and a
// dotted key. [gamepad] comes last, so a line appended to this text belongs to that section.
const std::string kWritten = "# Pelmora, set up by hand\n"
                             "[devices]\n"
                             "mount = /dev/ttyUSB0   ; the FTDI one\n"
                             "speed.hint = 2400\n"
                             "\n"
                             "[gamepad]\n"
                             "button.a = 0x41\n"
                             "invert.y = false\n";

// A file that cannot be opened reads as an empty string, so comparing with a nonempty text also
// shows that the file is there.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The names in a folder but the ones given.
std::string OthersIn(const std::string& folder, const std::string& except) {
    // A space follows each name, and hidden names count too, so a temporary file left behind shows
    // up.
    std::string out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename() != except) out += e.path().filename().string() + " ";
    return out;
}

// 0 stands for a failed stat. A write that puts a new file in place changes the number, since the
// old file still holds its own while the new one is made; rewriting in place would keep it.
ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(SettingsFile, AFileThatCannotBeReadIsToldOnceNotUsedAndNeverWrittenOver) {
    TempDir dir;
    // Lets other users pass through the folder, so that in the last case the refusal comes from
    // the file's own mode and not from the path to it.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        // The binary row gives its length, 21, because a string made from the bare literal would
        // end at the NUL. Ten bytes of header line and eight of "mount = " put the NUL at byte 19,
        // counted from one.
        const char* words;
        bool asNobody = false;
    } cases[] = {
        {"a directory", [](const std::string& p) { fs::create_directory(p); }, "a directory"},
        {"a link loop",
         [](const std::string& p) {
             fs::create_symlink(p + ".other", p);
             fs::create_symlink(p, p + ".other");
         },
         "link loop"},
        {"a link to nothing", [](const std::string& p) { fs::create_symlink(p + ".gone", p); }, "not there"},
        {"binary", [](const std::string& p) { WriteFile(p, std::string("[devices]\nmount = \0\x01\x02", 21)); },
         "binary data (a NUL byte at byte 19, line 2)"},
        {"10 MB",
         [](const std::string& p) {
             std::string line = "[devices]\nmount = /dev/ttyUSB0\n";
             // Repeats a 31-byte piece of ordinary settings up to at least 10 << 20 = 10485760
             // bytes, ten times the limit, so that size and not content is the reason for the
             // refusal. The shift binds before the comparison.
             std::string big;
             while (big.size() < 10u << 20) big += line;
             WriteFile(p, big);
         },
         "more than the 1048576"},
        {"a FIFO, which is not waited on", [](const std::string& p) { ::mkfifo(p.c_str(), 0644); }, "no regular file"},
        {"unreadable",
         [](const std::string& p) {
             WriteFile(p, kWritten);
             fs::permissions(p, fs::perms::none);
         },
         "cannot be read: Permission denied", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / ("pelmora" + std::to_string(++n) + ".conf");
        c.make(path);
        // Comes after make, which needs the full rights in the folder, and sits inside the loop
        // body, so that it ends with the case.
        testsupport::NobodyForFiles nobody(c.asNobody);
        if (c.asNobody) {
            // Tries the permission out rather than going by the user id. If the open succeeds, the
            // mode does not bind here, and continue skips this case alone where GTEST_SKIP would
            // leave the whole test.
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                std::printf("skipped %s: this user reads files without read permission\n", c.name);
                continue;
            }
        }
        // Does not follow links, so a loop or a dangling link is recorded as the link it is. The
        // check after the write then fails if a regular file was put in its place.
        const auto before = fs::symlink_status(path).type();
        const std::uintmax_t size = fs::is_regular_file(fs::symlink_status(path)) ? fs::file_size(path) : 0;

        // No one writes to the FIFO, so a plain blocking open for reading would hang the test
        // here.
        const plat::SettingsRead r = ReadSettingsFile(path);
        // There but of no use: found without writable, where a missing file is the reverse.
        EXPECT_TRUE(r.found);
        EXPECT_FALSE(r.writable);
        ASSERT_TRUE(r.unreadable);
        EXPECT_EQ(r.unreadable->file, path);
        EXPECT_EQ(r.unreadable->line, 0);
        EXPECT_NE(r.unreadable->text.find(c.words), std::string::npos) << r.unreadable->text;
        EXPECT_TRUE(r.text.entries().empty());
        // The settings made of it tell it once, and nothing else.
        const plat::Settings settings(r);
        ASSERT_EQ(settings.diagnostics().size(), 1u);
        EXPECT_EQ(settings.diagnostics().front(), *r.unreadable);

        // The write has to refuse, because the entries already in the file cannot be read and so
        // could not be carried over.
        const plat::SettingsWrite w = WriteSettingsFile(path, {{"devices", "mount", "/dev/ttyS1"}});
        EXPECT_FALSE(w.ok);
        EXPECT_FALSE(w.written);
        EXPECT_NE(w.why.find("was not written"), std::string::npos) << w.why;
        EXPECT_NE(w.why.find("as it was"), std::string::npos) << w.why;
        EXPECT_EQ(fs::symlink_status(path).type(), before);
        if (size) {
            EXPECT_EQ(fs::file_size(path), size);
        }
    }
}

TEST(SettingsFile, NoFileIsNoMistakeAndAWriteMakesItWithItsFolders) {
    TempDir dir;
    const std::string path = dir / "config/pelmora/pelmora.conf";
    const plat::SettingsRead r = ReadSettingsFile(path);
    EXPECT_FALSE(r.found);
    EXPECT_TRUE(r.writable);
    EXPECT_FALSE(r.unreadable);

    const plat::SettingsWrite w = WriteSettingsFile(path, {{"devices", "camera", "lavfi:testsrc2"}});
    ASSERT_TRUE(w.ok) << w.why;
    EXPECT_TRUE(w.written);
    EXPECT_EQ(ReadFile(path), "[devices]\ncamera = lavfi:testsrc2\n");
    EXPECT_EQ(fs::status(dir / "config/pelmora").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(OthersIn(dir / "config/pelmora", "pelmora.conf"), "");
}

TEST(SettingsFile, AWriteReplacesTheFileWholeAsTheOperatorWroteIt) {
    TempDir dir;
    const std::string path = dir / "pelmora.conf";
    WriteFile(path, kWritten);
    // Mode 0640 differs from the 0644 a new file commonly gets, so a mode that was not carried
    // over is seen.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const ino_t before = InodeOf(path);

    // One change of each kind: mount exists, so its value alone changes and the comment behind it
    // stays; [files] does not, so the section is added at the end after a blank line.
    const plat::SettingsWrite w =
        WriteSettingsFile(path, {{"devices", "mount", "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"},
                                 {"files", "pictures", "~/P"}});
    ASSERT_TRUE(w.ok) << w.why;
    EXPECT_TRUE(w.written);
    EXPECT_EQ(w.why, "");
    EXPECT_EQ(ReadFile(path), "# Pelmora, set up by hand\n"
                              "[devices]\n"
                              "mount = /dev/serial/by-id/usb-FTDI_FT232R-if00-port0   ; the FTDI one\n"
                              "speed.hint = 2400\n"
                              "\n"
                              "[gamepad]\n"
                              "button.a = 0x41\n"
                              "invert.y = false\n"
                              "\n"
                              "[files]\n"
                              "pictures = ~/P\n");
    EXPECT_EQ(w.text.text(), ReadFile(path));
    // A new file put in the old one's place, its mode kept, nothing left beside it.
    EXPECT_NE(InodeOf(path), before);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(OthersIn(dir.path(), "pelmora.conf"), "");

    // Written again with what it holds, it is not written.
    const ino_t now = InodeOf(path);
    const plat::SettingsWrite same = WriteSettingsFile(path, {{"files", "pictures", "~/P"}});
    EXPECT_TRUE(same.ok);
    EXPECT_FALSE(same.written);
    EXPECT_EQ(InodeOf(path), now);
}

TEST(SettingsFile, AWriteKeepsWhatWasEditedByHandSinceTheStart) {
    TempDir dir;
    const std::string path = dir / "pelmora.conf";
    WriteFile(path, kWritten);
    plat::Settings::load(path);
    // Stands for an edit by hand after the load. A write built from the loaded text would drop
    // this line.
    WriteFile(path, kWritten + "deadzone = 0.3\n");

    const plat::SettingsWrite w = plat::Settings::apply({{"devices", "camera", "/dev/video2"}});
    ASSERT_TRUE(w.ok) << w.why;
    const std::string now = ReadFile(path);
    EXPECT_NE(now.find("deadzone = 0.3\n"), std::string::npos) << now;
    EXPECT_NE(now.find("speed.hint = 2400\ncamera = /dev/video2\n"), std::string::npos) << now;
    // The settings in use are the file as written.
    ASSERT_TRUE(plat::Settings::current()->entry("devices", "camera"));
    EXPECT_EQ(plat::Settings::current()->entry("devices", "camera")->value, "/dev/video2");
    EXPECT_EQ(plat::Settings::current()->text().value("gamepad", "deadzone"), "0.3");
    // The settings in use are shared by the whole process, so they are put back to empty for the
    // tests that follow.
    plat::Settings::use(plat::Settings());
}

TEST(SettingsFile, ALinkStaysALinkAndTheFileItLeadsToIsReplaced) {
    TempDir dir;
    fs::create_directory(dir / "dotfiles");
    fs::create_directory(dir / "config");
    WriteFile(dir / "dotfiles/pelmora.conf", "[devices]\nmount = a\n");
    // The target is relative to the link's own folder, so it has to be resolved from config and
    // not from the working directory.
    fs::create_symlink("../dotfiles/pelmora.conf", dir / "config/pelmora.conf");

    // Renaming a new file onto the given path would replace the link itself, so the write must
    // find the target first.
    const plat::SettingsWrite w = WriteSettingsFile(dir / "config/pelmora.conf", {{"devices", "mount", "b"}});
    ASSERT_TRUE(w.ok) << w.why;
    EXPECT_TRUE(fs::is_symlink(dir / "config/pelmora.conf"));
    EXPECT_EQ(ReadFile(dir / "dotfiles/pelmora.conf"), "[devices]\nmount = b\n");
    EXPECT_EQ(OthersIn(dir / "dotfiles", "pelmora.conf"), "");
}

TEST(SettingsFile, AValueThatCannotBeWrittenWritesNothing) {
    TempDir dir;
    const std::string path = dir / "pelmora.conf";
    WriteFile(path, kWritten);
    // The first change could be written by itself, but goes down with the second. Written as it
    // stands, the second value would be read back as a new section and a camera entry.
    const plat::SettingsWrite w =
        WriteSettingsFile(path, {{"files", "videos", "/v"}, {"devices", "mount", "/dev/x\n[devices]\ncamera = /x"}});
    EXPECT_FALSE(w.ok);
    EXPECT_NE(w.why.find("line break"), std::string::npos) << w.why;
    EXPECT_EQ(ReadFile(path), kWritten);
}

TEST(SettingsFile, AReadOnlyFolderLeavesTheOldFileWhole) {
    TempDir dir;
    const std::string folder = dir / "ro";
    fs::create_directory(folder);
    const std::string path = folder + "/pelmora.conf";
    WriteFile(path, kWritten);
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                fs::perms::others_exec | fs::perms::group_read | fs::perms::group_exec);
    // The file itself stays writable for its owner, so the refusal comes from the folder, where a
    // new file would have to be made. The read bits let the checks below still read it.
    fs::permissions(path,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read | fs::perms::group_read);
    // As root, for this thread only, the folder's bits bind as for nobody.
    testsupport::NobodyForFiles nobody;
    // Probes the folder first: if it refused nothing, the write would succeed and the test would
    // say nothing about a failed one.
    if (!nobody.refusedIn(folder)) GTEST_SKIP() << "no user here is bound by folder permissions: " << nobody.why();

    const plat::SettingsWrite w = WriteSettingsFile(path, {{"devices", "mount", "/dev/ttyS1"}});
    EXPECT_FALSE(w.ok);
    EXPECT_NE(w.why.find("Permission denied"), std::string::npos) << w.why;
    EXPECT_NE(w.why.find(path), std::string::npos) << w.why;
    EXPECT_EQ(ReadFile(path), kWritten);
    EXPECT_EQ(OthersIn(folder, "pelmora.conf"), "");
}

TEST(SettingsFile, AFullDiskLeavesTheOldFileWhole) {
    if (::geteuid() != 0) GTEST_SKIP() << "a small tmpfs is mounted by root only; this user is not root";
    TempDir dir;
    const std::string mounted = dir / "small";
    fs::create_directory(mounted);
    if (::mount("tmpfs", mounted.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    // Declared after dir, so it unmounts before the folder underneath is removed, also when an
    // ASSERT returns early.
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{mounted};
    const std::string path = mounted + "/pelmora.conf";
    // Written before the disk is filled, as it would find no room afterwards.
    WriteFile(path, kWritten);
    {
        // Fill what is left.
        const int fd = ::open((mounted + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        // Checked before close, which may change errno. The loop ends on any failed write, so this
        // makes sure that the reason was a full disk.
        ASSERT_EQ(errno, ENOSPC);
        ::close(fd);
    }
    const plat::SettingsWrite w = WriteSettingsFile(path, {{"devices", "camera", "/dev/video0"}});
    EXPECT_FALSE(w.ok);
    EXPECT_NE(w.why.find("No space left on device"), std::string::npos) << w.why;
    EXPECT_NE(w.why.find("as it was"), std::string::npos) << w.why;
    EXPECT_EQ(ReadFile(path), kWritten);
    // The filler is the test's own; a half-written new file beside it would show here.
    EXPECT_EQ(OthersIn(mounted, "pelmora.conf"), "filler ");
}

TEST(SettingsFile, ThePathFollowsTheXdgRules) {
    struct Case {
        std::optional<std::string> config, home;
        const char* path;
    } cases[] = {
        {std::string("/xdg"), std::string("/home/ann"), "/xdg/pelmora/pelmora.conf"},
        {std::nullopt, std::string("/home/ann"), "/home/ann/.config/pelmora/pelmora.conf"},
        {std::string(""), std::string("/home/ann"), "/home/ann/.config/pelmora/pelmora.conf"},
        // A relative XDG_CONFIG_HOME is to be ignored.
        {std::string("xdg"), std::string("/home/ann"), "/home/ann/.config/pelmora/pelmora.conf"},
    };
    for (const auto& c : cases) {
        // Lives for one pass of the loop, so each row sets its own environment. The path must be
        // worked out on each call: the first answer, under /xdg, would be wrong for the second
        // row.
        ScopedEnv env({{"XDG_CONFIG_HOME", c.config}, {"HOME", c.home}});
        EXPECT_EQ(plat::SettingsFilePath(), c.path);
    }
}

}  // namespace
