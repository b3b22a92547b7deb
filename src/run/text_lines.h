// Lines of the text files a run reads (settings, motif files).
#pragma once
#include <string>

// Editors on some systems start a UTF-8 file with a byte-order mark; it is not part of the
// first line's text.
inline void skipByteOrderMark(std::string& firstLine) {
    if (firstLine.compare(0, 3, "\xEF\xBB\xBF") == 0) firstLine.erase(0, 3);
}
