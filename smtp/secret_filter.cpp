#include "smtp/secret_filter.h"

#include <algorithm>
#include <cstring>

#include "platform/text.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The three digits that open a line stay: they are the reply's meaning, and
// three bytes tell nothing of a secret.
void KeepReplyCodes(const std::string& text, std::vector<bool>& removed)
{
    for (size_t start = 0; start < text.size();) {
        if (start + 3 <= text.size() && IsDigit(text[start]) && IsDigit(text[start + 1]) && IsDigit(text[start + 2])) {
            removed[start] = removed[start + 1] = removed[start + 2] = false;
        }
        size_t end = text.find('\n', start);
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

std::string Joined(const std::string& text, const std::vector<bool>& removed)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (!removed[i]) {
            out.push_back(text[i]);
        } else if (i == 0 || !removed[i - 1]) {
            out.append(kRemovedSecret);
        }
    }
    return out;
}

} // namespace

void CSecretFilter::AddForm(const char* data, size_t size)
{
    if (size == 0) return;
    SecretText form(size + 1);
    form.Text().append(data, size);
    forms_.push_back(std::move(form));
}

void CSecretFilter::AddSecret(const SecretText& utf8)
{
    AddForm(utf8);
    std::u16string wide = WidenText(kCodePageUtf8, utf8.Text());
    bool latin1 = !wide.empty();
    bool differs = false;
    for (char16_t c : wide) {
        if (c > 0xFF) latin1 = false;
        if (c > 0x7F) differs = true;
    }
    if (latin1 && differs) {
        SecretText narrow(wide.size() + 1);
        for (char16_t c : wide) narrow.Text().push_back(static_cast<char>(c));
        AddForm(narrow);
    }
    ClearSecret(wide);
}

// Every run of the text that is also a run of the form, of the telling
// length or longer: the longest common run ending at each byte of the text,
// found a row at a time.
void CSecretFilter::MarkPieces(const std::string& text, const SecretText& form, std::vector<bool>& removed) const
{
    const std::string& f = form.Text();
    const size_t telling = std::min(f.size(), kTellingLength);
    std::vector<size_t> previous(f.size() + 1, 0), current(f.size() + 1, 0);
    for (size_t i = 0; i < text.size(); ++i) {
        size_t longest = 0;
        for (size_t j = 0; j < f.size(); ++j) {
            current[j + 1] = text[i] == f[j] ? previous[j] + 1 : 0;
            longest = std::max(longest, current[j + 1]);
        }
        if (longest >= telling) std::fill(removed.begin() + (i + 1 - longest), removed.begin() + (i + 1), true);
        previous.swap(current);
    }
}

// A reply cut off inside a form ends with its first bytes, perhaps fewer than
// the telling length.
void CSecretFilter::MarkCutStart(const std::string& text, const SecretText& form, std::vector<bool>& removed) const
{
    if (text.empty() || text.back() == '\n') return;
    const std::string& f = form.Text();
    size_t shortest = std::min(f.size(), kCutTellingLength);
    for (size_t k = std::min(f.size(), text.size()); k >= shortest && k > 0; --k) {
        if (text.compare(text.size() - k, k, f, 0, k) == 0) {
            std::fill(removed.end() - static_cast<std::ptrdiff_t>(k), removed.end(), true);
            return;
        }
    }
}

std::string CSecretFilter::Censored(const std::string& text) const
{
    if (forms_.empty()) return text;
    std::vector<bool> removed(text.size(), false);
    for (const SecretText& form : forms_) {
        MarkPieces(text, form, removed);
        MarkCutStart(text, form, removed);
    }
    KeepReplyCodes(text, removed);
    return Joined(text, removed);
}

size_t CSecretFilter::Censor(char* text, size_t length, size_t capacity) const
{
    if (forms_.empty()) return length;
    std::string raw(text, length);
    std::string censored = Censored(raw);
    ClearSecret(raw); // what the server echoed, secret and all
    size_t kept = std::min(censored.size(), capacity);
    std::memcpy(text, censored.data(), kept);
    return kept;
}
