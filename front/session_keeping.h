// A session kept open between calls (@keep_session, smtp/session_pool.h): the
// check of the parameter, the kept session taken for the call's transaction,
// and the session given back after a successful call instead of its QUIT.
//
// A kept session that turns out dead before any recipient was taken (closed,
// 421, no answer) is dropped and the call goes on to a new connection within
// what is left of its own bound: no call fails because a kept session died.
#pragma once

#include <cstdint>
#include <memory>

#include "front/send_mail_args.h"
#include "front/xp_context.h"
#include "smtp/session_pool.h"
#include "smtp/session_security.h"

class CMimeMessage;
class CSmtpSession;

// @keep_session outside 0 to kLongestKeep seconds fails the call.
void CheckKeepSession(CXpParameter& context, const SendMailArgs& args);

// A kept session that was dead before any recipient was taken (closed, 421,
// no answer): the call goes on to a new connection.
bool DiedUnused(const CSmtpSession& session);

class CSessionKeeping {
public:
    CSessionKeeping(const SendMailArgs& args, const SessionSecurity& security);

    // Whether the call asked to keep its session and an EHLO session can be kept.
    bool Wanted() const { return wanted_; }
    // The kept session of these settings, resumed for the call, when there is
    // one; none when the call keeps nothing (expired sessions are ended then).
    std::unique_ptr<CSmtpSession> TakeKept();
    // Whether a kept session was taken: a new connection then gets what is
    // left of the call's bound.
    bool TriedKept() const { return triedKept_; }
    // Keeps the session after a successful transaction where it can be kept;
    // true when it was (the pointer is then empty).
    bool Keep(std::unique_ptr<CSmtpSession>& session);

private:
    const SendMailArgs& args_;
    const SessionSecurity& security_;
    SessionKey key_{};
    bool wanted_ = false;
    bool triedKept_ = false;
};
