// The settings key a misspelt word was probably meant to be: a settings line whose first word
// is no key is taken as a motif's cutoff line, and when it names no motif its warning suggests
// the key.
#pragma once
#include <string>
#include <vector>

// Levenshtein distance of the bytes as they stand; 0 when a and b differ only in the case of
// ASCII letters.
std::size_t keyDistance(const std::string& a, const std::string& b);

// The key of `keys` nearest to word (keyDistance), when it is at most 2 edits away; ties go to
// the key first in byte order. Empty when no key is that close.
std::string nearestKey(const std::string& word, const std::vector<std::string>& keys);
