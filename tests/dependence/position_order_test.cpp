// Joining of position groups and the neighbour-joining position order.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "dependence/contingency.h"

namespace {

using Order = std::vector<int>;

// A contingency whose p-values are set by hand: every pair not listed gets 1.0.
struct Pair {
    int i, j;
    double p;
};
contingency withPvalues(int L, std::initializer_list<Pair> pairs, int joinOrder = 1) {
    contingency c;
    c.pvalMatrix = matrix<double>(L, L);
    for (int i = 0; i < L; ++i)
        for (int j = 0; j < L; ++j)
            if (i != j) c.pvalMatrix[i][j] = 1.0;
    for (const Pair& q : pairs) {
        c.pvalMatrix[q.i][q.j] = q.p;
        c.pvalMatrix[q.j][q.i] = q.p;
    }
    c.pvalReady = true;
    c.joinOrder = joinOrder;
    return c;
}

struct JoinCase {
    const char* name;
    int K;
    Order A, B;
    std::vector<Pair> pvalues;  // 6 positions, unlisted pairs 1.0
    Order expected;
};

TEST(JoinNode, TableOfCases) {
    // Positions p = 0, q = 1, x = 2, y = 3 unless said otherwise.
    const JoinCase cases[] = {
        {"two singles", 1, {4}, {2}, {}, {4, 2}},
        // K=1, A=(p,q), B=(x): S1 = S2 = P(q,x), S3 = S4 = P(p,x).
        {"K1 nearer end of A", 1, {0, 1}, {2}, {{1, 2, 0.01}, {0, 2, 0.02}}, {0, 1, 2}},
        {"K1 tie keeps A first", 1, {0, 1}, {2}, {{1, 2, 0.02}, {0, 2, 0.02}}, {0, 1, 2}},
        {"K1 front of A", 1, {0, 1}, {2}, {{1, 2, 0.03}, {0, 2, 0.02}}, {2, 0, 1}},
        {"longer list plays A", 1, {2}, {0, 1}, {{1, 2, 0.03}, {0, 2, 0.02}}, {2, 0, 1}},
        // K=2, A=(p,q), B=(x): h = 1, front P(p,x) against back P(q,x).
        {"K2 front", 2, {0, 1}, {2}, {{0, 2, 0.01}, {1, 2, 0.02}}, {2, 0, 1}},
        {"K2 equal sums go back", 2, {0, 1}, {2}, {{0, 2, 0.02}, {1, 2, 0.02}}, {0, 1, 2}},
        {"K2 back", 2, {0, 1}, {2}, {{0, 2, 0.03}, {1, 2, 0.02}}, {0, 1, 2}},
        // K=3, A=(0,1,4), B=(2): a = K still takes the single-position rule, h = 1:
        // front P(0,2) = 0.01 below back P(4,2) = 0.02 -> x, A. (The four-sum rule would see
        // S1 = S3 = 0.53 and keep A, x.)
        {"K3 odd A", 3, {0, 1, 4}, {2}, {{0, 2, 0.01}, {1, 2, 0.5}, {4, 2, 0.02}}, {2, 0, 1, 4}},
        // K=1, A=(p,q), B=(x,y): S1 = P(q,x), S2 = P(q,y), S3 = P(p,x), S4 = P(p,y).
        {"K1 arrangement 1", 1, {0, 1}, {2, 3}, {{1, 2, 0.01}, {1, 3, 0.02}, {0, 2, 0.03}, {0, 3, 0.04}}, {0, 1, 2, 3}},
        {"K1 arrangement 2", 1, {0, 1}, {2, 3}, {{1, 2, 0.02}, {1, 3, 0.01}, {0, 2, 0.03}, {0, 3, 0.04}}, {0, 1, 3, 2}},
        {"K1 arrangement 3", 1, {0, 1}, {2, 3}, {{1, 2, 0.02}, {1, 3, 0.03}, {0, 2, 0.01}, {0, 3, 0.04}}, {3, 2, 0, 1}},
        {"K1 arrangement 4", 1, {0, 1}, {2, 3}, {{1, 2, 0.02}, {1, 3, 0.03}, {0, 2, 0.04}, {0, 3, 0.01}}, {2, 3, 0, 1}},
        // Equal minima go to the lower-numbered arrangement: S2 = S4 = 0.01 -> arrangement 2.
        {"K1 tie 2 over 4", 1, {0, 1}, {2, 3}, {{1, 2, 0.02}, {1, 3, 0.01}, {0, 2, 0.03}, {0, 3, 0.01}}, {0, 1, 3, 2}},
        // No Markov order: every sum is empty, A then B.
        {"K0", 0, {0, 1}, {2}, {{0, 2, 0.001}}, {0, 1, 2}},
        {"negative K", -2, {0, 1}, {2, 3}, {{0, 3, 0.001}}, {0, 1, 2, 3}},
        // K=2, A=(0,1,2), B=(3,4): W = V = 2.
        // S1 = P(1,3)+P(2,3) + P(2,4) = .3+.5+.6 = 1.4; S2 = P(1,4)+P(2,4) + P(2,3) = .4+.6+.5 = 1.5;
        // S3 = P(0,3)+P(1,3) + P(0,4) = .1+.3+.2 = 0.6; S4 = P(0,4)+P(1,4) + P(0,3) = .2+.4+.1 = 0.7.
        {"K2 two lists S3", 2, {0, 1, 2}, {3, 4},
         {{0, 3, 0.1}, {0, 4, 0.2}, {1, 3, 0.3}, {1, 4, 0.4}, {2, 3, 0.5}, {2, 4, 0.6}}, {4, 3, 0, 1, 2}},
        // S3 = .2+.4+.05 = 0.65; S4 = .05+.1+.2 = 0.35 (S1 = .4+.5+.6, S2 = .1+.6+.5).
        {"K2 two lists S4", 2, {0, 1, 2}, {3, 4},
         {{0, 3, 0.2}, {0, 4, 0.05}, {1, 3, 0.4}, {1, 4, 0.1}, {2, 3, 0.5}, {2, 4, 0.6}}, {3, 4, 0, 1, 2}},
    };
    for (const JoinCase& k : cases) {
        SCOPED_TRACE(k.name);
        contingency c = withPvalues(6, {}, k.K);
        for (const Pair& q : k.pvalues) {
            c.pvalMatrix[q.i][q.j] = q.p;
            c.pvalMatrix[q.j][q.i] = q.p;
        }
        EXPECT_EQ(c.join_node(k.A, k.B), k.expected);
    }
}

constexpr double u = 1.0 / 1024;  // keeps the hand-made distances and their sums exact

TEST(PositionOrder, NothingDependentLeavesOrderAlone) {
    // 0.05 exactly does not count as dependent.
    contingency c = withPvalues(4, {{0, 1, 0.05}, {2, 3, 0.5}});
    Order order = {9, 8};
    EXPECT_FALSE(c.optimized_k_order(order, 1));
    EXPECT_EQ(order, (Order{9, 8}));
    std::vector<std::string> unused;
    EXPECT_FALSE(c.optimized_order(unused, order));
    EXPECT_EQ(order, (Order{9, 8}));
}

TEST(PositionOrder, TwoDependentPositions) {
    // Only 1 and 3 are dependent (0.05 between 0 and 1 is not); both operations give 1, 3.
    contingency c = withPvalues(4, {{0, 1, 0.05}, {1, 3, 0.04}});
    Order order;
    ASSERT_TRUE(c.optimized_k_order(order, 1));
    EXPECT_EQ(order, (Order{1, 3}));
    std::vector<std::string> unused;
    order.clear();
    ASSERT_TRUE(c.optimized_order(unused, order));
    EXPECT_EQ(order, (Order{1, 3}));
}

TEST(PositionOrder, EqualQJoinsTheFirstPair) {
    // Three nodes: Q(a,b) = -(d01 + d02 + d12) for every pair, exactly -6u here, so (0,1) is
    // joined first: node 1 = join_node((0),(1)) = (0,1). Last join_node((0,1),(2)) with K = 1:
    // P(1,2) = 3u against P(0,2) = 2u -> 2, 0, 1. (Joining (0,2) or (1,2) first would give
    // 1,0,2 or 0,1,2.)
    contingency c = withPvalues(3, {{0, 1, 1 * u}, {0, 2, 2 * u}, {1, 2, 3 * u}});
    Order order;
    ASSERT_TRUE(c.optimized_k_order(order, 1));
    EXPECT_EQ(order, (Order{2, 0, 1}));

    // Branch lengths with D = 1: r0 = 3u, r1 = 4u; l0 = (1u + (3u - 4u)) / 2 = 0, l1 = 1u;
    // l0 <= l1 -> (1, 0); then (1, 0) followed by (2) reversed -> 1, 0, 2.
    std::vector<std::string> unused;
    ASSERT_TRUE(c.optimized_order(unused, order));
    EXPECT_EQ(order, (Order{1, 0, 2}));

    // d02 = 3u, d12 = 2u: r0 = 4u, r1 = 3u; l0 = (1u + 1u) / 2 = 1u > l1 = 0 -> (0, 1) -> 0, 1, 2.
    contingency d = withPvalues(3, {{0, 1, 1 * u}, {0, 2, 3 * u}, {1, 2, 2 * u}});
    ASSERT_TRUE(d.optimized_order(unused, order));
    EXPECT_EQ(order, (Order{0, 1, 2}));
}

// Five dependent positions, distances in units of u:
//   d01=2 d02=10 d03=20 d04=24 d12=12 d13=18 d14=22 d23=16 d24=14 d34=6
//   row sums r0=56 r1=54 r2=52 r3=60 r4=66
// Pass 1, m=5, D=3: Q34 = 6 - 126/3 = -36 is the least (next Q01 = 2 - 110/3 = -34.67).
//   Update, dab = 6: c=0: 44 -> r0 = 56-44 = 12, d04' = (44-6)/2 = 19, r0 = 31, r4 = 19
//                    c=1: 40 -> r1 = 14, d14' = 17, r1 = 31, r4 = 36
//                    c=2: 30 -> r2 = 22, d24' = 12, r2 = 34, r4 = 48
// Pass 2, m=4, D=2: Q01 = 2 - 62/2 = -29 = Q24 = 12 - 82/2, first pair (0,1) wins.
//   Update, dab = 2: c=2: 22 -> r2 = 12, d12' = 10, r2 = 22, r1 = 10
//                    c=4: 36 -> r4 = 12, d14' = 17, r4 = 29, r1 = 27
// Pass 3, m=3, D=1: Q12 = 10 - 49 = -39 (all three tie), join (1,2).
contingency fiveNodes() {
    return withPvalues(5, {{0, 1, 2 * u}, {0, 2, 10 * u}, {0, 3, 20 * u}, {0, 4, 24 * u}, {1, 2, 12 * u},
                           {1, 3, 18 * u}, {1, 4, 22 * u}, {2, 3, 16 * u}, {2, 4, 14 * u}, {3, 4, 6 * u}});
}

TEST(PositionOrder, FiveNodesByMarkovOrder) {
    contingency c = fiveNodes();
    Order order;
    // K=1: (3,4) -> (3,4); (0,1) -> (0,1); join_node((0,1),(2)): S1 = P(1,2) = 12, S3 = P(0,2) = 10
    // -> (2,0,1). Last join_node((2,0,1),(3,4)): S1 = P(1,3) = 18, S2 = P(1,4) = 22,
    // S3 = P(2,3) = 16, S4 = P(2,4) = 14 -> B then A.
    ASSERT_TRUE(c.optimized_k_order(order, 1));
    EXPECT_EQ(order, (Order{3, 4, 2, 0, 1}));
    EXPECT_EQ(c.joinOrder, 1);

    // K=2 on the same matrix: join_node((0,1),(2)) is the single-position case, front P(0,2) = 10
    // below back P(1,2) = 12 -> (2,0,1). join_node((2,0,1),(3,4)) with W = V = 2:
    // S1 = P(0,3)+P(1,3) + P(1,4) = 60, S2 = P(0,4)+P(1,4) + P(1,3) = 64,
    // S3 = P(2,3)+P(0,3) + P(2,4) = 50, S4 = P(2,4)+P(0,4) + P(2,3) = 54 -> B reversed then A.
    ASSERT_TRUE(c.optimized_k_order(order, 2));
    EXPECT_EQ(order, (Order{4, 3, 2, 0, 1}));
    EXPECT_EQ(c.joinOrder, 2);
}

TEST(PositionOrder, FiveNodesByBranchLengths) {
    contingency c = fiveNodes();
    // Pass 1: l3 = (6 + (60-66)/3) / 2 = 2 <= l4 = 4 -> (4,3).
    // Pass 2: r0 = r1 = 31, l0 = l1 = 1 -> (1,0).
    // Pass 3: l1 = (10 + (27-22)) / 2 = 7.5 > l2 = 2.5 -> (1,0,2).
    // Final: (1,0,2) followed by (4,3) reversed.
    Order order;
    std::vector<std::string> unused;
    ASSERT_TRUE(c.optimized_order(unused, order));
    EXPECT_EQ(order, (Order{1, 0, 2, 3, 4}));
}

TEST(PositionOrder, FalseResultsLeaveOrderAlone) {
    Order order = {5, 6};
    std::vector<std::string> oneSite = {"acgt"};

    contingency fresh;
    EXPECT_FALSE(fresh.optimized_k_order(order, 3));
    EXPECT_EQ(fresh.joinOrder, 3);  // stored even though nothing could be built
    EXPECT_FALSE(fresh.optimized_k_order(oneSite, order, 1));
    EXPECT_EQ(fresh.joinOrder, 1);
    EXPECT_FALSE(fresh.optimized_order(oneSite, order));
    EXPECT_EQ(order, (Order{5, 6}));

    // With sites, the matrix is always recomputed: these sites show no dependence (columns
    // a,c,a,c and g,g,t,t give x = 0), so the hand-set dependent pair is gone.
    contingency c = withPvalues(2, {{0, 1, 0.01}});
    std::vector<std::string> independent = {"ag", "cg", "at", "ct"};
    EXPECT_FALSE(c.optimized_k_order(independent, order, 1));
    EXPECT_EQ(order, (Order{5, 6}));
    EXPECT_EQ(c.pvalMatrix[0][1], 1.0);
}

TEST(PositionOrder, ByBranchLengthsReusesAReadyMatrix) {
    // A ready matrix is used as it is, even with sites that could not make one.
    contingency c = withPvalues(3, {{0, 2, 0.01}});
    std::vector<std::string> oneSite = {"acg"};
    Order order;
    ASSERT_TRUE(c.optimized_order(oneSite, order));
    EXPECT_EQ(order, (Order{0, 2}));
}

TEST(PositionOrder, FromSites) {
    // Columns 0 and 2 are a,c,a,c in both (x = 4, p ~ 0.0455 < 0.05); column 1 is g,g,t,t,
    // which gives x = 0 against either. Only 0 and 2 are dependent.
    std::vector<std::string> sites = {"AGA", "cgc", "ata", "CTC"};
    contingency c;
    Order order;
    ASSERT_TRUE(c.optimized_k_order(sites, order, 1));
    EXPECT_EQ(order, (Order{0, 2}));
    EXPECT_TRUE(c.pvalReady);
    order.clear();
    ASSERT_TRUE(c.optimized_k_order(order, 2));
    EXPECT_EQ(order, (Order{0, 2}));
    contingency d;
    order.clear();
    ASSERT_TRUE(d.optimized_order(sites, order));
    EXPECT_EQ(order, (Order{0, 2}));
}

}  // namespace
