// A secret's bytes are gone from its buffer once it is cleared: the whole
// capacity, so a shorter value written over a longer one leaves nothing either.
#include "smtp/secret_text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

bool AllZero(const char* data, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != 0) return false;
    }
    return true;
}

TEST(ClearSecret, WholeCapacityOfAString)
{
    std::string text(100, 'p');
    text.resize(10); // 90 bytes of the old value stay in the block
    const char* block = text.data();
    size_t capacity = text.capacity();
    ClearSecret(text);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text.data(), block) << "cleared in place";
    EXPECT_TRUE(AllZero(block, capacity));

    std::u16string wide(40, u'x');
    const char16_t* wideBlock = wide.data();
    ClearSecret(wide);
    EXPECT_EQ(wide.data(), wideBlock);
    EXPECT_TRUE(AllZero(reinterpret_cast<const char*>(wideBlock), 40 * sizeof(char16_t)));
}

TEST(SecretText, MoveLeavesTheSourceEmptyAndTheBlockWithTheTarget)
{
    SecretText first(64);
    first.Text() = "hunter2-hunter2-hunter2-hunter2";
    const char* block = first.Data();
    size_t capacity = first.Text().capacity();
    SecretText second(64);
    second.Text() = "token";
    second = std::move(first);
    EXPECT_EQ(second.Data(), block) << "moved, not copied: no second copy to clear";
    EXPECT_TRUE(first.Empty());
    ClearSecret(second.Text());
    EXPECT_TRUE(AllZero(block, capacity));
}

} // namespace
