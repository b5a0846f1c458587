// A client socket connected to a peer on 127.0.0.1 (the scripted peer,
// tests/support/scripted_peer.h), with the overlapped record that carries its
// transfers, as a session holds them. A connection that fails is a test
// failure (GoogleTest's EXPECT); the socket and the record's event are closed
// with the object.
#pragma once

#include <cstdint>

#include "platform/io.h"

class PeerClient {
public:
    explicit PeerClient(uint16_t port, uint32_t waitLimit = 5000);
    ~PeerClient();
    PeerClient(const PeerClient&) = delete;
    PeerClient& operator=(const PeerClient&) = delete;

    IoHandle Socket() const { return socket_; }
    // The record's position: the bytes moved so far.
    uint64_t Position() const { return (uint64_t(record.offsetHigh) << 32) | record.offset; }

    OverlappedRecord record;

private:
    IoHandle socket_ = kInvalidIoHandle;
};
