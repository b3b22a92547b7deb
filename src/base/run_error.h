// The one way library code reports a failure that ends the run: it throws a RunError and
// leaves printing and ending the process to the driver. The text is printed on standard error
// exactly as it stands (it carries its own line end when the message has one), and the
// process ends with the given status; a few long-standing failures end with status 0.
#pragma once
#include <stdexcept>
#include <string>

class RunError : public std::runtime_error {
public:
    explicit RunError(const std::string& text, int exitStatus = 1)
        : std::runtime_error(text), status_(exitStatus) {}
    int exitStatus() const { return status_; }

private:
    int status_;
};
