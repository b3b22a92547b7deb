// Training sites shared by the model tests.
#pragma once
#include <string>
#include <vector>

// Positions 0 and 1 carry the same letter (a, c, g or t, twice each); position 2 alternates
// a, c independently of them. Repeated four times: N = 32. Trained with prior 0 at K = 1:
// log-likelihoods -160 ln2, -96 ln2 (Linear 1), -32 ln2 (Circle 1), and both criteria choose
// Circle order 1 (worked out in the training tests).
inline std::vector<std::string> pairedSites()
{
    const char* base[] = {"aaa", "aac", "cca", "ccc", "gga", "ggc", "tta", "ttc"};
    std::vector<std::string> sites;
    for (int r = 0; r < 4; ++r)
        for (const char* s : base) sites.push_back(s);
    return sites;
}
