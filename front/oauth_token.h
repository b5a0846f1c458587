// The token of a call that asks for one to be obtained (@oauth_token_url and
// the parameters that go with it): the settings checked before anything is
// sent, the key file through the file checks of attachments, the token from
// the process's cache or the endpoint within the call's deadline, and the
// messages of each failure. Every failure reports and ends the call with 1;
// no message holds a secret, a token or an assertion.
//
// Refusals before anything is sent: @oauth_token together with a token
// request (145), a missing part of the grant (105 naming it), an
// @oauth_token_url that is not https:// or an @https_proxy that is not
// host:port or direct (104), a key file that is not a regular file, does not
// exist or cannot be opened (116, 107, 117), or holds no usable key (144).
#pragma once

#include <cstdint>

#include "front/send_mail_args.h"
#include "oauth/token_request.h"
#include "smtp/session_security.h"

class CXpParameter;

// Whether the call gives any of the parameters of a token request.
bool AsksForToken(const SendMailArgs& args);

// Fills `request` from the call, or refuses.
void TakeTokenRequest(CXpParameter& context, const SendMailArgs& args, const SessionSecurity& security,
                      TokenRequest& request);

// The token into security.oauthToken within `timeout` milliseconds; `fromCache`
// says whether it came from the cache. Reports the failure and ends the call.
void ObtainCallToken(CXpParameter& context, TokenRequest& request, uint32_t timeout, SessionSecurity& security,
                     bool& fromCache);
