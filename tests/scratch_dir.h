// The one scratch directory of the tests: a fresh directory under /tmp, removed with
// everything in it when the object goes.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

class ScratchDir {
public:
    ScratchDir() {
        char tmpl[] = "/tmp/tivra_test_XXXXXX";
        if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Writes content to the file name (relative to this directory), creating its parents.
    std::string write(const std::string& name, const std::string& content) const {
        std::filesystem::path p = std::filesystem::path(path_) / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        out << content;
        return p.string();
    }
    std::string mkdir(const std::string& name) const {
        std::filesystem::create_directories(std::filesystem::path(path_) / name);
        return *this / name;
    }

private:
    std::string path_;
};
