#include "run/record_header.h"

#include <sstream>

RecordHeader parseRecordHeader(const std::string& header) {
    std::istringstream in(header);
    RecordHeader parsed;
    int number = 0;
    in >> parsed.label;
    if (!in.eof()) in >> parsed.label;
    if (!in.eof()) in >> number;
    parsed.offset = number;
    return parsed;
}
