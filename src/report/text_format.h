// Text pieces the report pages share: escaping for HTML and SVG, link targets, and the
// number formats readers see.
#pragma once
#include <cstdint>
#include <string>

// Escapes &, <, >, " and ' so any text (motif names come from files) is safe in element
// content and in attribute values.
std::string escapeHtml(const std::string& text);

// Percent-encodes everything except unreserved URL characters, so a file name holding #, ?, %
// or blanks still works as a relative link.
std::string encodeUrlPath(const std::string& fileName);

// `decimals` digits after the point; -0 is printed as 0.
std::string formatFixed(double value, int decimals);
// Shortest readable form with about `digits` significant digits (printf %g).
std::string formatGeneral(double value, int digits = 6);
// p-values: 0.0407 above 0.001, 7.4e-41 below, "0" for an exact zero.
std::string formatPValue(double p);
// Whole numbers with thousands separators: 274,926.
std::string formatCount(std::uint64_t n);
// A number of hits expected (not counted): whole numbers with thousands separators from 1,000
// up, three significant digits below (988, 12.3, 0.0042, 3.1e-07).
std::string formatExpected(double n);
// A percentage with one decimal: 95.0%.
std::string formatPercent(double fraction);
