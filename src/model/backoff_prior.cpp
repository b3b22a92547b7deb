#include "model/backoff_prior.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "model/chain_tables.h"

void backoffLogProbs(std::vector<std::map<char, double>>& letterTables,
                     std::vector<std::map<std::string, double>>& stringTables, double letterPseudo,
                     double denom, double unseenLetter) {
    for (auto& table : letterTables)
        for (auto& kv : table) kv.second = std::log((kv.second + letterPseudo) / denom);

    // A string of length l reads the estimate of its tail (length l-1) at the next index, so the
    // lengths are converted shortest first. The tail of a counted string is counted there too;
    // the lookup still goes through the back-off rule, which a damaged table set may need.
    const std::size_t S = letterTables.size();
    std::size_t longest = 0;
    for (const auto& table : stringTables)
        for (const auto& kv : table) longest = std::max(longest, kv.first.size());
    const std::vector<double> unseen = {unseenLetter};
    const std::vector<int> ring(S, 0);
    ChainTables view;
    view.positionOrder = &ring;
    view.letterTables = &letterTables;
    view.stringTables = &stringTables;
    view.unseenLogProb = &unseen;
    view.prior = PriorKind::Backoff;
    for (std::size_t len = 2; len <= longest; ++len)
        for (std::size_t i = 0; i < stringTables.size() && S > 0; ++i) {
            const std::size_t next = (i + 1) % S;
            for (auto& [key, value] : stringTables[i]) {
                if (key.size() != len) continue;
                const double tail = len == 2 ? view.letterValue(next, key[1])
                                             : view.stringValue(next, key.substr(1));
                value = std::log((value + letterPseudo * std::exp(tail)) / denom);
            }
        }
}
