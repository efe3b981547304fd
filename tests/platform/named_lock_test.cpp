#include "platform/named_lock.h"

#include "support/file_helpers.h"

#include <gtest/gtest.h>

#include <optional>

namespace askwell {
namespace {

TEST(NamedLockTest, HeldByOneHolderAtATimeAndFreedWithIt) {
    test::TempDir dir;
    std::optional<NamedLock> first;
    first.emplace(dir.Path(), "ORVANTE_Askwell");
    EXPECT_TRUE(first->Held());
    EXPECT_EQ(test::ModeOf(dir / "ORVANTE_Askwell.lock"), 0600u);
    {
        const NamedLock second(dir.Path(), "ORVANTE_Askwell");
        EXPECT_FALSE(second.Held());
        const NamedLock other(dir.Path(), "ORVANTE_Other");
        EXPECT_TRUE(other.Held());
    }
    first.reset();
    const NamedLock again(dir.Path(), "ORVANTE_Askwell");
    EXPECT_TRUE(again.Held());
}

TEST(NamedLockTest, NotHeldWhereNoFileCanBeMade) {
    test::TempDir dir;
    const NamedLock lock(dir / "missing", "ORVANTE_Askwell");
    EXPECT_FALSE(lock.Held());
}

} // namespace
} // namespace askwell
