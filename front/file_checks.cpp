#include "front/file_checks.h"

#include "front/call_end.h"
#include "front/catalogue.h"
#include "front/xp_context.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/tls.h"
#include "platform/types.h"

void RequireRegularFile(CXpParameter& context, const char16_t* parameterName, const std::u16string& path)
{
    if (PathNamesNonFile(path.c_str())) FailOpeningFile(context, parameterName, path, kErrorBadFileType);
}

void FailOpeningFile(CXpParameter& context, const char16_t* parameterName, const std::u16string& path, uint32_t code)
{
    if (code == kErrorBadFileType) FailCall(context, kMsgNotRegularFile, {parameterName, path});
    FailCallWithError(context, static_cast<uint32_t>(HResultFromError(code)));
}

namespace {

[[noreturn]] void FailOpeningReadable(CXpParameter& context, const char16_t* parameterName, const std::u16string& path)
{
    uint32_t code = LastErrorCode();
    // Among many attachments the system's reason alone would not say which
    // file it is about: the path goes first, as a connection's failure goes
    // before the server's reply.
    if (code != kErrorBadFileType) context.ReportMessage(kMsgFileCannotBeOpened, {parameterName, path});
    FailOpeningFile(context, parameterName, path, code);
}

} // namespace

void RequireReadableFile(CXpParameter& context, const char16_t* parameterName, const std::u16string& path)
{
    ScopedFile file(OpenFileForReading(path.c_str(), FileShare::Read));
    if (!file.IsOpen()) FailOpeningReadable(context, parameterName, path);
}

void RequireTlsCaFile(CXpParameter& context, const std::u16string& path)
{
    constexpr const char16_t* kParameter = u"@tls_cafile";
    if (path.empty()) return;
    RequireRegularFile(context, kParameter, path);
    if (!PathHasAttributes(path.c_str())) FailCall(context, kMsgFileDoesNotExist, {kParameter, path});
    ScopedFile file(OpenFileForReading(path.c_str(), FileShare::Read));
    if (!file.IsOpen()) FailOpeningReadable(context, kParameter, path);
    uint64_t size = 0;
    if (GetFileSize64(file.Get(), size) && size > kTlsCaFileLimit)
        FailCall(context, kMsgFileTooLarge, {kParameter, path, static_cast<int32_t>(kTlsCaFileLimit)});
}
