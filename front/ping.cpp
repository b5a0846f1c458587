#include "front/ping.h"

#include "smtp/smtp_session.h"

int RunPing(const SendMailArgs& args)
{
    CSmtpSession session;
    bool connected = session.Connect(args.server.c_str(), args.port, ConnectionTimeout(args));
    // Whether the server accepts QUIT does not change the answer to the question asked.
    if (session.IsConnected()) session.Disconnect();
    return connected ? 0 : 1;
}
