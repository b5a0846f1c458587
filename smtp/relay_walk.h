// The walk over the relays of a connection: the relays a server text names
// ("mail1.example.com;mail2.example.com", separated by ';' or ','), and the
// share of the remaining time that one connection attempt may take, so that
// one dead address cannot eat the time of every other.
//
// Both are pure: the session (smtp/smtp_session.cpp) resolves each relay,
// tries its addresses in the resolver's order and keeps what became of each
// attempt in its outcome (smtp/session_outcome.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The shortest share of an attempt while at least this much is left.
constexpr uint32_t kMinimumAttemptTime = 1000;

// The milliseconds one attempt may take when `left` milliseconds remain for
// `attemptsToMake` attempts (this one included): an equal share, but no less
// than kMinimumAttemptTime while that much is left, and all of `left` for the
// last attempt. kInfinite stays kInfinite.
uint32_t AttemptBudget(uint32_t left, size_t attemptsToMake);

// The relays of `server` in the order written, each without the blanks
// around it; empty items are skipped. A text without a separator is one relay
// exactly as written (so a single relay connects as it always did), and so is
// a text with nothing but separators and blanks.
std::vector<std::u16string> SplitRelayList(const std::u16string& server);
