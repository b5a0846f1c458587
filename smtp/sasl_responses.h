// The AUTH mechanisms this client speaks and what it answers in each (RFC 4954
// for the command, RFC 4616 PLAIN, the LOGIN of the draft that servers still
// offer, and XOAUTH2 as the hosted services define it), all base64 on one line.
//
// The mechanism comes from the server's list: XOAUTH2 when the caller gave a
// token, else PLAIN, else LOGIN, each only with what it needs. Every response
// lives in a SecretText, cleared when it goes.
#pragma once

#include <string>

#include "smtp/secret_text.h"

struct ServerCapabilities;

enum class AuthMechanism { kNone, kXoauth2, kPlain, kLogin };

// The name that goes after "AUTH ".
const char* AuthMechanismName(AuthMechanism mechanism);

AuthMechanism ChooseAuthMechanism(const ServerCapabilities& capabilities, bool haveToken, bool havePassword);

// Mechanisms this client could use with what the caller gave, for the message
// that says there is none in common ("XOAUTH2", "PLAIN LOGIN", ...).
std::string UsableAuthMechanisms(bool haveToken, bool havePassword);

// base64(NUL user NUL password): no authorisation identity of its own.
SecretText PlainResponse(const std::string& user, const SecretText& password);
// base64(user="user" ^A "auth=Bearer " token ^A ^A).
SecretText Xoauth2Response(const std::string& user, const SecretText& token);
// base64 of one value, for LOGIN's two questions.
SecretText Base64Secret(const char* data, size_t size);

// Whether "AUTH <mechanism> <response>" CR LF stays within the 512 octets of
// a command line; a longer response goes alone after the server's empty 334.
bool FitsOnAuthLine(AuthMechanism mechanism, size_t responseSize);

// The AUTH command line, with the initial response when it fits.
SecretText AuthCommand(AuthMechanism mechanism, const SecretText& initialResponse);
