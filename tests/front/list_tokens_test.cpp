// Splitting of the list parameters into entries, and of an entry into address and name.
#include "front/list_tokens.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::u16string> Pieces(const std::u16string& text, const char16_t* separators)
{
    std::vector<std::u16string> pieces;
    int position = 0;
    for (std::u16string piece = NextToken(text, separators, position); !piece.empty();
         piece = NextToken(text, separators, position)) {
        pieces.push_back(piece);
    }
    EXPECT_EQ(position, -1);
    return pieces;
}

TEST(NextToken, SeparatorRunsNeverGiveEmptyPieces)
{
    struct Case {
        std::u16string text;
        std::vector<std::u16string> expected;
    };
    const Case cases[] = {
        {u"a@x, b@y;c@z", {u"a@x", u" b@y", u"c@z"}},
        {u";;,a@x,,;b@y;,", {u"a@x", u"b@y"}},
        {u"", {}},
        {u";,;", {}},
        {u"a; ;b", {u"a", u" ", u"b"}}, // an entry of white space is an entry
        {u"Doe, John <j@x>", {u"Doe", u" John <j@x>"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Pieces(c.text, kAddressSeparators), c.expected);

    // The attachment list splits on ";" alone and keeps blanks.
    EXPECT_EQ(Pieces(u"a.txt; b.txt;;c,d.txt", kAttachmentSeparators),
              (std::vector<std::u16string>{u"a.txt", u" b.txt", u"c,d.txt"}));
}

TEST(NextToken, PositionPassesOverTheEndingSeparator)
{
    int position = 0;
    EXPECT_EQ(NextToken(u"ab;cd", kAddressSeparators, position), u"ab");
    EXPECT_EQ(position, 3);
    EXPECT_EQ(NextToken(u"ab;cd", kAddressSeparators, position), u"cd");
    EXPECT_EQ(position, 6); // one past the end of the text
    EXPECT_EQ(NextToken(u"ab;cd", kAddressSeparators, position), u"");
    EXPECT_EQ(position, -1);
}

// A separator inside a double-quoted string does not end an address entry.
TEST(NextAddressToken, KeepsQuotedDisplayNamesWhole)
{
    struct Case {
        std::u16string list;
        std::vector<std::u16string> entries;
    };
    const Case cases[] = {
        {u"\"Doe, John\" <j@example.com>", {u"\"Doe, John\" <j@example.com>"}},
        {u"\"Ops; Team\" <o@example.com>;a@x", {u"\"Ops; Team\" <o@example.com>", u"a@x"}},
        {u"a@x, \"B, C\" <b@x>, d@x", {u"a@x", u" \"B, C\" <b@x>", u" d@x"}},
        // An escaped quote inside does not close the string; an escaped backslash before the quote does.
        {u"\"x\\\", y\" <x@y>, z@y", {u"\"x\\\", y\" <x@y>", u" z@y"}},
        {u"\"x\\\\\" <x@y>, z@y", {u"\"x\\\\\" <x@y>", u" z@y"}},
        // A quote left open takes the rest.
        {u"\"open, a@x; b@x", {u"\"open, a@x; b@x"}},
        {u";;a@x;;", {u"a@x"}},
    };
    for (const Case& c : cases) {
        std::vector<std::u16string> pieces;
        int position = 0;
        for (std::u16string piece = NextAddressToken(c.list, position); !piece.empty();
             piece = NextAddressToken(c.list, position)) {
            pieces.push_back(piece);
        }
        EXPECT_EQ(pieces, c.entries);
    }
}

TEST(SplitAddressEntry, AddressAndDisplayName)
{
    struct Case {
        std::u16string entry;
        std::u16string address;
        bool hasName;
        std::u16string name;
    };
    const Case cases[] = {
        {u"John Doe <john@x.org>", u"john@x.org", true, u"John Doe"},
        {u"john@x.org", u"john@x.org", false, u""},
        {u"<john@x.org>", u"john@x.org", false, u""},
        {u"  \t john@x.org \r\n", u"john@x.org", false, u""},
        {u" John <john@x.org> trailing text", u"john@x.org", true, u"John"},
        {u" <x@example.com>", u"x@example.com", true, u""}, // an empty name is still a name
        {u" ", u"", false, u""},
        {u"\u00A0Jos\u00E9\u3000<jose@x>", u"jose@x", true, u"Jos\u00E9"},
        // A name that is one quoted string gives its content, escapes undone.
        {u"\"Doe, John\" <j@example.com>", u"j@example.com", true, u"Doe, John"},
        {u"\"a <b>\" <c@x>", u"c@x", true, u"a <b>"},
        {u"\"say \\\"hi\\\" \\\\ bye\" <s@x>", u"s@x", true, u"say \"hi\" \\ bye"},
        // Quotes that do not enclose the whole name are kept as written.
        {u"The \"Boss\" <b@x>", u"b@x", true, u"The \"Boss\""},
    };
    for (const Case& c : cases) {
        AddressEntry entry = SplitAddressEntry(c.entry);
        EXPECT_EQ(entry.address, c.address);
        EXPECT_EQ(entry.displayName.has_value(), c.hasName);
        if (c.hasName && entry.displayName) EXPECT_EQ(*entry.displayName, c.name);
    }
}

} // namespace
