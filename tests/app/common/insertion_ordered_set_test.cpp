#include "app/common/utils/insertion_ordered_set.h"

#include <gtest/gtest.h>

namespace insertion_ordered_set_test {

// The set answers alike below and above the size from which it hashes, and
// across that size both ways.
TEST(InsertionOrderedSet, SmallAndLarge) {
    InsertionOrderedSet set;
    QStringList expected;
    const int n = int(InsertionOrderedSet::kIndexed) * 3;
    for (int i = 0; i < n; ++i) {
        const QString t = QString::number(i);
        EXPECT_TRUE(set.insert(t)) << i;
        EXPECT_FALSE(set.insert(t)) << i;
        expected << t;
        for (int k = 0; k <= i; ++k) ASSERT_TRUE(set.contains(QString::number(k))) << i << " " << k;
        EXPECT_FALSE(set.contains(QString::number(i + 1)));
    }
    EXPECT_EQ(set.values(), expected);
    for (int i = n - 1; i >= 0; i -= 2) {
        EXPECT_TRUE(set.remove(QString::number(i)));
        EXPECT_FALSE(set.remove(QString::number(i)));
        expected.removeOne(QString::number(i));
        EXPECT_EQ(set.values(), expected);
        for (const QString& t : expected) ASSERT_TRUE(set.contains(t)) << i << " " << t.toStdString();
        EXPECT_FALSE(set.contains(QString::number(i)));
    }
    // Growing again past the size rebuilds the hash from the texts kept.
    for (int i = 0; i < n; ++i) set.insert(QStringLiteral("x%1").arg(i));
    for (const QString& t : expected) EXPECT_TRUE(set.contains(t));
    EXPECT_EQ(set.size(), expected.size() + n);
    set.clear();
    EXPECT_TRUE(set.isEmpty());
    EXPECT_FALSE(set.contains(QStringLiteral("0")));
    EXPECT_EQ((InsertionOrderedSet{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("b")}).values(),
              (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
}

}  // namespace insertion_ordered_set_test
