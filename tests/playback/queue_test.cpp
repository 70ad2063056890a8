/*
 * Checks the queue's index wrapping, its bounds and clear behaviour, and the shuffle helpers' draw
 * range and permutation.
 */
#include "playback/queue.h"
#include "playback/shuffle.h"

#include <gtest/gtest.h>
#include <numeric>

namespace {

TEST(Queue, wrap_index_table)
{
    const struct {
        int candidate, size, expected;
    } cases[] = {{-1, 3, 2}, {3, 3, 0}, {1, 3, 1}, {-1, 0, -1}, {5, 0, 0}, {0, 0, 0}, {-7, 3, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(wrap_index(c.candidate, c.size), c.expected) << c.candidate << " of " << c.size;
}

TEST(Queue, track_at_outside_and_clear_keeps_the_index)
{
    Track a, b;
    Queue queue;
    queue.add(&a);
    queue.add(&b);
    EXPECT_EQ(queue.track_at(-1), nullptr);
    EXPECT_EQ(queue.track_at(2), nullptr);
    EXPECT_EQ(queue.track_at(1), &b);
    // Index 3 is past the end of a two-entry queue; clear() empties the entries yet leaves it at
    // 3.
    queue.set_index(3);
    queue.clear();
    EXPECT_EQ(queue.size(), 0);
    EXPECT_EQ(queue.index(), 3);
}

TEST(Shuffle, draws_are_bounded_and_every_position_is_reached)
{
    std::mt19937 engine(1);
    std::vector<int> seen(7, 0);
    // A bound of 6 yields seven values, 0 to 6, so 7000 draws average 1000 each and 800 is the
    // floor per value; a bound of 0 yields only 0.
    for (int i = 0; i < 7000; ++i) {
        const uint32_t value = uniform_draw(engine, 6);
        ASSERT_LE(value, 6u);
        ++seen[value];
    }
    for (int count : seen)
        EXPECT_GT(count, 800);
    EXPECT_EQ(uniform_draw(engine, 0), 0u);
}

TEST(Shuffle, keeps_every_entry_and_two_shuffles_differ)
{
    std::vector<int> entries(20);
    std::iota(entries.begin(), entries.end(), 0);
    auto first = entries;
    shuffle_entries(first, shuffle_engine());
    auto second = entries;
    shuffle_entries(second, shuffle_engine());
    EXPECT_NE(first, second);
    // Sorted back to the starting order, the shuffle is shown to be a permutation that neither
    // drops nor repeats an entry.
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, entries);
}

} // namespace
