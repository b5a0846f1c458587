// The gathering of a message's pieces into large writes: the bytes reach the
// file whole and in order whatever the sizes of the pieces, they wait in the
// sink until it is full or flushed (the record's position moves only with a
// transfer), a sink gathers only its own handle's bytes, after a failed
// transfer nothing more is tried, a sink with nowhere to write fails, and a
// buffer that starts small and grows cuts the transfers where a full one would.
#include "stream/output_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file.h"
#include "tests/support/temp_dir.h"

namespace {

class OutputFile {
public:
    OutputFile(TempDir& dir, const std::string& name) : path_(dir.File(name))
    {
        handle_ = CreateFileForOverlappedWriting(dir.WideFile(name).c_str());
        record.event = CreateIoEvent();
    }
    ~OutputFile()
    {
        Close();
        if (record.event) CloseIoEvent(record.event);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool IsOpen() const { return handle_ != kInvalidIoHandle && record.event; }
    IoHandle Handle() const { return handle_; }
    uint64_t Position() const { return (uint64_t(record.offsetHigh) << 32) | record.offset; }
    std::string Content()
    {
        Close();
        return TempDir::Read(path_);
    }

    OverlappedRecord record;

private:
    void Close()
    {
        if (handle_ != kInvalidIoHandle) CloseFile(handle_);
        handle_ = kInvalidIoHandle;
    }

    std::string path_;
    IoHandle handle_ = kInvalidIoHandle;
};

// A piece of `length` bytes that no other piece of the case repeats at the same place.
std::string Piece(size_t index, uint32_t length)
{
    std::string bytes(length, '\0');
    for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<char>('A' + (index * 7 + i) % 26);
    return bytes;
}

constexpr uint32_t kFull = kOutputSinkCapacity;

TEST(OutputSink, PiecesOfEverySizeReachTheFileWholeAndInOrder)
{
    struct Write {
        uint32_t length;
        bool whole; // WriteWhole: in one transfer
    };
    struct Case {
        const char* what;
        std::vector<Write> writes;
    };
    const Case cases[] = {
        {"small pieces over several buffers", std::vector<Write>(70, Write{7801, false})},
        {"a piece that fills the buffer exactly, then one byte", {{kFull, false}, {1, false}}},
        {"a piece larger than two buffers between small ones", {{10, false}, {2 * kFull + 5, false}, {10, false}}},
        {"empty pieces change nothing", {{0, false}, {5, false}, {0, true}, {0, false}}},
        {"a block that does not fit behind what is gathered", {{kFull - 100, false}, {1000, true}, {3, false}}},
        {"a block larger than the buffer", {{50, false}, {kFull + 1, true}, {50, false}}},
        {"a block that fits exactly", {{kFull - 1000, false}, {1000, true}, {1, false}}},
    };
    TempDir dir;
    int count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OutputFile file(dir, "out" + std::to_string(++count) + ".txt");
        ASSERT_TRUE(file.IsOpen());
        std::string expected;
        {
            COutputSink sink(file.Handle(), &file.record);
            for (size_t i = 0; i < c.writes.size(); ++i) {
                std::string piece = Piece(i, c.writes[i].length);
                uint32_t length = static_cast<uint32_t>(piece.size());
                ASSERT_TRUE(c.writes[i].whole ? sink.WriteWhole(piece.data(), length)
                                              : sink.Write(piece.data(), length));
                expected += piece;
            }
            ASSERT_TRUE(sink.Flush());
        }
        EXPECT_EQ(file.Position(), expected.size());
        std::string content = file.Content();
        EXPECT_EQ(content.size(), expected.size());
        EXPECT_TRUE(content == expected);
    }
}

// A writer that keeps each transfer apart, to see where the sink cut the bytes.
class RecordingWriter : public CStreamWriter {
public:
    bool Write(const void* data, uint32_t length) override
    {
        transfers.emplace_back(static_cast<const char*>(data), length);
        return true;
    }
    std::vector<std::string> transfers;
};

// The buffer starts small and grows as the bytes need it, but it cuts the bytes
// where a buffer of the full size would: at each full buffer and at a flush, and
// a block written whole lies within one transfer.
TEST(OutputSink, AGrowingBufferCutsTheTransfersWhereAFullOneWould)
{
    constexpr uint32_t kFirst = kOutputSinkFirstCapacity;
    struct Write {
        uint32_t length;
        bool whole;
    };
    struct Case {
        const char* what;
        std::vector<Write> writes;
        std::vector<uint32_t> transfers; // their lengths, the last one from the flush
    };
    const Case cases[] = {
        {"a small mail: one transfer at the flush", {{300, true}, {200, false}}, {500}},
        {"pieces across every doubling", std::vector<Write>(20, Write{20000, false}), {kFull, 400000 - kFull}},
        {"a piece larger than the first buffer", {{10, false}, {kFirst + 1, false}}, {kFirst + 11}},
        {"a block larger than the first buffer behind gathered bytes",
         {{kFirst - 10, false}, {3 * kFirst, true}, {5, false}},
         {4 * kFirst - 5}},
        {"a block that fits only in an empty full buffer", {{10, false}, {kFull, true}, {7, false}}, {10, kFull, 7}},
        {"a block larger than the full buffer", {{10, false}, {kFull + 1, true}, {7, false}}, {10, kFull + 1, 7}},
        {"a block behind a nearly full buffer", {{kFull - 5, false}, {6, true}, {1, false}}, {kFull - 5, 7}},
        {"pieces that fill the full buffer exactly", {{kFull / 2, false}, {kFull / 2, false}, {1, false}}, {kFull, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingWriter writer;
        std::string expected;
        std::vector<std::string> blocks;
        {
            COutputSink sink(kInvalidIoHandle, nullptr, &writer);
            for (size_t i = 0; i < c.writes.size(); ++i) {
                std::string piece = Piece(i, c.writes[i].length);
                uint32_t length = static_cast<uint32_t>(piece.size());
                ASSERT_TRUE(c.writes[i].whole ? sink.WriteWhole(piece.data(), length)
                                              : sink.Write(piece.data(), length));
                if (c.writes[i].whole) blocks.push_back(piece);
                expected += piece;
            }
            ASSERT_TRUE(sink.Flush());
        }
        std::vector<uint32_t> lengths;
        std::string sent;
        for (const std::string& transfer : writer.transfers) {
            lengths.push_back(static_cast<uint32_t>(transfer.size()));
            sent += transfer;
        }
        EXPECT_EQ(lengths, c.transfers);
        EXPECT_TRUE(sent == expected);
        for (const std::string& block : blocks) {
            bool withinOne = false;
            for (const std::string& transfer : writer.transfers) withinOne |= transfer.find(block) != std::string::npos;
            EXPECT_TRUE(withinOne) << "a block of " << block.size() << " bytes was split";
        }
    }
}

TEST(OutputSink, GatheredBytesWaitForAFullBufferOrAFlushAndOtherHandlesAreNotGathered)
{
    TempDir dir;
    OutputFile gathered(dir, "gathered.txt");
    OutputFile other(dir, "other.txt");
    ASSERT_TRUE(gathered.IsOpen() && other.IsOpen());
    const std::string line = "RCPT TO:<bob@example.com>\r\n";
    const uint32_t length = static_cast<uint32_t>(line.size());
    {
        COutputSink sink(gathered.Handle(), &gathered.record);
        ASSERT_TRUE(sink.Write(line.data(), length));
        ASSERT_TRUE(sink.WriteWhole(line.data(), length));
        EXPECT_EQ(gathered.Position(), 0u);
        // A sink for another handle gathers on its own and sends only its own bytes.
        {
            COutputSink otherSink(other.Handle(), &other.record);
            ASSERT_TRUE(otherSink.Write(line.data(), length));
            EXPECT_EQ(other.Position(), 0u);
            ASSERT_TRUE(otherSink.Flush());
            EXPECT_EQ(other.Position(), length);
        }
        EXPECT_EQ(gathered.Position(), 0u);

        // A full buffer goes out whole, the rest waits.
        std::string rest(kFull, 'x');
        ASSERT_TRUE(sink.Write(rest.data(), kFull));
        EXPECT_EQ(gathered.Position(), kFull);
        ASSERT_TRUE(sink.Flush());
        EXPECT_EQ(gathered.Position(), kFull + 2 * length);
        // A flush with nothing gathered transfers nothing.
        ASSERT_TRUE(sink.Flush());
        EXPECT_EQ(gathered.Position(), kFull + 2 * length);
    }
    std::string content = gathered.Content();
    EXPECT_EQ(content.size(), kFull + 2 * length);
    EXPECT_EQ(content.substr(0, 2 * length), line + line);
    EXPECT_EQ(other.Content(), line);
}

TEST(OutputSink, AfterAFailedTransferNothingMoreIsTried)
{
    TempDir dir;
    OutputFile file(dir, "out.txt");
    ASSERT_TRUE(file.IsOpen());
    IoHandle handle = file.Handle();
    file.Content(); // closes the handle: every transfer on it now fails
    COutputSink sink(handle, &file.record);
    const std::string text = "Subject: x\r\n";
    const uint32_t length = static_cast<uint32_t>(text.size());
    EXPECT_TRUE(sink.Write(text.data(), length)); // only gathered
    EXPECT_FALSE(sink.Flush());
    EXPECT_FALSE(sink.Write(text.data(), length));
    EXPECT_FALSE(sink.WriteWhole(text.data(), length));
    EXPECT_FALSE(sink.Flush());
    EXPECT_EQ(file.Position(), 0u);
}

TEST(OutputSink, ASinkWithNeitherRecordNorWriterFailsEveryWrite)
{
    COutputSink nowhere(kInvalidIoHandle, nullptr);
    const std::string text = "Subject: x\r\n";
    const uint32_t length = static_cast<uint32_t>(text.size());
    EXPECT_FALSE(nowhere.Write(text.data(), length));
    EXPECT_FALSE(nowhere.WriteWhole(text.data(), length));
    EXPECT_FALSE(nowhere.Flush());
}

} // namespace
