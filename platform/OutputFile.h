#pragma once

#include "platform/ExistingOutput.h"

#include <botan/secmem.h>

#include <filesystem>
#include <ostream>
#include <streambuf>
#include <system_error>

// A stream buffer over a file descriptor with one large buffer.
//
// The file streams of the standard library write any piece of 1 KiB or more
// straight to the kernel, so 4096-byte pieces would cost a system call each;
// this one gathers them. The buffer holds plaintext when decrypting, so it
// comes from the secure allocator.
class FileOutputBuffer final : public std::streambuf {
public:
    explicit FileOutputBuffer(std::size_t size);
    ~FileOutputBuffer() override;

    // Takes over `fd`, a file open for writing at its start.
    void attach(int fd);
    int fd() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    // Empties the file and starts writing it from its beginning again.
    bool truncate();
    // Writes out the buffer and syncs the file to disk; false when either
    // failed. The file stays open.
    bool sync_to_disk();
    // Closes the file, dropping what is buffered; false when the close
    // reported an error.
    bool close();

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    bool drain();
    bool writeAll(const char* data, std::size_t size);

    Botan::secure_vector<char> buffer_;
    int fd_ = -1;
    bool failed_ = false;
};

// An output file that appears at its destination only when it is complete.
//
// The bytes go to a file without a name in the destination's folder;
// commit() gives it its final mode, syncs it and only then links it into
// place. A crash, a kill or a power loss before that leaves nothing behind,
// since the kernel frees a file that has no name. Where the file system
// cannot make such a file, a short random name in the same folder stands in,
// and the destructor removes it after a failure. The temporary name is never
// longer than the destination's, so any name the folder can take for the
// output works.
//
// Whether it may replace a file found at the destination when it takes its
// name is fixed when it is made (ExistingOutput). Kept, such a file stays as
// it is, byte for byte, and the finished output is discarded: nothing of it
// is left, under any name. The name is taken in one step, so a file that
// appears an instant before is found too; only where the file system can
// neither rename without replacing nor link are the look and the rename two
// steps, an instant apart.
//
// A file that replaces another keeps that file's permissions, and its owner
// and group where the process may set them; a new file gets 0666 less the
// umask, as any program's new file does. Where the mode cannot be set (a
// file system that keeps none, such as FAT through FUSE), the file keeps the
// mode it was made with, readable and writable by its owner alone. Until
// commit(), and after any failure, whatever stood at the destination stays
// as it was.
class PendingOutputFile {
public:
    enum class Commit {
        Done,             // complete, in place, and its name durable
        Failed,           // not in place; or in place, and its folder's sync or a stand-in's removal failed
        DestinationTaken, // a file stood at the destination and was kept; this one is gone
    };

    PendingOutputFile(std::filesystem::path destination, std::size_t bufferSize, ExistingOutput existing);
    ~PendingOutputFile();

    PendingOutputFile(const PendingOutputFile&) = delete;
    PendingOutputFile& operator=(const PendingOutputFile&) = delete;

    // False when no file could be made, or the finished file could never
    // take the destination's name: the folder does not exist or may not be
    // written into, the name is longer than its file system takes, or a
    // folder stands at the destination.
    bool is_open() const { return buffer_.is_open(); }

    std::ostream& stream() { return out_; }

    // Empties the file and starts writing it anew.
    bool reopen();

    // Gives the file its final mode, syncs it, puts it at the destination
    // and syncs the folder. When a step fails before the file is in place,
    // or the destination is taken and may not be replaced, the file is
    // removed and the destination left as it was; once it is in place it
    // stays there, complete, even when the folder's sync failed.
    Commit commit();

    // Closes and removes the file; the destination is untouched. Returns the
    // error of the removal, if it failed.
    std::error_code discard();

private:
    bool openUnnamed(const std::filesystem::path& folder);
    bool openNamed(const std::filesystem::path& folder);
    bool takeFinalMode();
    // Puts the finished file at the destination; Failed, or
    // DestinationTaken, leave the destination as it was.
    Commit putInPlace();
    Commit putNamedInPlace();
    Commit putUnnamedInPlace();
    bool linkAs(const std::filesystem::path& path);

    std::filesystem::path destination_;
    ExistingOutput existing_;
    std::filesystem::path named_; // the stand-in's name while it has one
    FileOutputBuffer buffer_;
    std::ostream out_;
    bool committed_ = false;
};
