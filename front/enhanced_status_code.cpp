#include "front/enhanced_status_code.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The number of digits from `at`, when there are one to three of them; 0 otherwise.
size_t DigitRun(const std::string& line, size_t at)
{
    size_t end = at;
    while (end < line.size() && IsDigit(line[end])) ++end;
    size_t count = end - at;
    return count >= 1 && count <= 3 ? count : 0;
}

// Where a line's text begins: after "ddd " or "ddd-" when the line starts with a reply code.
size_t TextStart(const std::string& line)
{
    bool hasCode = line.size() >= 3 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) &&
                   (line.size() == 3 || line[3] == ' ' || line[3] == '-');
    return hasCode ? (line.size() > 3 ? 4 : 3) : 0;
}

std::string CodeAtHead(const std::string& line)
{
    size_t at = TextStart(line);
    if (at >= line.size() || (line[at] != '2' && line[at] != '4' && line[at] != '5')) return {};
    size_t end = at + 1;
    for (int part = 0; part < 2; ++part) {
        if (end >= line.size() || line[end] != '.') return {};
        size_t digits = DigitRun(line, end + 1);
        if (digits == 0) return {};
        end += 1 + digits;
    }
    if (end < line.size() && line[end] != ' ' && line[end] != '\t') return {};
    return line.substr(at, end - at);
}

} // namespace

std::string EnhancedStatusCode(const std::string& reply)
{
    size_t start = 0;
    while (start <= reply.size()) {
        size_t end = reply.find('\n', start);
        if (end == std::string::npos) end = reply.size();
        std::string line = reply.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string code = CodeAtHead(line);
        if (!code.empty()) return code;
        start = end + 1;
    }
    return {};
}
