// What a server sends back of the credentials it was given. A reply that
// quotes the AUTH line ("535 5.7.8 rejected: AUTH PLAIN AHRpbQB0..."), that
// decodes it, or that echoes the password would put the secret in a message
// the caller sees, in a recipient's row or anywhere else a reply goes.
//
// The filter knows every form of what went out: the password and the token
// in UTF-8 and, where they have one, in Latin-1 (a reply's bytes are shown one
// character each), and every base64 line sent. It removes from a reply every
// whole form, every piece of one long enough to tell something
// (kTellingLength bytes, or the whole of a shorter form), and, at the end of a
// reply that was cut short, a form's first bytes; each removed run becomes
// kRemovedSecret. The reply code at the start of each line stays, so a
// removal never changes what the reply means to the session.
//
// The forms are held as SecretText, cleared when the filter goes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "smtp/secret_text.h"

constexpr size_t kTellingLength = 8;
constexpr size_t kCutTellingLength = 4;
constexpr char kRemovedSecret[] = "***";

class CSecretFilter {
public:
    // One form, as it went out or as a server might write it.
    void AddForm(const char* data, size_t size);
    void AddForm(const SecretText& form) { AddForm(form.Data(), form.Size()); }
    // A secret given in UTF-8: that form, and its Latin-1 form where it has one.
    void AddSecret(const SecretText& utf8);
    bool Empty() const { return forms_.empty(); }
    // Forgets every form (each cleared as it goes).
    void Clear() { forms_.clear(); }

    // Removes what the forms tell of `text`'s first `length` bytes, in place,
    // within `capacity` bytes (a short form replaced by a longer mark may
    // push the end out); returns the new length. No terminator is written.
    size_t Censor(char* text, size_t length, size_t capacity) const;
    std::string Censored(const std::string& text) const;

private:
    void MarkPieces(const std::string& text, const SecretText& form, std::vector<bool>& removed) const;
    void MarkCutStart(const std::string& text, const SecretText& form, std::vector<bool>& removed) const;

    std::vector<SecretText> forms_;
};
