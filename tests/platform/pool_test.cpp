/*
 * Tests the tagged pool allocator: usage counted per tag, zero-filled blocks, an injected failure
 * of one allocation, and poolNew with a PoolPtr whose deleter destroys the object. TearDown clears
 * the injection so a pending failure cannot hit a later test.
 */
#include "kernel/pool.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kTag = kernel::poolTag("Test");
constexpr uint32_t kOther = kernel::poolTag("Othr");

class PoolTest : public ::testing::Test {
protected:
    void TearDown() override { kernel::injectPoolFailure(0); }
};

TEST_F(PoolTest, TagBytesMatchTheCharacters) {
    // The first character lands in the lowest byte: 'W' 0x57, 'd' 0x64, 'm' 0x6D, ' ' 0x20.
    EXPECT_EQ(kernel::poolTag("Wdm "), 0x206D6457u);
}

TEST_F(PoolTest, AccountsOutstandingBytesPerTag) {
    // Usage is compared with a snapshot because the counters are not reset between tests; only
    // kTag's 100 + 28 = 128 bytes in 2 allocations count, not kOther's 7.
    kernel::PoolUsage before = kernel::poolUsage(kTag);
    void* a = kernel::allocatePoolWithTag(kernel::PoolType::NonPaged, 100, kTag);
    void* b = kernel::allocatePoolWithTag(kernel::PoolType::NonPaged, 28, kTag);
    void* c = kernel::allocatePoolWithTag(kernel::PoolType::NonPaged, 7, kOther);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    // Byte 99 is the last of the 100 requested.
    EXPECT_EQ(static_cast<unsigned char*>(a)[99], 0);  // zero-filled
    kernel::PoolUsage during = kernel::poolUsage(kTag);
    EXPECT_EQ(during.bytes - before.bytes, 128);
    EXPECT_EQ(during.allocations - before.allocations, 2);
    kernel::freePool(a);
    kernel::freePool(b);
    kernel::freePool(c);
    kernel::PoolUsage after = kernel::poolUsage(kTag);
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_EQ(after.allocations, before.allocations);
    // bytes and allocations drop back on free, while total only grows, by one per allocation.
    EXPECT_EQ(after.total - before.total, 2);
}

TEST_F(PoolTest, InjectedFailureHitsTheNthAllocationOfItsTagOnly) {
    // The failure counts only kTag allocations: the kOther one is skipped, the second kTag one
    // fails, and the third succeeds again.
    kernel::injectPoolFailure(2, kTag);
    void* other = kernel::allocatePoolWithTag(kernel::PoolType::NonPaged, 8, kOther);
    void* first = kernel::allocatePoolWithTag(kernel::PoolType::NonPaged, 8, kTag);
    void* second = kernel::allocatePoolWithTag(kernel::PoolType::NonPaged, 8, kTag);
    void* third = kernel::allocatePoolWithTag(kernel::PoolType::NonPaged, 8, kTag);
    EXPECT_NE(other, nullptr);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    kernel::freePool(other);
    kernel::freePool(first);
    kernel::freePool(third);
}

TEST_F(PoolTest, PoolNewConstructsAndTheDeleterDestroys) {
    // Static so the local struct's destructor can reach it without a capture.
    static int destroyed = 0;
    struct Probe {
        explicit Probe(int v) : value(v) {}
        ~Probe() { ++destroyed; }
        int value;
    };
    {
        kernel::PoolPtr<Probe> probe = kernel::poolNew<Probe>(kTag, 41);
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->value, 41);
    }
    EXPECT_EQ(destroyed, 1);
    // The next allocation fails, so poolNew returns an empty pointer and no Probe is constructed
    // or destroyed.
    kernel::injectPoolFailure(1);
    EXPECT_FALSE(kernel::poolNew<Probe>(kTag, 1));
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
