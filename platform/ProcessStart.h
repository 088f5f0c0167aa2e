#pragma once

// The steps a process of the program takes when it starts, before any
// toolkit runs. Linux only; no toolkit type in here.

#include <filesystem>

// Key derivation fills 128 MiB to 2 GiB of memory that Botan takes from the
// C library's allocator. Where transparent huge pages are given only on
// request (the kernel's "madvise" setting, the usual default), that memory is
// faulted in 4 KiB at a time, which costs as much time as the derivation
// itself. glibc requests huge pages for its large blocks when its tunable
// glibc.malloc.hugetlb is 1, but reads tunables only when a process starts:
// so the process starts itself once more with the tunable set.
//
// The restarted process takes back the environment the program was given,
// GLIBC_TUNABLES as it was or its absence, and the executable's name, which
// the restart through /proc/self/exe would otherwise turn into "exe"; it
// does not restart again. Call first thing in main, before any thread
// starts. Returns in the restarted process, or when nothing is to be gained
// (the user set the tunable, or the kernel gives huge pages always or never)
// or the restart failed; the process then goes on as it is.
void restartWithHugePagesIfUseful(char** argv);

// Each file's work takes a dozen or so blocks of about 1 MiB (the pipeline's
// blocks, the file buffers, the compressor's states) and frees them when the
// file is done. By default glibc hands such blocks back to the kernel as
// soon as they are free, so every file faults its working memory in again
// page by page: some 3000 page faults, 10 to 25 ms a file on a virtual
// machine, a tenth of the time a 512 MiB file takes there. This keeps blocks
// up to 4 MiB on the heap and up to 64 MiB of freed heap for the next file;
// key derivation's 128 MiB to 2 GiB still goes back to the kernel at once.
// Peak memory stays as it was. Call early in main.
void keepFreedMemoryForReuse();

// The process holds passwords, keys and plaintext: a crash must never write
// them into a core file, nor may another process of the user read them out
// of its memory (RLIMIT_CORE 0, and not dumpable, which also keeps a
// debugger from attaching).
void disableCoreDumps();

// Remembers the current folder, the one the user started the program in,
// where the file choosers open. Call it before enterProgramFolder leaves it.
void rememberStartFolder();

// The folder rememberStartFolder remembered; empty when it was not called
// or the current folder could not be read.
std::filesystem::path startFolder();

// Makes the executable's folder the current one. The assets lie in `files`
// beside the executable and are read relative to the current folder, and a
// launcher or a shell may start the program anywhere. Leaves the current
// folder as it is when the executable's cannot be found or entered.
void enterProgramFolder();
