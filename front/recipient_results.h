// The result set of a call: one row per envelope recipient (or one for a
// ping), with the columns that the caller stores with INSERT ... EXEC. The
// names, types and lengths are the caller's contract: a table made for them
// takes every row, so they change only with a new column at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "front/result_set.h"

struct SRV_PROC;

// One row as the call's outcome fills it. An empty text is NULL: the recipient,
// its kind and the Message-ID are empty in the row of a ping, the reply when no
// reply came, the queue reply unless the server took the mail, the address when
// no connection was made, the protocol in plain text, the mechanism without AUTH.
struct RecipientResultRow {
    std::u16string recipient; // the address as sent in RCPT TO
    std::string kind;         // "to", "cc", "bcc"
    std::string status;       // "sent", "refused", "failed", "not_tried"; "reachable", "failed" for a ping
    std::optional<int32_t> smtpCode;
    std::string reply; // the deciding reply as received, every line; its enhanced code is read from it
    std::string messageId;
    std::string queueReply; // the end-of-data reply when the server took the mail
    std::u16string server;  // @server as given
    std::string address;    // the address connected to
    std::string tls;        // "TLSv1.2", "TLSv1.3"
    std::string auth;       // the mechanism that logged in
    int32_t elapsedMs = 0;
};

const std::vector<ResultColumn>& RecipientResultColumns();

ResultRow ToResultRow(const RecipientResultRow& row);

bool SendRecipientResults(SRV_PROC* handle, const std::vector<RecipientResultRow>& rows);
