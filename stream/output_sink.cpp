#include "stream/output_sink.h"

#include <cstring>
#include <new>

#include "stream/overlapped_transfer.h"

COutputSink::COutputSink(IoHandle output, OverlappedRecord* overlapped, CStreamWriter* writer)
    : output_(output), overlapped_(overlapped), writer_(writer),
      buffer_(new (std::nothrow) char[kOutputSinkFirstCapacity]), failed_(!overlapped && !writer)
{
    if (buffer_) capacity_ = kOutputSinkFirstCapacity;
}

bool COutputSink::Transfer(const void* data, uint32_t length)
{
    if (failed_) return false;
    bool written = writer_ ? writer_->Write(data, length) : OverlappedWrite(output_, data, length, overlapped_);
    if (!written) failed_ = true;
    return !failed_;
}

bool COutputSink::Flush()
{
    if (size_ == 0) return !failed_;
    uint32_t gathered = size_;
    size_ = 0;
    return Transfer(buffer_.get(), gathered);
}

bool COutputSink::GrowFor(uint64_t needed)
{
    if (capacity_ == 0 || needed <= capacity_) return needed <= capacity_;
    if (needed > kOutputSinkCapacity) return false;
    uint32_t grown = capacity_;
    while (grown < needed) grown *= 2;
    if (grown > kOutputSinkCapacity) grown = kOutputSinkCapacity;
    std::unique_ptr<char[]> larger(new (std::nothrow) char[grown]);
    if (!larger) return false;
    std::memcpy(larger.get(), buffer_.get(), size_);
    buffer_ = std::move(larger);
    capacity_ = grown;
    return true;
}

bool COutputSink::Write(const void* data, uint32_t length)
{
    if (failed_) return false;
    const char* bytes = static_cast<const char*>(data);
    while (length > 0) {
        // The buffer grows before it goes out, so that the transfers are those
        // of a buffer of the full size; one that cannot grow goes out as it is.
        if (Room() < length) {
            uint32_t wanted = length < kOutputSinkCapacity - size_ ? length : kOutputSinkCapacity - size_;
            GrowFor(size_ + wanted);
        }
        if (Room() == 0 && !Flush()) return false;
        if (capacity_ == 0) return Transfer(bytes, length);
        uint32_t taken = length < Room() ? length : Room();
        std::memcpy(buffer_.get() + size_, bytes, taken);
        size_ += taken;
        bytes += taken;
        length -= taken;
    }
    return true;
}

bool COutputSink::WriteWhole(const void* data, uint32_t length)
{
    if (failed_) return false;
    if (length <= Room() || GrowFor(static_cast<uint64_t>(size_) + length)) return Write(data, length);
    // What does not fit behind the gathered bytes goes out after them, and what
    // does not fit in the buffer at all goes out in a transfer of its own.
    if (!Flush()) return false;
    if (length > capacity_ && !GrowFor(length)) return Transfer(data, length);
    return Write(data, length);
}
