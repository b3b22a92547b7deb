// The back-off prior (mcPriorKind backoff): the pseudocount mass of each string length is the
// same N * mcPrior as with the even prior, but spread over the strings in proportion to the next
// lower order's estimate instead of evenly. With N counted strings per index, a = N * mcPrior,
// A letters and J_i the estimated probability of a string at ordered index i,
//     J_i(x0)          = (n_i(x0) + a/A) / (N + a)                       (as the even prior)
//     J_i(x0 x1 .. xl) = (n_i(x0 .. xl) + a/A * J_{i+1}(x1 .. xl)) / (N + a)
// (i+1 taken round the ring of ordered indices). The conditional the chain reads is then
//     P(xl | x0 .. xl-1) = (n(x0 .. xl) + b * P_{i+1}(xl | x1 .. xl-1)) / (n(x0 .. xl-1) + b),
//     b = a/A * J_{i+1}(x1 .. xl-1),
// so a context seen rarely or never falls back to the order below, and at the bottom to the
// letter frequencies of the predicted position; the conditionals over the alphabet sum to 1.
#pragma once
#include <map>
#include <string>
#include <vector>

// Turns the counts in letterTables and stringTables (one entry per counted letter or string,
// one table per ordered index) into the log probabilities above. `letterPseudo` is a/A,
// `denom` N + a and `unseenLetter` the value of a letter no table holds.
void backoffLogProbs(std::vector<std::map<char, double>>& letterTables,
                     std::vector<std::map<std::string, double>>& stringTables, double letterPseudo,
                     double denom, double unseenLetter);
