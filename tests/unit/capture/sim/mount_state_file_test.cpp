#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture/sim/MountStateFile.h"
#include "tests/support/TempDir.h"

namespace {

// What a folder holds, by name.
std::vector<std::string> Entries(const testsupport::TempDir& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(d);
    }
    return names;
}

void spit(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

TEST(MountStateFile, FormatsTheDocumentedLine) {
    EXPECT_EQ(plat::formatMountState({12.5, -3.0, 42}), "pelmora-mount 1 pan=12.5 tilt=-3.0 commands=42\n");
    EXPECT_EQ(plat::formatMountState({-0.0, 0.0, 0}), "pelmora-mount 1 pan=0.0 tilt=0.0 commands=0\n");
    EXPECT_EQ(plat::formatMountState({170.0, -30.25, 18446744073709551615u}),
              "pelmora-mount 1 pan=170.0 tilt=-30.25 commands=18446744073709551615\n");
    // Nothing a reader would refuse is ever written.
    EXPECT_EQ(plat::formatMountState({1.0 / 0.0, 0.0, 1}), "");
    EXPECT_EQ(plat::formatMountState({0.0, 361.0, 1}), "");
}

TEST(MountStateFile, RoundTripsExactly) {
    const plat::MountState cases[] = {
        {0.0, 0.0, 0},      {0.5, -0.5, 3},   {0.1 * 3, -29.999999, 7}, {-170.0, 90.0, 123456789012345u},
        {360.0, -360.0, 1}, {1e-7, -1e-7, 2},
    };
    for (const plat::MountState& s : cases) {
        plat::MountState back{99, 99, 99};
        const std::string line = plat::formatMountState(s);
        ASSERT_TRUE(plat::parseMountState(line, &back)) << line;
        EXPECT_EQ(back.pan, s.pan) << line;
        EXPECT_EQ(back.tilt, s.tilt) << line;
        EXPECT_EQ(back.commands, s.commands) << line;
    }
}

// An angle too close to 0 for its fixed-point digits to fit a line a reader
// takes (the smallest run to hundreds) is written as 0.
TEST(MountStateFile, AnglesNextToZeroAreWrittenAsALineThatParses) {
    const double cases[] = {1e-13, -7.2548333000030092e-98, 1e-300, 5e-324, -5e-324};
    for (double v : cases) {
        const std::string line = plat::formatMountState({v, -v, 5});
        plat::MountState back{99, 99, 99};
        ASSERT_TRUE(plat::parseMountState(line, &back)) << v << ": " << line;
        EXPECT_EQ(back.pan, 0.0) << line;
        EXPECT_EQ(back.tilt, 0.0) << line;
        EXPECT_EQ(back.commands, 5u) << line;
    }
    plat::MountState back;
    const std::string smallest = plat::formatMountState({1e-12, -1e-12, 1});
    ASSERT_TRUE(plat::parseMountState(smallest, &back)) << smallest;
    EXPECT_EQ(back.pan, 1e-12);
    EXPECT_EQ(back.tilt, -1e-12);
}

TEST(MountStateFile, RefusesMalformedContentAndLeavesTheStateAlone) {
    const std::string good = "pelmora-mount 1 pan=1.5 tilt=-2.0 commands=4\n";
    const std::string cases[] = {
        "",
        "\n",
        good.substr(0, good.size() - 1),  // cut before the newline: a torn write
        good.substr(0, 20),
        "pelmora-mount 1 pan=1.5 tilt=-2.0\n",
        "pelmora-mount 2 pan=1.5 tilt=-2.0 commands=4\n",
        "pelmora-mount 10 pan=1.5 tilt=-2.0 commands=4\n",
        "pelmora-mounts 1 pan=1.5 tilt=-2.0 commands=4\n",
        "PELMORA-MOUNT 1 pan=1.5 tilt=-2.0 commands=4\n",
        " pelmora-mount 1 pan=1.5 tilt=-2.0 commands=4\n",
        "pelmora-mount 1  pan=1.5 tilt=-2.0 commands=4\n",
        "pelmora-mount 1 tilt=-2.0 pan=1.5 commands=4\n",
        "pelmora-mount 1 pan=1.5 tilt=-2.0 commands=4\r\n",
        "pelmora-mount 1 pan=1.5 tilt=-2.0 commands=4\n\n",
        good + good,
        "pelmora-mount 1 pan=1.5 tilt=-2.0 commands=4 extra=1\n",
        "pelmora-mount 1 pan= tilt=-2.0 commands=4\n",
        "pelmora-mount 1 pan=+1.5 tilt=-2.0 commands=4\n",
        "pelmora-mount 1 pan=1. tilt=-2.0 commands=4\n",
        "pelmora-mount 1 pan=.5 tilt=-2.0 commands=4\n",
        "pelmora-mount 1 pan=- tilt=-2.0 commands=4\n",
        "pelmora-mount 1 pan=1e2 tilt=-2.0 commands=4\n",
        "pelmora-mount 1 pan=0x10 tilt=-2.0 commands=4\n",
        "pelmora-mount 1 pan=nan tilt=-2.0 commands=4\n",
        "pelmora-mount 1 pan=inf tilt=-2.0 commands=4\n",
        "pelmora-mount 1 pan=360.5 tilt=-2.0 commands=4\n",
        "pelmora-mount 1 pan=1.5 tilt=-1000 commands=4\n",
        "pelmora-mount 1 pan=1,5 tilt=-2.0 commands=4\n",
        "pelmora-mount 1 pan=1.5 tilt=-2.0 commands=-4\n",
        "pelmora-mount 1 pan=1.5 tilt=-2.0 commands=4.0\n",
        "pelmora-mount 1 pan=1.5 tilt=-2.0 commands=18446744073709551616\n",  // one past 2^64-1
        "pelmora-mount 1 pan=1.5 tilt=-2.0 commands=\n",
        std::string("pelmora-mount 1 pan=1.5\0 tilt=-2.0 commands=4\n", 46),
        std::string("pelmora-mount 1 pan=1.5 tilt=-2.0 commands=4\n\0", 46),
        "pelmora-mount 1 pan=1.5 tilt=-2.0 commands=4" + std::string(300, '0') + "\n",
        std::string(64, '\xff'),
    };
    for (const std::string& c : cases) {
        plat::MountState s{7, 8, 9};
        EXPECT_FALSE(plat::parseMountState(c, &s)) << "accepted: " << testing::PrintToString(c);
        EXPECT_EQ(s.pan, 7);
        EXPECT_EQ(s.tilt, 8);
        EXPECT_EQ(s.commands, 9u);
    }
    plat::MountState s;
    ASSERT_TRUE(plat::parseMountState(good, &s));
    EXPECT_EQ(s.pan, 1.5);
    EXPECT_EQ(s.tilt, -2.0);
    EXPECT_EQ(s.commands, 4u);
}

TEST(MountStateFile, ArbitraryBytesNeverParse) {
    // Every prefix and every single-byte corruption of a good line: none may
    // be read as a different state, and ASan sees every read in bounds.
    const std::string good = "pelmora-mount 1 pan=12.5 tilt=-3.0 commands=42\n";
    for (std::size_t n = 0; n < good.size(); ++n) {
        plat::MountState s;
        EXPECT_FALSE(plat::parseMountState(good.substr(0, n), &s)) << n;
    }
    for (std::size_t i = 0; i < good.size(); ++i) {
        for (int b = 0; b < 256; ++b) {
            std::string bad = good;
            if (static_cast<char>(b) == good[i]) continue;
            bad[i] = static_cast<char>(b);
            plat::MountState s;
            if (!plat::parseMountState(bad, &s)) continue;
            // Only a changed number still parses: the format word, version,
            // keys, separators and the line end are all checked.
            const std::string numberChars = "0123456789-.";
            EXPECT_TRUE(i >= 16 && numberChars.find(good[i]) != std::string::npos &&
                        numberChars.find(static_cast<char>(b)) != std::string::npos)
                << i << " " << b;
        }
    }
}

TEST(MountStateFile, WritesAtomicallyAndLeavesNoTemporary) {
    const testsupport::TempDir dir("pelmora-mountstate");
    const std::string path = dir / "mount.state";
    ASSERT_TRUE(plat::writeMountState(path, {1.0, 2.0, 3}));
    ASSERT_TRUE(plat::writeMountState(path, {4.5, -6.5, 7}));
    plat::MountState s;
    ASSERT_TRUE(plat::readMountState(path, &s));
    EXPECT_EQ(s.pan, 4.5);
    EXPECT_EQ(s.tilt, -6.5);
    EXPECT_EQ(s.commands, 7u);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"mount.state"});
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(MountStateFile, ReaderNeverSeesAHalfWrittenFile) {
    const testsupport::TempDir dir("pelmora-mountstate");
    const std::string path = dir / "mount.state";
    ASSERT_TRUE(plat::writeMountState(path, {0.0, 0.0, 0}));
    std::atomic<bool> done{false};
    std::atomic<int> refused{0}, reads{0};
    std::thread reader([&] {
        while (!done.load()) {
            plat::MountState s;
            if (!plat::readMountState(path, &s)) ++refused;
            ++reads;
        }
    });
    for (std::uint64_t i = 1; i <= 500; ++i) {
        // Lines of changing length, so a torn or truncated write would show.
        const double pan = (i % 2) ? 0.5 : -123.125;
        ASSERT_TRUE(plat::writeMountState(path, {pan, static_cast<double>(i % 90), i * 1000003u}));
    }
    done = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(refused.load(), 0);
}

TEST(MountStateFile, FailuresAreReportedNotHidden) {
    const testsupport::TempDir dir("pelmora-mountstate");
    EXPECT_FALSE(plat::writeMountState(dir / "no/such/dir/mount.state", {1, 1, 1}));
    EXPECT_FALSE(plat::writeMountState(dir / "bad.state", {0.0 / 0.0, 0, 1}));
    EXPECT_TRUE(Entries(dir).empty());

    plat::MountState s{7, 8, 9};
    EXPECT_FALSE(plat::readMountState(dir / "absent", &s));
    EXPECT_FALSE(plat::readMountState(dir / "", &s));  // the directory itself
    EXPECT_FALSE(plat::readMountState("/dev/zero", &s));
    spit(dir / "long", "pelmora-mount 1 pan=1.5 tilt=-2.0 commands=4\n" + std::string(4096, ' '));
    EXPECT_FALSE(plat::readMountState(dir / "long", &s));
    spit(dir / "torn", "pelmora-mount 1 pan=1.5 tilt=-2.0 comm");
    EXPECT_FALSE(plat::readMountState(dir / "torn", &s));
    EXPECT_EQ(s.pan, 7);
    EXPECT_EQ(s.commands, 9u);
}

}  // namespace
