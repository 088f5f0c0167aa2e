#pragma once

#include "engine/KeyManager.h"
#include "platform/OutputFile.h"

#include <cstdint>
#include <stdexcept>

// The output could not be written or put in place. The file operations tell
// it apart from a failure of the work on the data: it is reported by the
// output's name, and never as a wrong key.
class OutputWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Puts a finished output in its place: RESULT_OK once it is there,
// RESULT_OUTPUT_EXISTS when a file stood there that it may not replace (that
// file kept, the output gone), RESULT_WRITE_FAILED for any other failure.
inline std::uint64_t commitOutput(PendingOutputFile& out) {
    switch (out.commit()) {
    case PendingOutputFile::Commit::Done:
        return RESULT_OK;
    case PendingOutputFile::Commit::DestinationTaken:
        return RESULT_OUTPUT_EXISTS;
    case PendingOutputFile::Commit::Failed:
        break;
    }
    return RESULT_WRITE_FAILED;
}
