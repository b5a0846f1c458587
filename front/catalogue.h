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
    kMsgNoStartTls = 118,
    kMsgStartTlsRefused = 119,
    kMsgStartTlsInjection = 120,
    kMsgTlsHandshakeFailed = 121,
    kMsgTlsProtocolTooLow = 122,
    kMsgCertificateUntrusted = 123,
    kMsgCertificateIncompleteChain = 124,
    kMsgCertificateExpired = 125,
    kMsgCertificateWrongName = 126,
    kMsgCertificateRefused = 127,
    kMsgCredentialsWithoutTls = 128,
    kMsgNoCommonAuthMechanism = 129,
    kMsgAuthenticationFailed = 130,
    kMsgTlsSetupFailed = 131,
    kMsgTlsConnectionFailed = 132,
    kMsgFileTooLarge = 133,
};
