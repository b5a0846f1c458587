#include "front/intake.h"

#include <cstdint>

#include "front/call_end.h"
#include "front/catalogue.h"
#include "front/xp_context.h"
#include "platform/ascii_case.h"

namespace {

struct StringParameter {
    const char16_t* name;
    std::u16string SendMailArgs::*field;
};

// In the order in which a name is matched against them.
constexpr StringParameter kStringParameters[] = {
    {u"@from", &SendMailArgs::from},
    {u"@from_name", &SendMailArgs::fromName},
    {u"@replyto", &SendMailArgs::replyTo},
    {u"@to", &SendMailArgs::to},
    {u"@cc", &SendMailArgs::cc},
    {u"@bcc", &SendMailArgs::bcc},
    {u"@priority", &SendMailArgs::priority},
    {u"@subject", &SendMailArgs::subject},
    {u"@message", &SendMailArgs::message},
    {u"@messagefile", &SendMailArgs::messageFile},
    {u"@type", &SendMailArgs::type},
    {u"@attachment", &SendMailArgs::attachment},
    {u"@attachments", &SendMailArgs::attachments},
    {u"@server", &SendMailArgs::server},
    {u"@dumpmsg", &SendMailArgs::dumpMsg},
    {u"@tls", &SendMailArgs::tls},
    {u"@tls_cafile", &SendMailArgs::tlsCaFile},
    {u"@tls_name", &SendMailArgs::tlsName},
    {u"@username", &SendMailArgs::username},
    {u"@password", &SendMailArgs::password},
    {u"@oauth_token", &SendMailArgs::oauthToken},
    {u"@oauth_token_url", &SendMailArgs::oauthTokenUrl},
    {u"@oauth_client_id", &SendMailArgs::oauthClientId},
    {u"@oauth_client_secret", &SendMailArgs::oauthClientSecret},
    {u"@oauth_scope", &SendMailArgs::oauthScope},
    {u"@oauth_refresh_token", &SendMailArgs::oauthRefreshToken},
    {u"@oauth_key_file", &SendMailArgs::oauthKeyFile},
    {u"@https_proxy", &SendMailArgs::httpsProxy},
};

// A flag is stored like a number, and takes 0 or 1 only.
enum class IntegerAction { Store, StoreFlag, EndIntake, Ignore };

struct IntegerParameter {
    const char16_t* name;
    IntegerAction action;
    int32_t SendMailArgs::*field;
    bool SendMailArgs::*given = nullptr; // set when the parameter is stored
};

constexpr IntegerParameter kIntegerParameters[] = {
    {u"@codepage", IntegerAction::Store, &SendMailArgs::codePage},
    {u"@timeout", IntegerAction::Store, &SendMailArgs::timeout},
    {u"@port", IntegerAction::Store, &SendMailArgs::port, &SendMailArgs::portGiven},
    {u"@version", IntegerAction::EndIntake, nullptr},
    {u"@help", IntegerAction::EndIntake, nullptr},
    {u"@ping", IntegerAction::Store, &SendMailArgs::ping},
    {u"@results", IntegerAction::StoreFlag, &SendMailArgs::results},
    {u"@partial", IntegerAction::StoreFlag, &SendMailArgs::partial},
    {u"@keep_session", IntegerAction::Store, &SendMailArgs::keepSession},
    {u"@verbose", IntegerAction::Ignore, nullptr},
    {u"@quiet", IntegerAction::Ignore, nullptr},
};

void TakeStringParameter(CXpParameter& context, SendMailArgs& args, int position, const char16_t* name)
{
    std::u16string value;
    context.GetStringParam(position, value);
    for (const StringParameter& parameter : kStringParameters) {
        if (ParameterNameEquals(name, parameter.name)) {
            // Moved, not copied: a password's bytes then live in one buffer, cleared with the arguments.
            args.*parameter.field = std::move(value);
            return;
        }
    }
    FailCall(context, kMsgUnknownParameter, {u"string", position, name});
}

// A bigint that a 32-bit field cannot hold is refused, never wrapped.
bool TakesValue(const IntegerParameter& parameter, int64_t value)
{
    if (parameter.action == IntegerAction::StoreFlag) return value == 0 || value == 1;
    return value >= INT32_MIN && value <= INT32_MAX;
}

// Returns false when the parameter ends the intake.
bool TakeIntegerParameter(CXpParameter& context, SendMailArgs& args, int position, const char16_t* name)
{
    int64_t value = 0;
    context.GetIntegerParam(position, value);
    for (const IntegerParameter& parameter : kIntegerParameters) {
        if (!ParameterNameEquals(name, parameter.name)) continue;
        if (parameter.action == IntegerAction::EndIntake) return false;
        if (parameter.action == IntegerAction::Store || parameter.action == IntegerAction::StoreFlag) {
            if (!TakesValue(parameter, value)) FailCall(context, kMsgSettingParameter, {name});
            args.*parameter.field = static_cast<int32_t>(value);
            if (parameter.given) args.*parameter.given = true;
        }
        return true;
    }
    FailCall(context, kMsgUnknownParameter, {u"integer", position, name});
}

} // namespace

bool ParameterNameEquals(const std::u16string& name, const char16_t* expected)
{
    size_t i = 0;
    for (; i < name.size() && expected[i]; ++i) {
        if (FoldAscii(name[i]) != FoldAscii(expected[i])) return false;
    }
    return i == name.size() && !expected[i];
}

void RunIntake(CXpParameter& context, SendMailArgs& args)
{
    int count = context.GetParamCount();
    for (int position = 1; position <= count; ++position) {
        char16_t name[kParamNameCapacity] = {};
        context.GetParamName(position, name);
        if (context.IsStringParam(position)) {
            TakeStringParameter(context, args, position, name);
        } else if (context.IsIntegerParam(position)) {
            if (!TakeIntegerParameter(context, args, position, name)) return;
        } else {
            FailCall(context, kMsgIncorrectParameterType, {position, name});
        }
    }
}
