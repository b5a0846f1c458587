// The Message-ID: its form (RFC 5322, 3.6.4), one per message object and the
// same in every write of it, and unique across threads.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mime/message_id.h"
#include "mime/mime_message.h"
#include "tests/support/composition_support.h"

namespace {

// msg-id = "<" dot-atom-text "@" dot-atom-text ">", with atext as RFC 5322
// (3.2.3) lists it.
const std::regex kMsgId("<[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*"
                        "@[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*>");

std::string MessageIdLineOf(const std::string& written)
{
    size_t start = written.find("\r\nMessage-ID: ");
    if (start == std::string::npos) return {};
    start += 2;
    return written.substr(start, written.find("\r\n", start) - start);
}

TEST(MessageId, IsADotAtomIdWithADottedDomain)
{
    std::string id = MakeMessageId();
    EXPECT_TRUE(std::regex_match(id, kMsgId)) << id;
    std::string domain = id.substr(id.find('@') + 1);
    EXPECT_NE(domain.find('.'), std::string::npos) << id;
    EXPECT_LE(id.size(), 200u);
}

TEST(MessageId, StandsOnceRightAfterTheDateAndIsTheSameInEveryWrite)
{
    CMimeMessage message;
    ASSERT_TRUE(message.SetFromAddress(u"a@example.com"));
    ASSERT_TRUE(message.AddRecipient(RecipientList::To, u"b@example.com", nullptr, 28591));
    TempDir dir;
    WrittenBytes first = WriteToFile(message, dir.File("first.eml"), nullptr);
    WrittenBytes second = WriteToFile(message, dir.File("second.eml"), nullptr);
    ASSERT_TRUE(first.ok && second.ok);
    std::string line = MessageIdLineOf(first.bytes);
    EXPECT_EQ(line, "Message-ID: " + message.MessageId());
    EXPECT_EQ(MessageIdLineOf(second.bytes), line);
    // Right after the Date line, and only once.
    EXPECT_EQ(first.bytes.find("\r\n") + 2, first.bytes.find("Message-ID: "));
    EXPECT_EQ(first.bytes.find("Message-ID:", first.bytes.find("Message-ID:") + 1), std::string::npos);

    std::unique_ptr<CMimeBodyPart> clone = message.Clone();
    ASSERT_TRUE(clone);
    EXPECT_NE(static_cast<CMimeMessage&>(*clone).MessageId(), message.MessageId());
}

TEST(MessageId, UniqueAcrossTenThousandMessagesFromSixteenThreads)
{
    constexpr int kThreads = 16;
    constexpr int kPerThread = 625;
    std::vector<std::vector<std::string>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kPerThread; ++i) {
                CMimeHeader header(nullptr);
                made[t].push_back(header.MessageId());
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::set<std::string> distinct;
    for (const auto& ids : made) {
        for (const std::string& id : ids) {
            EXPECT_TRUE(std::regex_match(id, kMsgId)) << id;
            distinct.insert(id);
        }
    }
    EXPECT_EQ(distinct.size(), size_t{kThreads * kPerThread});
}

} // namespace
