// The parameters of the secure session taken from the call's values: @tls
// (none, may, starttls, implicit; folded like the other values), @tls_cafile,
// @tls_name, @username, @password and @oauth_token. A bad value is refused
// with its catalogue message and ends the call with 1: among them a control
// character (below U+0020, or U+007F) in @username or @oauth_token, and a
// control character or white space in @tls_name, each refused with 104 before
// any connection, since the value goes out inside a line of its own.
#pragma once

#include <cstdint>

#include "front/send_mail_args.h"
#include "smtp/session_security.h"

class CXpParameter;

// Without @tls: none, or starttls when credentials are given.
void TakeSecuritySettings(CXpParameter& context, const SendMailArgs& args, SessionSecurity& security);

// A secret value as UTF-8, converted into room reserved up front so that no
// converter's buffer keeps an uncleared copy.
void TakeSecret(const std::u16string& value, SecretText& secret);

// The port to connect to: @port when given, else 465 for TLS from the first
// byte and 25 for every other level.
int32_t SessionPort(const SendMailArgs& args, const SessionSecurity& security);
