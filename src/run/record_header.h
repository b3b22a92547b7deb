// What the header of a scanned record gives its hits: a label and a coordinate offset.
#pragma once
#include <string>

struct RecordHeader {
    std::string label;
    long long offset = 0;
};

// Label: the first word of the header, replaced by the second when there is one. Offset: the
// third word read as a decimal integer, 0 when it is missing or does not start with a number.
RecordHeader parseRecordHeader(const std::string& header);
