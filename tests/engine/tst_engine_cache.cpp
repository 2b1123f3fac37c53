// The cache of slots and pages gives its room back by dropping the least recently used clean
// blocks, and never a dirty one: a dirty block holds a change not yet written.

#include "BlockCache.h"

#include <QTest>

#include <set>

using fatura::engine::BlockCache;

class CacheTest : public QObject {
    Q_OBJECT

private slots:
    void trimDropsTheLeastRecentlyUsedCleanBlocks_data();
    void trimDropsTheLeastRecentlyUsedCleanBlocks();
};

Q_DECLARE_METATYPE(std::vector<std::size_t>)
Q_DECLARE_METATYPE(std::set<std::uint32_t>)

void CacheTest::trimDropsTheLeastRecentlyUsedCleanBlocks_data()
{
    QTest::addColumn<std::vector<std::size_t>>("sizes"); // block n + 1 has sizes[n] bytes
    QTest::addColumn<std::set<std::uint32_t>>("dirty");
    QTest::addColumn<std::set<std::uint32_t>>("kept");
    // Capacity 1000 bytes, trimmed to 750; blocks 1 and 2 are used again after the others.
    const std::vector<std::size_t> even(12, 100);
    QTest::newRow("blocks of one size") << even << std::set<std::uint32_t>{}
                                        << std::set<std::uint32_t>{1, 2, 8, 9, 10, 11, 12};
    QTest::newRow("dirty ones among the oldest")
        << even << std::set<std::uint32_t>{3, 4} << std::set<std::uint32_t>{1, 2, 3, 4, 10, 11, 12};
    QTest::newRow("every block dirty") << even << std::set<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}
                                       << std::set<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The oldest are small, so more of them must go than the average size suggests.
    QTest::newRow("sizes that differ") << std::vector<std::size_t>{10, 10, 10, 10, 10, 10, 10, 10, 300, 300, 300, 300}
                                       << std::set<std::uint32_t>{} << std::set<std::uint32_t>{1, 2, 11, 12};
}

void CacheTest::trimDropsTheLeastRecentlyUsedCleanBlocks()
{
    QFETCH(std::vector<std::size_t>, sizes);
    QFETCH(std::set<std::uint32_t>, dirty);
    QFETCH(std::set<std::uint32_t>, kept);
    BlockCache cache(1000);
    for (std::size_t n = 0; n < sizes.size(); ++n)
        cache.insert(static_cast<std::uint32_t>(n + 1), std::vector<unsigned char>(sizes[n]));
    QVERIFY(cache.find(1));
    QVERIFY(cache.find(2));
    for (const std::uint32_t n : dirty)
        cache.find(n)->markDirty(0, 1);
    cache.trim();
    for (std::uint32_t n = 1; n <= sizes.size(); ++n)
        QVERIFY2(cache.contains(n) == (kept.count(n) > 0), qPrintable(QString::number(n)));
    std::size_t bytes = 0;
    for (const std::uint32_t n : kept)
        bytes += sizes[n - 1];
    QCOMPARE(cache.bytes(), bytes);
}

QTEST_GUILESS_MAIN(CacheTest)
#include "tst_engine_cache.moc"
