#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "framework/Exceptions.h"

TEST(Exceptions, OneFamilyCaughtAsCExceptionAndStdException) {
    bool caught = false;
    try {
        AfxThrowFileException(CFileException::diskFull, ENOSPC, "/tmp/x");
    } catch (CException& e) {
        e.Delete();  // the framework idiom; nothing to free
        caught = true;
        EXPECT_NE(std::string(e.what()).find("/tmp/x"), std::string::npos);
    }
    EXPECT_TRUE(caught);
    EXPECT_THROW(AfxThrowOleDispatchException(8002, "Invalid port number"), std::exception);
    EXPECT_THROW(AfxThrowMemoryException(), CException);
    EXPECT_THROW(AfxThrowNotSupportedException(), CException);
}

TEST(Exceptions, ErrnoMapsToFileCause) {
    const struct {
        int osError;
        int cause;
    } cases[] = {
        {ENOENT, CFileException::fileNotFound}, {ENOTDIR, CFileException::badPath},
        {EACCES, CFileException::accessDenied}, {EPERM, CFileException::accessDenied},
        {EROFS, CFileException::accessDenied},  {ENOSPC, CFileException::diskFull},
        {EDQUOT, CFileException::diskFull},     {EMFILE, CFileException::tooManyOpenFiles},
        {EIO, CFileException::hardIO},          {EINVAL, CFileException::genericException},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CFileException::OsErrorToException(c.osError), c.cause) << c.osError;
        try {
            CFileException::ThrowOsError(c.osError, "/f");
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_cause, c.cause);
            EXPECT_EQ(e.m_lOsError, c.osError);
        }
    }
}

TEST(Exceptions, WhatFollowsChangedMembersAndEarlierTextStaysValid) {
    CFileException e(CFileException::fileNotFound, ENOENT, "/a");
    const char* first = e.what();
    EXPECT_STREQ(first, "file not found: '/a' (No such file or directory)");
    EXPECT_EQ(e.what(), first);  // unchanged members: same text, same storage
    e.m_strFileName = "/b";
    EXPECT_STREQ(e.what(), "file not found: '/b' (No such file or directory)");
    CFileException bare;
    EXPECT_STREQ(bare.what(), "no error");
}

TEST(Exceptions, GetErrorMessageTruncatesSafely) {
    COleDispatchException e(static_cast<SCODE>(0x800A1F48u), "端口已打开");  // 3 bytes per character
    char big[64];
    UINT help = 99;
    EXPECT_TRUE(e.GetErrorMessage(big, sizeof big, &help));
    EXPECT_STREQ(big, "端口已打开");
    EXPECT_EQ(help, 0u);

    char small[8];
    std::memset(small, 'Z', sizeof small);
    EXPECT_TRUE(e.GetErrorMessage(small, sizeof small));
    EXPECT_STREQ(small, "端口");  // 6 bytes: the third character would not fit whole

    char tiny[1] = {'Z'};
    EXPECT_TRUE(e.GetErrorMessage(tiny, 1));
    EXPECT_EQ(tiny[0], '\0');
    EXPECT_FALSE(e.GetErrorMessage(nullptr, 10));
    EXPECT_FALSE(e.GetErrorMessage(big, 0));

    COleDispatchException empty(static_cast<SCODE>(0x80004005u), nullptr);
    EXPECT_STREQ(empty.what(), "dispatch failure");
    EXPECT_EQ(empty.GetErrorCode(), "0x80004005");
}
