// Fingerprint values as a person reads them. The fingerprint keeps doubles in hexadecimal
// floating point (equal texts mean equal bits); a refusal shows them as the program prints
// numbers, with more digits where that would not tell the two apart.
#pragma once
#include <string>
#include <utility>

// One value text, readable: a hexadecimal double in the usual six significant digits, any other
// text as it is.
std::string readableValue(const std::string& text);

// The two value texts of one key, readable: a hexadecimal double in the usual six significant
// digits; when both print the same there, each with the fewest digits that give its value back
// exactly. Any other text is returned as it is.
std::pair<std::string, std::string> readableValues(const std::string& here, const std::string& there);
