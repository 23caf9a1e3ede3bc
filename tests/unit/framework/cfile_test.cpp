/*
 * Runs CFile against the real file system: creating, replacing, locking, failing opens, reads,
 * writes and closing. The tests that make files do so in a TempDir of their own, and content is
 * checked through standard streams, so a fault in CFile cannot hide itself. OpenFailure turns a
 * throwing constructor into a value whose cause, errno and path can be compared. Leaks are found
 * by counting the process's open descriptors before and after, which needs /proc and no other
 * thread opening files meanwhile.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/unit/support/FilePermissionSupport.h"
#include "tests/support/TempDir.h"
#include "framework/CFile.h"

namespace {

using testsupport::TempDir;

// A file that cannot be opened reads as an empty text, so a comparison with "" does not prove that
// the file exists.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Spit(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// The count also takes in the entries "." and ".." and the descriptor opendir itself holds. These
// are the same in each call, so only differences between two counts mean something.
int OpenDescriptors() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d) != nullptr) ++n;
        ::closedir(d);
    }
    return n;
}

constexpr UINT kCreateWrite = CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive | CFile::typeBinary;

// Opens and answers the failure, or fails the test when nothing is thrown.
CFileException OpenFailure(const std::string& path, UINT flags) {
    // When the open succeeds, f is closed at the end of the try block. ADD_FAILURE does not stop
    // the test, so the caller goes on with a default exception and its own checks run too.
    try {
        CFile f(path.c_str(), flags);
    } catch (const CFileException& e) {
        return e;
    }
    ADD_FAILURE() << "opening " << path << " did not throw";
    return CFileException();
}

}  // namespace

TEST(CFile, CreateWritesAndReplacesOldContent) {
    const TempDir dir("pelmora-cfile");
    const std::string path = dir / "snap.bmp";
    // Much longer than the five bytes written next, so a tail left from the old content would
    // show.
    Spit(path, std::string(5000, 'o'));
    {
        CFile f(path.c_str(), kCreateWrite);
        f.Write("BM", 2);
        f.Write("\x00\x01\x02", 3);
        f.Close();
    }
    // The length is given because the text holds a NUL: without it the string would end after
    // "BM".
    EXPECT_EQ(Slurp(path), std::string("BM\x00\x01\x02", 5));

    // Emptied on open, even when nothing is written afterwards.
    { CFile f(path.c_str(), kCreateWrite); }
    EXPECT_EQ(Slurp(path), "");

    // modeNoTruncate keeps what is there.
    Spit(path, "keep");
    { CFile f(path.c_str(), kCreateWrite | CFile::modeNoTruncate); }
    EXPECT_EQ(Slurp(path), "keep");
}

TEST(CFile, CreatedFileHasMode0644AndDescriptorIsNotInherited) {
    const TempDir dir("pelmora-cfile");
    const std::string path = dir / "mode";
    // With the mask at 0 the mode asked for arrives unchanged. Under a mask of 022 a request for
    // 0666 would also end as 0644 and the check could not tell them apart. The mask belongs to the
    // whole process, so it is put back afterwards.
    const mode_t old = ::umask(0);
    {
        CFile f(path.c_str(), kCreateWrite);
        EXPECT_TRUE(::fcntl(f.m_hFile, F_GETFD) & FD_CLOEXEC);
    }
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask 07777 drops the file-type bits that stat reports in the same field.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

struct OpenFailureCase {
    const char* what;
    std::string path;
    UINT flags;
    int cause;
    int osError;
};

TEST(CFile, OpenFailuresCarryCauseErrnoAndPath) {
    const TempDir dir("pelmora-cfile");
    // An ordinary file, so that going through it as a folder gives ENOTDIR and not ENOENT.
    Spit(dir / "plain", "x");
    const OpenFailureCase cases[] = {
        {"missing folder", dir / "no/such/folder/f.bmp", kCreateWrite, CFileException::badPath, ENOENT},
        {"missing file", dir / "absent", CFile::modeRead, CFileException::fileNotFound, ENOENT},
        {"file used as folder", dir / "plain/f.bmp", kCreateWrite, CFileException::badPath, ENOTDIR},
        {"folder as file", dir.path(), kCreateWrite, CFileException::accessDenied, EISDIR},
        // Refuses writing even to the superuser.
        {"read-only kernel file", "/proc/sys/kernel/osrelease", kCreateWrite, CFileException::accessDenied, EACCES},
        {"empty path", "", kCreateWrite, CFileException::badPath, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CFileException e = OpenFailure(c.path, c.flags);
        EXPECT_EQ(e.m_cause, c.cause) << CFileException::CauseName(e.m_cause);
        EXPECT_EQ(e.m_lOsError, c.osError);
        EXPECT_EQ(e.m_strFileName, c.path.c_str());
        // An empty path would be found in whatever text there is, so the search would check
        // nothing.
        if (!c.path.empty()) {
            EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
        }
    }
}

TEST(CFile, ReadOnlyFolderRefusesCreation) {
    const TempDir dir("pelmora-cfile");
    // The outer folder stays passable for other users, so that a refusal comes from the folder
    // "ro" and not from its parent.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string ro = dir / "ro";
    ASSERT_EQ(::mkdir(ro.c_str(), 0555), 0);
    testsupport::NobodyForFiles nobody;
    // The superuser may create files whatever the folder's mode says; without a user who is
    // refused, the open below would succeed.
    if (!nobody.refusedIn(ro)) GTEST_SKIP() << "no user here is bound by folder permissions: " << nobody.why();
    CFileException e = OpenFailure(ro + "/f.bmp", kCreateWrite);
    EXPECT_EQ(e.m_cause, CFileException::accessDenied);
    EXPECT_EQ(e.m_lOsError, EACCES);
}

TEST(CFile, WriteToFullDeviceThrowsDiskFull) {
    CFile f("/dev/full", kCreateWrite);
    try {
        f.Write("BM", 2);
        FAIL() << "write to /dev/full succeeded";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::diskFull);
        EXPECT_EQ(e.m_lOsError, ENOSPC);
        EXPECT_EQ(e.m_strFileName, "/dev/full");
        // 28 is ENOSPC on Linux.
        EXPECT_EQ(e.GetErrorCode(), "diskFull (errno 28)");
    }
    // A device is not locked, so other users of /dev/full are not refused.
    CFile other("/dev/full", kCreateWrite);
    EXPECT_TRUE(other.IsOpen());
}

TEST(CFile, SecondExclusiveOpenerIsRefusedAndDestroysNothing) {
    const TempDir dir("pelmora-cfile");
    const std::string path = dir / "locked";
    CFile first(path.c_str(), kCreateWrite);
    // The bytes must reach the file before first is closed, since Slurp reads them through a
    // descriptor of its own while first is still open.
    first.Write("header", 6);

    // These flags empty the file on open, so the old content survives only if the lock is tried
    // before anything is truncated.
    CFileException e = OpenFailure(path, kCreateWrite);
    EXPECT_EQ(e.m_cause, CFileException::sharingViolation);
    EXPECT_EQ(e.m_strFileName, path.c_str());
    // The refused opener must not have emptied the file.
    EXPECT_EQ(Slurp(path), "header");

    first.Close();
    CFile second(path.c_str(), kCreateWrite);  // free again once the first closed
    second.Write("new", 3);
    second.Close();
    EXPECT_EQ(Slurp(path), "new");
}

TEST(CFile, ShareDenyNoneOpenerIsNotRefused) {
    const TempDir dir("pelmora-cfile");
    const std::string path = dir / "shared";
    CFile first(path.c_str(), kCreateWrite);
    // The first opener still holds its exclusive open; a reader that asks for no exclusion is let
    // in all the same.
    CFile reader(path.c_str(), CFile::modeRead | CFile::shareDenyNone);
    EXPECT_TRUE(reader.IsOpen());
}

TEST(CFile, DestructorClosesTheDescriptor) {
    const TempDir dir("pelmora-cfile");
    const int before = OpenDescriptors();
    {
        CFile f((dir / "a").c_str(), kCreateWrite);
        EXPECT_EQ(OpenDescriptors(), before + 1);
    }
    EXPECT_EQ(OpenDescriptors(), before);
    // The lock went with the descriptor.
    CFile again((dir / "a").c_str(), kCreateWrite);
    EXPECT_TRUE(again.IsOpen());
}

// A descriptor handed over is the object's: written through, named in its
// failures by the path set, and closed with it.
TEST(CFile, ADescriptorHandedOverIsWrittenAndClosedByTheObject) {
    const TempDir dir("pelmora-cfile");
    const std::string path = dir / "made";
    const int before = OpenDescriptors();
    {
        CFile f(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        ASSERT_TRUE(f.IsOpen());
        // A bare descriptor brings no name; until SetFilePath is called a failure could not say
        // which file it concerns.
        EXPECT_EQ(std::string(f.GetFilePath()), "");
        f.SetFilePath(path.c_str());
        f.Write("picture", 7);
        f.Close();
        EXPECT_FALSE(f.IsOpen());
    }
    EXPECT_EQ(Slurp(path), "picture");
    {
        CFile full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
        full.SetFilePath("/dev/full");
        try {
            full.Write("x", 1);
            FAIL() << "a write to a full disk succeeded";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_cause, CFileException::diskFull);
            EXPECT_EQ(std::string(e.m_strFileName), "/dev/full");
        }
    }
    // The first object was closed by Close, the second by its destructor alone, and neither may
    // leave a descriptor behind.
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(CFile, ClosedFileRefusesWritesAndClosingTwiceIsHarmless) {
    const TempDir dir("pelmora-cfile");
    CFile f((dir / "c").c_str(), kCreateWrite);
    f.Close();
    f.Close();
    try {
        f.Write("x", 1);
        FAIL() << "write on a closed file succeeded";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::invalidFile);
    }
    CFile never;
    EXPECT_THROW(never.Write("x", 1), CFileException);
}

TEST(CFile, NonThrowingOpenReportsThroughTheErrorObject) {
    const TempDir dir("pelmora-cfile");
    CFile f;
    CFileException err;
    EXPECT_FALSE(f.Open((dir / "x/y").c_str(), kCreateWrite, &err));
    EXPECT_EQ(err.m_cause, CFileException::badPath);
    EXPECT_FALSE(f.IsOpen());
    // The same object must be usable again after a failed open.
    EXPECT_TRUE(f.Open((dir / "y").c_str(), kCreateWrite, &err));
    f.Write("abc", 3);
    f.Close();
    CFile r((dir / "y").c_str(), CFile::modeRead);
    char buf[8] = {};
    // Asking for 8 bytes of a 3-byte file is a short read, not an error; the next read, at the
    // end, gives 0.
    EXPECT_EQ(r.Read(buf, sizeof buf), 3u);
    EXPECT_EQ(std::string(buf, 3), "abc");
    EXPECT_EQ(r.Read(buf, sizeof buf), 0u);
    EXPECT_EQ(r.GetLength(), 3u);
}

TEST(CFile, LargeWriteArrivesWhole) {
    const TempDir dir("pelmora-cfile");
    const std::string path = dir / "big";
    // Three megabytes and seven bytes: large, and no multiple of a block size, so a write cut
    // short would lose a visible tail.
    std::string data(3 * 1024 * 1024 + 7, '\0');
    // The pattern repeats every 251 bytes, which fits no power-of-two block, so a misplaced block
    // shows: byte 0 is 0, while byte 4096 is 80 * 131 % 251 = 189.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 % 251);
    {
        CFile f(path.c_str(), kCreateWrite);
        f.Write(data.data(), static_cast<UINT>(data.size()));
    }
    EXPECT_EQ(Slurp(path), data);
}
