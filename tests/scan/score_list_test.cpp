// A hit's score list keeps short lists inside itself and longer ones on the heap; copies, moves
// and re-assignment across that line must keep every value.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "scan/score_list.h"

namespace {

std::vector<double> valuesOfLength(std::size_t n, double first) {
    std::vector<double> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(first + static_cast<double>(i) * 0.5);
    return v;
}

TEST(ScoreList, KeepsValuesAcrossCopiesMovesAndReassignment) {
    // Lengths on both sides of the four values kept inline, each reassigned to every other.
    const std::size_t lengths[] = {0, 1, 4, 5, 9};
    for (std::size_t from : lengths) {
        for (std::size_t to : lengths) {
            SCOPED_TRACE("from " + std::to_string(from) + " to " + std::to_string(to));
            const std::vector<double> a = valuesOfLength(from, -3.0), b = valuesOfLength(to, 7.0);
            ScoreList list;
            list.assign(a.data(), a.size());
            EXPECT_TRUE(list == a);
            EXPECT_EQ(list.empty(), a.empty());

            ScoreList copy = list;
            list.assign(b.data(), b.size());
            EXPECT_TRUE(list == b);
            EXPECT_TRUE(copy == a);  // the copy owns its values

            ScoreList moved = std::move(copy);
            EXPECT_TRUE(moved == a);
            moved = list;
            EXPECT_TRUE(moved == b);
            list = std::move(moved);
            EXPECT_TRUE(list == b);
            ASSERT_EQ(list.size(), b.size());
            for (std::size_t i = 0; i < b.size(); ++i) EXPECT_EQ(list[i], b[i]);

            // A list moved from holds nothing and takes values again; a list assigned to
            // itself, or from the front of its own values, keeps them.
            EXPECT_TRUE(moved.empty());
            moved.assign(a.data(), a.size());
            EXPECT_TRUE(moved == a);
            list = *&list;
            list = std::move(*&list);
            EXPECT_TRUE(list == b);
            if (list.size() > 1) {
                list.assign(list.data() + 1, list.size() - 1);
                EXPECT_TRUE(list == std::vector<double>(b.begin() + 1, b.end()));
                list.assign(b.data(), b.size());
            }
            list.assign(list.data(), list.size() > 2 ? 2 : list.size());
            EXPECT_TRUE(list == std::vector<double>(b.begin(), b.begin() + (b.size() > 2 ? 2 : b.size())));
        }
    }
}

}  // namespace
