#include "stream/output_sink.h"

#include <cstring>
#include <new>

#include "stream/overlapped_transfer.h"

COutputSink::COutputSink(IoHandle output, OverlappedRecord* overlapped, CStreamWriter* writer)
    : output_(output), overlapped_(overlapped), writer_(writer), buffer_(new (std::nothrow) char[kOutputSinkCapacity]),
      failed_(!overlapped && !writer)
{
    if (buffer_) capacity_ = kOutputSinkCapacity;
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

bool COutputSink::Write(const void* data, uint32_t length)
{
    if (failed_) return false;
    const char* bytes = static_cast<const char*>(data);
    while (length > 0) {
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
    if (length <= Room()) return Write(data, length);
    // What does not fit behind the gathered bytes goes out after them, and what
    // does not fit in the buffer at all goes out in a transfer of its own.
    if (!Flush()) return false;
    if (length > capacity_) return Transfer(data, length);
    return Write(data, length);
}
