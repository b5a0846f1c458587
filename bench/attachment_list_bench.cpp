// How the composition of a long attachment list grows with its length: the
// parts are added one at a time, as @attachments adds them. Linear growth
// means the time per entry stays flat from 10,000 to 400,000 entries. The
// file has no extension, so the system's type table is not read (a lookup
// that costs the same for every entry).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <unistd.h>
#include <string>

#include "mime/mime_message.h"

namespace {

void ComposeAttachmentList(benchmark::State& state)
{
    const std::string path = "/tmp/qp-bench-attachment-" + std::to_string(::getpid());
    if (FILE* file = std::fopen(path.c_str(), "w")) {
        std::fputs("abc", file);
        std::fclose(file);
    }
    const std::u16string widePath(path.begin(), path.end());
    for (auto _ : state) {
        CMimeMessage message(nullptr);
        for (int64_t i = 0; i < state.range(0); ++i) {
            if (!message.AddFileAttachment(widePath.c_str(), nullptr, EncodingScheme::Base64, 1252)) {
                state.SkipWithError("an attachment was refused");
                break;
            }
        }
        benchmark::DoNotOptimize(message.PartCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    std::remove(path.c_str());
}

} // namespace

BENCHMARK(ComposeAttachmentList)->Arg(10000)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);
