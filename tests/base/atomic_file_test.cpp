// Files replaced whole: the target keeps its earlier content until commit, links are followed,
// devices are written in place, and no temporary file outlives a failure or an exit.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "base/atomic_file.h"

namespace {

namespace fs = std::filesystem;

// A scratch directory that lasts for one test. Tests declare it before their AtomicFile, so the
// file object is destroyed first and the directory is removed after it.
struct Dir {
    Dir() {
        char tmpl[] = "/tmp/tivra_atomic_XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~Dir() { fs::remove_all(path); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    // Counts names directly in the directory, hidden ones included and subdirectories as one each,
    // so a leftover temporary file raises the number.
    long entries() const { return std::distance(fs::directory_iterator(path), {}); }
    std::string path;
};

std::string read(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void put(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Writes to the descriptor, not to the target path. A failed ASSERT returns from this helper
// alone; the calling test goes on.
void writeAll(AtomicFile& f, const std::string& text) {
    ASSERT_EQ(static_cast<ssize_t>(text.size()), ::write(f.fd(), text.data(), text.size()));
}

TEST(AtomicFile, TargetChangesOnlyAtCommit) {
    Dir d;
    put(d / "r.txt", "old\n");
    ::chmod((d / "r.txt").c_str(), 0640);
    {
        AtomicFile f;
        ASSERT_EQ(0, f.open(d / "r.txt"));
        EXPECT_FALSE(f.inPlace());
        // The temporary file has to sit in the target's directory, because a rename cannot cross
        // file systems.
        EXPECT_EQ(d.path, fs::path(f.writePath()).parent_path().string());
        writeAll(f, "new\n");
        EXPECT_EQ("old\n", read(d / "r.txt"));
        // The target and the temporary file beside it.
        EXPECT_EQ(2, d.entries());
    }  // dropped
    EXPECT_EQ("old\n", read(d / "r.txt"));
    EXPECT_EQ(1, d.entries());

    AtomicFile f;
    ASSERT_EQ(0, f.open(d / "r.txt"));
    writeAll(f, "new\n");
    ASSERT_EQ(0, f.commit());
    EXPECT_EQ("new\n", read(d / "r.txt"));
    EXPECT_EQ(1, d.entries());
    // The replacement is a new file, so the 0640 set above must have been carried over from the
    // old target.
    EXPECT_EQ(fs::perms(0640), fs::status(d / "r.txt").permissions());
}

TEST(AtomicFile, LinksAreFollowedAndDevicesWrittenInPlace) {
    Dir d;
    fs::create_directory(d / "real");
    put(d / "real/t.txt", "old\n");
    // A relative link is resolved from the link's own directory, so this one leads to real/t.txt
    // under d whatever the working directory is.
    fs::create_symlink("real/t.txt", d / "link");
    AtomicFile f;
    ASSERT_EQ(0, f.open(d / "link"));
    EXPECT_EQ(d.path + "/real", fs::path(f.writePath()).parent_path().string());
    writeAll(f, "new\n");
    ASSERT_EQ(0, f.commit());
    // Renaming over the path as given would have turned the link into a regular file and left
    // real/t.txt with its old text.
    EXPECT_TRUE(fs::is_symlink(d / "link"));
    EXPECT_EQ("new\n", read(d / "real/t.txt"));

    fs::create_symlink("/dev/null", d / "null");
    // The device is reached by its own name and through a link. In both cases writePath() is the
    // path as given, not the resolved one, and there is no descriptor to write to.
    for (const std::string& device : {std::string("/dev/null"), d / "null"}) {
        AtomicFile g;
        ASSERT_EQ(0, g.open(device));
        EXPECT_TRUE(g.inPlace());
        EXPECT_EQ(device, g.writePath());
        EXPECT_EQ(-1, g.fd());
        EXPECT_EQ(0, g.commit());
    }
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(AtomicFile, OpenFailsAsAPlainOpenWould) {
    Dir d;
    fs::create_directory(d / "sub");
    AtomicFile f;
    // open() returns the errno value itself, and 0 for success.
    EXPECT_EQ(ENOENT, f.open(d / "none/r.txt"));
    EXPECT_EQ(EISDIR, f.open(d / "sub"));
    EXPECT_EQ(1, d.entries());
}

TEST(AtomicFile, TemporaryFilesAreRemovedAtExit) {
    Dir d;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // std::exit runs exit handlers but no destructor of a heap object, so removal cannot depend on
    // ~AtomicFile. A failed open leaves with status 2, which keeps it apart from the expected 1.
    if (pid == 0) {
        auto* f = new AtomicFile;  // never destroyed, as when the model code calls exit()
        if (f->open(d / "r.txt") != 0) ::_exit(2);
        std::exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(1, WEXITSTATUS(status));
    // The child's exit did not unwind its stack either, so its copy of d removed nothing and the
    // directory is still there to be counted.
    EXPECT_EQ(0, d.entries());
}

}  // namespace
