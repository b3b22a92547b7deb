/*
 * Splits a record header at whitespace into a label and an offset.
 */
#include "run/record_header.h"

#include <sstream>

RecordHeader parseRecordHeader(const std::string& header, LabelRule rule) {
    std::istringstream in(header);
    RecordHeader parsed;
    in >> parsed.label;
    if (rule == LabelRule::first) return parsed;
    int number = 0;
    if (!in.eof()) in >> parsed.label;
    // Reads leading digits only, so 12abc gives 12; a value beyond int's range becomes the nearest
    // int limit.
    if (!in.eof()) in >> number;
    parsed.offset = number;
    return parsed;
}
