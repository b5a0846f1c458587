// The numbers of the database server's Open Data Services interface that the
// procedure and the programs that play the server (host/) both speak: the type
// codes of parameters and result columns, the session properties, the message
// type, the results of the operations and the completion status. Constants only, so that the stand-in server can include
// it without the library's imports (front/ods.h).
#pragma once

#include <cstdint>

// Host data type codes of the parameters and of the columns of a result set
// (SRVINTN, SRVBIGVARCHAR, SRVNVARCHAR, SRVINT4 ... are these numbers).
constexpr uint8_t kOdsTypeIntN = 38;
constexpr uint8_t kOdsTypeVarChar = 39;
constexpr uint8_t kOdsTypeChar = 47;
constexpr uint8_t kOdsTypeTinyInt = 48;
constexpr uint8_t kOdsTypeBit = 50;
constexpr uint8_t kOdsTypeSmallInt = 52;
constexpr uint8_t kOdsTypeInt = 56;
constexpr uint8_t kOdsTypeMoney = 60;
constexpr uint8_t kOdsTypeDateTime = 61;
constexpr uint8_t kOdsTypeFloat = 62;
constexpr uint8_t kOdsTypeBigInt = 127;
constexpr uint8_t kOdsTypeBigVarChar = 167;
constexpr uint8_t kOdsTypeBigChar = 175;
constexpr uint8_t kOdsTypeNVarChar = 231;
constexpr uint8_t kOdsTypeNChar = 239;

// Session properties of srv_pfieldex.
constexpr int kOdsPropertySysAdmin = 31;
constexpr int kOdsPropertyCodePage = 36;

// The message type of srv_sendmsg: every message of the procedure is sent as an error message.
constexpr int kOdsMessageError = 2;

// Bits of the completion status of srv_senddone.
constexpr uint16_t kOdsDoneMore = 0x1;
constexpr uint16_t kOdsDoneError = 0x2;
// The count argument holds the number of rows of the result set just sent.
constexpr uint16_t kOdsDoneCount = 0x10;

// What srv_setcollen, srv_setcoldata and srv_sendrow return (srv_describe
// returns the column's number, or 0 like a failure).
constexpr int kOdsSucceed = 1;
constexpr int kOdsFail = 0;

// A name length that says "up to the terminating zero" (SRV_NULLTERM).
constexpr int kOdsNullTerminated = -1;

// The longest value of a variable-length column, in bytes: varchar(8000), nvarchar(4000).
constexpr int32_t kOdsMaxVariableLength = 8000;
