// What a call does with its parameters once the intake has taken them: build the
// message, dump it, send it, or only test the connection with @ping, and, with
// @results, send the call's result set last, on success and on failure alike.
// Returns the call's return code or ends the call with EndCall after reporting.
#pragma once

#include "front/recipient_outcomes.h"
#include "front/send_mail_args.h"

class CXpParameter;
class CXpProperty;

// `callStart`: where the elapsed time of the result set counts from.
int RunSendSequence(CXpParameter& context, CXpProperty& properties, const SendMailArgs& args,
                    CallClock::time_point callStart);
