// What the header of a scanned record gives its hits: a label and a coordinate offset.
#pragma once
#include <string>

struct RecordHeader {
    std::string label;
    long long offset = 0;
};

// How the header gives them (--label): `header` reads the label from the second word and the
// offset from the third; `first` takes the first word as the label with offset 0, as genome files
// name their sequences (">NC_008253.1 Escherichia coli 536 ...", ">chr5").
enum class LabelRule { header, first };

// header rule: the first word of the header, replaced by the second when there is one; the
// offset is the third word read as a decimal integer, 0 when it is missing or does not start
// with a number. first rule: the first word, offset 0.
RecordHeader parseRecordHeader(const std::string& header, LabelRule rule = LabelRule::header);
