// Ids of the message catalogue (front/resources/catalogue.inc holds the texts).
#pragma once

#include <cstdint>

enum CatalogueId : uint32_t {
    kMsgCoInitializeFailed = 101,
    kMsgUnknownParameter = 102,
    kMsgIncorrectParameterType = 103,
    kMsgSettingParameter = 104,
    kMsgParameterNotSpecified = 105,
    kMsgMessageFileTooLarge = 106,
    kMsgFileDoesNotExist = 107,
    kMsgDumpFailed = 109,
    kMsgDumpNotSysadmin = 110,
    kMsgConnectFailed = 111,
    kMsgServerResponse = 112,
    kMsgSendFailed = 113,
    kMsgDisconnectFailed = 114,
    kMsgUnspecifiedError = 115,
    kMsgNotRegularFile = 116,
    kMsgFileCannotBeOpened = 117,
};
