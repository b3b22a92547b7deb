// An index file beside a sequence file (its .fai, or the .gzi block index of a BGZF file), taken
// only when it can be one: a regular file of a size an index of that sequence file can have.
// Anything else under the index's name is left aside before a byte of it is read: a directory
// fails on its first read, a pipe keeps the reading waiting for a writer that may never come, a
// device such as /dev/zero never ends, and a file far larger than any index of the sequence file
// would only fill the memory.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <string>

class IndexFile {
public:
    enum class Kind {
        unopened,    // no file of that name, or it cannot be opened (openError() tells why)
        notRegular,  // a directory, a pipe, a device, a socket
        regular,     // open, ready to be read
    };
    enum class Reading { done, tooLarge, failed };

    explicit IndexFile(const std::string& path);
    ~IndexFile();
    IndexFile(const IndexFile&) = delete;
    IndexFile& operator=(const IndexFile&) = delete;

    Kind kind() const { return kind_; }
    int openError() const { return openError_; }
    // The file's status (size, modification time), for a regular one.
    const struct stat& info() const { return info_; }

    // The whole file into bytes, unless it is larger than an index of at most mostBytes can be:
    // a mebibyte is allowed besides, so that a small index of another file is still read and
    // found not to match by what it says. Checked before the first read, and again as the file
    // is read, for one that grows meanwhile.
    Reading read(std::uint64_t mostBytes, std::string& bytes);

private:
    Kind kind_ = Kind::unopened;
    int openError_ = 0;
    int fd_ = -1;
    struct stat info_ {};
};
