#pragma once

#include <stdexcept>

// The output could not be written or put in place. The file operations tell
// it apart from a failure of the work on the data: it is reported by the
// output's name, and never as a wrong key.
class OutputWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
