// Sessions kept open after a successful call, for the next call to the same
// relay with the same settings, so that it can send its MAIL FROM at once.
//
// A kept session is found by its key: a keyed hash (HMAC-SHA-256 under a
// random key of the process) of the server, the port, every TLS setting and
// the credentials, so that no secret is held past its call. A session taken
// from the pool belongs to that call alone until it is given back. At most
// kMostKeptSessions are kept, the oldest ended first; one whose time is up is
// ended with QUIT by the next call that looks (no thread of the library's own
// waits for it); unloading the library closes every one without a word.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "smtp/session_security.h"
#include "smtp/smtp_session.h"

constexpr size_t kMostKeptSessions = 8;
// The longest idle time a call may ask for, in seconds.
constexpr int32_t kLongestKeep = 300;

using SessionKey = std::array<uint8_t, 32>;

// The key of the settings; false when no key can be made (no random key or
// no hash), and then nothing is kept or taken.
bool MakeSessionKey(const std::u16string& server, int32_t port, const SessionSecurity& security, SessionKey& key);

// The kept session of `key`, out of the pool, or null. Sessions whose time is
// up are ended (QUIT, within the bound of the call that kept each) on the way.
std::unique_ptr<CSmtpSession> TakeKeptSession(const SessionKey& key);

// Ends (QUIT) every kept session whose time is up.
void EndExpiredSessions();

// Keeps the idle session for `seconds` under `key`; where the pool is full
// the oldest is ended (QUIT) to make room.
void KeepSession(const SessionKey& key, std::unique_ptr<CSmtpSession> session, int32_t seconds);

// Closes every kept session's connection without a word to the server and
// without a wait: for the library's unload, under the loader lock.
void DropKeptSessions();

// How many sessions are kept now (for tests).
size_t KeptSessionCount();
