// The AUTH mechanisms this client speaks (RFC 4954 for the command, RFC 4616
// PLAIN, the LOGIN of the draft that servers still offer, and XOAUTH2 as the
// hosted services define it), each a small driver: Start gives the initial
// response, if the mechanism has one, and Next the answer to each challenge,
// all base64. The loop that runs AUTH only relays challenges and answers.
//
// The mechanism comes from the server's list: XOAUTH2 (or OAUTHBEARER) when
// the caller gave a token, else PLAIN, else LOGIN, each only with what it needs. A driver works
// out each answer when it is asked for it, into a SecretText that is cleared
// when it goes; the credentials it reads stay with the caller.
//
// Once a driver has nothing more to say, it answers one more challenge with an
// empty line, so that a server which sends its error as a challenge (XOAUTH2's
// JSON) sends its final reply; a further challenge ends the exchange.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "smtp/secret_text.h"

struct ServerCapabilities;

class CSaslMechanism {
public:
    virtual ~CSaslMechanism() = default;
    // The name that goes after "AUTH ".
    virtual const char* Name() const = 0;
    // The initial response; empty when the mechanism sends none.
    virtual SecretText Start() = 0;
    // The answer to one challenge (the text after "334 ", as the server sent
    // it), which may be empty; false when the mechanism has nothing more to say.
    virtual bool Next(const std::string& challenge, SecretText& answer) = 0;

protected:
    // The empty answer once a mechanism's own answers are used up, then false.
    bool AnswerEmptyOnce(SecretText& answer);

private:
    bool answeredEmpty_ = false;
};

// base64(NUL user NUL password): no authorisation identity of its own.
class CPlainMechanism final : public CSaslMechanism {
public:
    CPlainMechanism(const std::string& user, const SecretText& password) : user_(user), password_(password) {}
    const char* Name() const override { return "PLAIN"; }
    SecretText Start() override;
    bool Next(const std::string& challenge, SecretText& answer) override;

private:
    const std::string& user_;
    const SecretText& password_;
};

// base64 of the user name, then of the password, one challenge each.
class CLoginMechanism final : public CSaslMechanism {
public:
    CLoginMechanism(const std::string& user, const SecretText& password) : user_(user), password_(password) {}
    const char* Name() const override { return "LOGIN"; }
    SecretText Start() override { return SecretText(); }
    bool Next(const std::string& challenge, SecretText& answer) override;

private:
    const std::string& user_;
    const SecretText& password_;
    int answered_ = 0;
};

// base64("user=" user ^A "auth=Bearer " token ^A ^A); the error that a server
// sends as a challenge gets the empty answer.
class CXoauth2Mechanism final : public CSaslMechanism {
public:
    CXoauth2Mechanism(const std::string& user, const SecretText& token) : user_(user), token_(token) {}
    const char* Name() const override { return "XOAUTH2"; }
    SecretText Start() override;
    bool Next(const std::string& challenge, SecretText& answer) override;

private:
    const std::string& user_;
    const SecretText& token_;
};

// RFC 7628: base64("n,a=" user "," ^A "auth=Bearer " token ^A ^A), the GS2
// header naming the user as the authorisation identity; the error that the
// server sends as a challenge gets ^A.
class COAuthBearerMechanism final : public CSaslMechanism {
public:
    COAuthBearerMechanism(const std::string& user, const SecretText& token) : user_(user), token_(token) {}
    const char* Name() const override { return "OAUTHBEARER"; }
    SecretText Start() override;
    bool Next(const std::string& challenge, SecretText& answer) override;

private:
    const std::string& user_;
    const SecretText& token_;
    bool answeredError_ = false;
};

// The driver for the first mechanism, in the order of preference, that the
// server offers and the caller gave what it needs for; null when there is
// none. The driver reads `user`, `password` and `token`, which must outlive it.
std::unique_ptr<CSaslMechanism> ChooseMechanism(const ServerCapabilities& capabilities, const std::string& user,
                                                const SecretText& password, const SecretText& token);

// Mechanisms this client could use with what the caller gave, for the message
// that says there is none in common ("XOAUTH2", "PLAIN LOGIN", ...).
std::string UsableAuthMechanisms(bool haveToken, bool havePassword);

// base64 of `size` bytes on one line.
SecretText Base64Secret(const char* data, size_t size);

// Whether "AUTH <mechanism> <response>" CR LF stays within the 512 octets of
// a command line; a longer response goes alone after the server's empty 334.
bool FitsOnAuthLine(const char* mechanism, size_t responseSize);

// The AUTH command line, with the initial response when it fits.
SecretText AuthCommand(const char* mechanism, const SecretText& initialResponse);
