// OverlappedWrite on a file: the dump and the message serialisation write
// through it, piece after piece, with one record.
#include "stream/overlapped_transfer.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/file.h"
#include "tests/support/temp_dir.h"

namespace {

class OverlappedFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = dir_.File("out.txt");
        file_ = CreateFileForOverlappedWriting(dir_.WideFile("out.txt").c_str());
        ASSERT_NE(file_, kInvalidIoHandle);
        record_.event = CreateIoEvent();
        ASSERT_NE(record_.event, nullptr);
    }
    void TearDown() override
    {
        Close();
        if (record_.event) CloseIoEvent(record_.event);
    }
    void Close()
    {
        if (file_ != kInvalidIoHandle) CloseFile(file_);
        file_ = kInvalidIoHandle;
    }
    bool Write(const std::string& text) { return OverlappedWrite(file_, text.data(), uint32_t(text.size()), &record_); }
    uint64_t Position() const { return (uint64_t(record_.offsetHigh) << 32) | record_.offset; }
    std::string Content()
    {
        Close();
        return TempDir::Read(path_);
    }

    TempDir dir_;
    std::string path_;
    IoHandle file_ = kInvalidIoHandle;
    OverlappedRecord record_;
};

TEST_F(OverlappedFile, PiecesLandOneAfterTheOtherAndThePositionFollows)
{
    ASSERT_TRUE(Write("DATA\r\n"));
    EXPECT_EQ(Position(), 6u);
    ASSERT_TRUE(Write("Subject: x\r\n"));
    std::string body(300000, 'b'); // larger than any one system buffer
    for (size_t i = 0; i < body.size(); i += 77) body[i] = char('0' + i % 10);
    ASSERT_TRUE(Write(body));
    EXPECT_EQ(Position(), 6u + 12u + body.size());
    EXPECT_EQ(Content(), "DATA\r\nSubject: x\r\n" + body);
}

TEST_F(OverlappedFile, ZeroLengthWriteSucceedsAndMovesNothing)
{
    ASSERT_TRUE(Write(""));
    EXPECT_EQ(Position(), 0u);
    ASSERT_TRUE(Write("x"));
    ASSERT_TRUE(Write(""));
    EXPECT_EQ(Position(), 1u);
    EXPECT_EQ(Content(), "x");
}

TEST_F(OverlappedFile, WritesStartAtThePositionTheRecordStartedWith)
{
    record_.offset = 4;
    ASSERT_TRUE(Write("ab"));
    ASSERT_TRUE(Write("cd"));
    EXPECT_EQ(Position(), 8u);
    EXPECT_EQ(Content(), std::string(4, '\0') + "abcd");
}

TEST_F(OverlappedFile, AFileOpenedForWritingOnlyCannotBeRead)
{
    char buffer[16];
    uint32_t length = sizeof buffer;
    ASSERT_TRUE(Write("text"));
    record_.offset = 0;
    EXPECT_FALSE(OverlappedRead(file_, buffer, length, &record_));
}

} // namespace
