// The user's folders for pictures and recordings, new files that never
// replace another, and the Matroska writer on a full disk.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/unit/support/FilePermissionSupport.h"
#include "tests/unit/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "platform/media/MatroskaWriter.h"
#include "platform/media/MediaFiles.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnv;

// A file that is missing or cannot be opened reads as an empty string, so the tests compare
// against text that is not empty. Binary mode keeps the bytes as they are.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class MediaFiles : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(top / "home/.config");
        fs::create_directories(top / "xdg");
    }
    testsupport::TempDir dir{"pelmora-media"};
    const fs::path top{dir.path()};
};

// Each case leaves at most one user-dirs.dirs on disk, sets the environment and asks for both
// kinds. The answers show the order: an absolute variable, then a quoted path in the file that is
// absolute or starts with $HOME/, then Pictures or Videos under the home folder.
TEST_F(MediaFiles, FoldersAreFoundAsXdgUserDirFindsThem) {
    const std::string home = (top / "home").string();
    struct Case {
        const char* name;
        std::optional<std::string> variable;  // XDG_PICTURES_DIR / XDG_VIDEOS_DIR
        const char* fileLine;                 // in user-dirs.dirs, for both kinds (kind's name filled in)
        bool configHome;                      // the file under XDG_CONFIG_HOME instead of ~/.config
        std::string pictures, videos;
    } cases[] = {
        {"the variable wins", std::string("/srv/shots"), "=\"$HOME/FromFile\"", false, "/srv/shots", "/srv/shots"},
        {"$HOME in the file", std::nullopt, "=\"$HOME/Bilder\"", false, home + "/Bilder", home + "/Bilder"},
        {"an absolute path in the file", std::nullopt, "=\"/data/media\"", false, "/data/media", "/data/media"},
        {"the file under XDG_CONFIG_HOME", std::nullopt, "=\"$HOME/Elsewhere\"", true, home + "/Elsewhere",
         home + "/Elsewhere"},
        {"a relative path is no answer", std::nullopt, "=\"Pics\"", false, home + "/Pictures", home + "/Videos"},
        {"unquoted is no answer", std::nullopt, "=$HOME/Raw", false, home + "/Pictures", home + "/Videos"},
        {"$HOMEWORK is not $HOME", std::nullopt, "=\"$HOMEWORK/x\"", false, home + "/Pictures", home + "/Videos"},
        {"no file", std::nullopt, nullptr, false, home + "/Pictures", home + "/Videos"},
        {"a relative variable is no answer", std::string("shots"), nullptr, false, home + "/Pictures",
         home + "/Videos"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path config = c.configHome ? top / "xdg" : top / "home/.config";
        // Both go, whichever this case uses, or the file of the case before could still answer. A
        // file that is not there is no error to remove.
        fs::remove(top / "xdg/user-dirs.dirs");
        fs::remove(top / "home/.config/user-dirs.dirs");
        if (c.fileLine) {
            // The stream closes at the end of this block, so the text is written out before the
            // folders are looked up. The comment and the desktop line check that other lines are
            // passed over.
            std::ofstream out(config / "user-dirs.dirs");
            out << "# written by xdg-user-dirs-update\n"
                << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                << "XDG_PICTURES_DIR" << c.fileLine << "\n"
                << "XDG_VIDEOS_DIR" << c.fileLine << "\n";
        }
        ScopedEnv env({{"HOME", home},
                       {"XDG_CONFIG_HOME",
                        c.configHome ? std::optional<std::string>((top / "xdg").string()) : std::nullopt},
                       {"XDG_PICTURES_DIR", c.variable},
                       {"XDG_VIDEOS_DIR", c.variable}});
        EXPECT_EQ(plat::UserMediaFolder(plat::MediaKind::Pictures), c.pictures);
        EXPECT_EQ(plat::UserMediaFolder(plat::MediaKind::Videos), c.videos);
    }
}

TEST_F(MediaFiles, NewFilesAreNamedByTheMillisecondMadeWithTheirFolderAndNeverReplaceOne) {
    const fs::path pictures = top / "not/yet/there";
    // The expected name spells the time in UTC, so the zone is pinned. The 1797776103123 ms below
    // are 20807 whole days, 51303 s and 123 ms; 51303 s is 14:15:03.
    ScopedEnv env({{"XDG_PICTURES_DIR", pictures.string()}, {"TZ", std::string("UTC")}});
    // 2026-12-20 14:15:03.123 UTC
    const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797776103123LL));
    const fs::path folder = pictures / "Pelmora";
    const fs::path first = folder / "pelmora-20261220-141503.123.bmp";

    // The third argument says whether the caller gets the file open: with false the file is made
    // and fd is -1, with true fd is the caller's to write and close.
    plat::NewMediaFile a = plat::CreateMediaFile(plat::MediaKind::Pictures, ".bmp", false, when);
    EXPECT_EQ(a.why, "");
    EXPECT_EQ(a.path, first.string());
    EXPECT_EQ(a.name, "pelmora-20261220-141503.123.bmp");
    EXPECT_EQ(a.fd, -1);
    EXPECT_TRUE(fs::is_regular_file(first));

    // The same millisecond again: a name of its own; the first file's
    // content stays.
    { std::ofstream(first) << "first picture"; }
    plat::NewMediaFile b = plat::CreateMediaFile(plat::MediaKind::Pictures, ".bmp", true, when);
    EXPECT_EQ(b.name, "pelmora-20261220-141503.123-2.bmp");
    ASSERT_GE(b.fd, 0);
    EXPECT_EQ(::write(b.fd, "x", 1), 1);
    ::close(b.fd);
    EXPECT_EQ(ReadFile(first), "first picture");
    EXPECT_EQ(ReadFile(folder / b.name), "x");
    plat::NewMediaFile c = plat::CreateMediaFile(plat::MediaKind::Pictures, ".bmp", false, when);
    EXPECT_EQ(c.name, "pelmora-20261220-141503.123-3.bmp");
    // A link standing on the next name is taken, not followed.
    fs::create_symlink(top / "victim", folder / "pelmora-20261220-141503.124.bmp");
    // One millisecond on is .124, where the link stands. Its target does not exist, yet the name
    // counts as taken, so the file gets -2.
    plat::NewMediaFile d =
        plat::CreateMediaFile(plat::MediaKind::Pictures, ".bmp", false, when + std::chrono::milliseconds(1));
    EXPECT_EQ(d.name, "pelmora-20261220-141503.124-2.bmp");
    // Creating through the link would have made the target.
    EXPECT_FALSE(fs::exists(top / "victim"));
}

// A file made is known by what it is, not by its name: whatever another
// process puts at the name afterwards is neither the file nor removed.
TEST_F(MediaFiles, AFileMadeIsInPlaceOnlyWhileItsNameLeadsToItAndOnlyThenRemoved) {
    ScopedEnv env({{"XDG_PICTURES_DIR", (top / "xdg").string()}});
    const fs::path other = top / "other";
    struct Case {
        const char* name;
        void (*meanwhile)(const fs::path& made, const fs::path& other);
        bool inPlace;
    } cases[] = {
        {"left as made", [](const fs::path&, const fs::path&) {}, true},
        {"written to", [](const fs::path& made, const fs::path&) { std::ofstream(made) << "more"; }, true},
        {"a link to another file renamed over it",
         [](const fs::path& made, const fs::path& other) {
             // The link is made beside the file and renamed over it, because a symlink cannot be
             // created on a name in use; rename replaces the name in one step.
             fs::create_symlink(other, made.string() + ".link");
             fs::rename(made.string() + ".link", made);
         },
         false},
        {"a link to itself renamed over it",
         [](const fs::path& made, const fs::path&) {
             // The second hard link keeps the made file itself alive, so following the new symlink
             // reaches the very same file. Only a look at the name itself, without following, can
             // see that a link stands there.
             fs::create_hard_link(made, made.string() + ".kept");
             fs::create_symlink(made.string() + ".kept", made.string() + ".link");
             fs::rename(made.string() + ".link", made);
         },
         false},
        {"another file renamed over it",
         [](const fs::path& made, const fs::path& other) {
             fs::copy_file(other, made.string() + ".copy");
             fs::rename(made.string() + ".copy", made);
         },
         false},
        {"removed", [](const fs::path& made, const fs::path&) { fs::remove(made); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        { std::ofstream(other) << "another's"; }
        const plat::NewMediaFile f = plat::CreateMediaFile(plat::MediaKind::Pictures, ".bmp", false);
        ASSERT_NE(f.path, "") << f.why;
        c.meanwhile(f.path, other);
        EXPECT_EQ(plat::MediaFileInPlace(f), c.inPlace);
        // symlink_status looks at the name itself, so a link counts as standing whatever it points
        // to.
        const bool stood = fs::exists(fs::symlink_status(f.path));
        plat::RemoveMediaFile(f);
        // Left as made: stood, in place, so it must be gone. Replaced: stood, not in place, so it
        // must still be there. Removed: nothing stood and nothing may appear.
        EXPECT_EQ(fs::exists(fs::symlink_status(f.path)), stood && !c.inPlace);
        EXPECT_EQ(ReadFile(other), "another's");
        // Clears the leftovers too, such as the .kept link; the next create makes the folder anew.
        fs::remove_all(top / "xdg");
    }
}

TEST_F(MediaFiles, AFolderThatCannotBeHadGivesNoFileAndTheReason) {
    const fs::path plain = top / "plain";
    { std::ofstream(plain) << "a file"; }
    const fs::path readOnly = top / "read-only";
    fs::create_directories(readOnly / "Pelmora");
    // Other users must be able to pass through top, or the nobody case would be refused there and
    // not at the read-only folder.
    fs::permissions(top, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    for (const fs::path& p : {readOnly, readOnly / "Pelmora"})
        fs::permissions(p, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    struct Case {
        const char* name;
        fs::path folder;
        // Root is not held back by permission bits, so this case needs another user's rights.
        bool asNobody;
        const char* words;
    } cases[] = {
        {"a file where the folder should be", plain, false, "cannot make the folder"},
        {"a folder below a file", plain / "below", false, "Not a directory"},
        {"a read-only folder", readOnly, true, "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv env({{"XDG_VIDEOS_DIR", c.folder.string()}});
        testsupport::NobodyForFiles nobody(c.asNobody);
        // Where the folder does not refuse writing even so, the case would prove nothing; it is
        // skipped with the reason printed and the others still count.
        if (c.asNobody && !nobody.refusedIn((readOnly / "Pelmora").string())) {
            std::printf("skipped %s: %s\n", c.name, nobody.why().c_str());
            continue;
        }
        const plat::NewMediaFile f = plat::CreateMediaFile(plat::MediaKind::Videos, ".mkv", true);
        EXPECT_EQ(f.path, "");
        EXPECT_EQ(f.fd, -1);
        EXPECT_NE(f.why.find(c.words), std::string::npos) << f.why;
        // The reason names the folder as the user set it, even when the trouble lies above it, as
        // with the folder below a file.
        EXPECT_NE(f.why.find(c.folder.string()), std::string::npos) << f.why;
    }
    EXPECT_TRUE(fs::is_empty(readOnly / "Pelmora"));
}

// The descriptor stays its owner's, who closes it once: a writer that
// closed it too would close whatever another thread opened under its
// number in between.
TEST(MatroskaWriterTest, AFullDiskFailsTheHeaderWithTheOsReasonAndLeavesTheDescriptorToItsOwner) {
    // /dev/full opens like any file but fails each write with ENOSPC, which gives a full disk
    // without filling one.
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        // The writer lives only in this block, so the descriptor check after it covers its
        // destructor as well.
        plat::MatroskaWriter writer;
        std::string why;
        // The header is written by open itself, so the failure shows here and not at the first
        // frame.
        EXPECT_FALSE(writer.open(fd, 640, 480, &why));
        EXPECT_NE(why.find("No space left on device"), std::string::npos) << why;
        EXPECT_EQ(writer.written(), 0u);
        EXPECT_FALSE(writer.finish(&why));
    }
    EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "the writer closed a descriptor it does not own";
    EXPECT_EQ(::close(fd), 0);
}

}  // namespace
