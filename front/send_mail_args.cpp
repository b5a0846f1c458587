#include "front/send_mail_args.h"

#include "smtp/secret_text.h"

SendMailArgs::~SendMailArgs()
{
    ClearSecret(password);
    ClearSecret(oauthToken);
    ClearSecret(oauthClientSecret);
    ClearSecret(oauthRefreshToken);
}
