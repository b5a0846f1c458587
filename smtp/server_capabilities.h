// What a server's EHLO reply offers, of what this client uses: STARTTLS,
// 8BITMIME, the AUTH mechanisms, PIPELINING and CHUNKING (RFC 5321 4.1.1.1,
// RFC 3207, RFC 6152, RFC 4954, RFC 2920, RFC 3030). The first line names the server and is no keyword; keywords and
// mechanism names are matched without regard to case. "AUTH=..." lines, which
// older servers send beside or instead of "AUTH ...", count as AUTH.
//
// Capabilities heard before STARTTLS are forgotten after the handshake: a
// reply parsed anew replaces the old one whole.
#pragma once

#include <string>
#include <vector>

struct ServerCapabilities {
    bool startTls = false;
    bool eightBitMime = false;
    bool pipelining = false;
    bool chunking = false;
    // Upper-cased, each once, in the order the server listed them.
    std::vector<std::string> authMechanisms;

    bool OffersAuth(const char* mechanism) const;
    // The mechanisms as the server listed them, joined by spaces ("none" when
    // it lists none), for the message that names what it offers.
    std::string AuthList() const;
};

// Parses the whole (possibly multi-line) reply text of an accepted EHLO.
ServerCapabilities ParseEhloReply(const char* reply);

// MAIL FROM carries BODY=8BITMIME only when the session said EHLO, the server
// offers 8BITMIME and the message holds a byte above 127: a 7-bit message is
// sent exactly as to a server that has never heard of the extension.
bool WantsEightBitBody(bool saidEhlo, const ServerCapabilities& capabilities, bool messageHasEightBit);
