// Benchmarks of the engine against its bounds and its peers, on this machine
// and in one run. Every figure is the best of a few runs; a run that writes a
// file writes a new one, after one untimed run.
//
//   quorvane_bench [--size-mib N] [--compress-size-mib N] [--search-size-mib N]
//                  [--zeros-mib N] [--runs N] [--strength2]
//                  [--out results.jsonl] [--only SECTION,...]
//
// Sections: bulk, compression, memory, kdf, peers, search, runs, hash, gui. Peers
// (age, gpg, pigz), the reference key-derivation tools (argon2, python3) and
// the hashing tools (coreutils, openssl) are used when installed and reported
// as skipped otherwise; the benchmark installs nothing. The gui section runs
// the program's window in quorvane_gui_bench, on a virtual display from
// xvfb-run where there is one, else on $DISPLAY, and is skipped without either.
#include "engine/FileEncryptor.h"
#include "engine/Hashing.h"
#include "engine/ParallelDeflate.h"
#include "platform/ProcessStart.h"
#include "engine/KeyManager.h"
#ifdef QUORVANE_BENCH_RUNS
#include "ui/runs/DecryptionRun.h"
#include "ui/runs/EncryptionRun.h"
#endif

#include <botan/aead.h>
#include <botan/auto_rng.h>
#include <botan/hex.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kCiphers(CIPHER_NAMES.begin(), CIPHER_NAMES.end());
const std::vector<std::string> kKdfs(KDF_NAMES.begin(), KDF_NAMES.end());

struct Options {
    std::uint64_t sizeMiB = 512;
    std::uint64_t compressSizeMiB = 64;
    std::uint64_t searchSizeMiB = 256;
    std::uint64_t zerosMiB = 1024;
    int runs = 3;
    bool strength2 = false;
    fs::path out = "build/bench/results.jsonl";
    std::set<std::string> only;

    bool wants(const std::string& section) const { return only.empty() || only.count(section) != 0; }
};

// --- results ------------------------------------------------------------------------

class Results {
public:
    explicit Results(const fs::path& path) {
        fs::create_directories(path.parent_path().empty() ? fs::path(".") : path.parent_path());
        out_.open(path, std::ios::trunc);
        if (!out_) {
            throw std::runtime_error("cannot write " + path.string());
        }
    }

    void add(const std::string& name, const std::string& unit, double value, const std::string& note = "") {
        out_ << "{\"name\": \"" << name << "\", \"unit\": \"" << unit << "\", \"value\": " << std::setprecision(6)
             << value;
        if (!note.empty()) {
            out_ << ", \"note\": \"" << note << "\"";
        }
        out_ << "}\n";
        out_.flush();
        std::cout << "  " << std::left << std::setw(44) << name << std::right << std::setw(12) << std::fixed
                  << std::setprecision(unit == "ratio" ? 3 : 2) << value << " " << unit
                  << (note.empty() ? "" : "  (" + note + ")") << "\n"
                  << std::defaultfloat;
    }

    void skip(const std::string& name, const std::string& why) {
        out_ << "{\"name\": \"" << name << "\", \"unit\": \"skipped\", \"value\": null, \"note\": \"" << why
             << "\"}\n";
        std::cout << "  " << std::left << std::setw(44) << name << " skipped: " << why << "\n";
    }

private:
    std::ofstream out_;
};

void section(const std::string& title) { std::cout << "\n" << title << "\n"; }

// --- helpers ------------------------------------------------------------------------

double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double best(int runs, const std::function<void()>& work) {
    double fastest = 1e300;
    for (int i = 0; i < runs; ++i) {
        fastest = std::min(fastest, seconds(work));
    }
    return fastest;
}

// One thing a comparison times: `work`, after `prepare` outside the timing.
struct Timed {
    std::function<void()> work;
    std::function<void()> prepare = [] {};
};

// A timed run that writes `output`, each time into a new file: the output
// of the run before is removed outside the timing. A run that replaced its
// output would also pay for freeing the old one, which on a memory-backed
// folder costs a good part of the time it took to write it. So every row
// that writes a file, the copy bound's included, measures the same thing.
Timed intoNewFile(const fs::path& output, std::function<void()> work) {
    return Timed{std::move(work), [output] { fs::remove(output); }};
}

// Which of `count` things a round taken out from the middle runs at its
// place `p`: the middle one, the one before it, the one after it, two
// before, two after, and so on.
std::size_t outFromTheMiddle(std::size_t p, std::size_t count) {
    return p % 2 == 1 ? count / 2 - (p + 1) / 2 : count / 2 + p / 2;
}

// The fastest of `runs` timed runs of each of `timed`, taken in turn after
// one untimed run of each, which sets the process up (threads, memory, the
// page cache) for what its first run would otherwise pay alone. Taken in
// turn, the things compared see the same machine: one that slows down for a
// while slows all of them, and their ratios hold where separate series,
// minutes apart, would each catch another moment.
//
// A run right after one that wrote a large file is slower, so no thing may
// follow the same one in every round: the rounds go in order (A B C D E)
// and out from the middle (C B D A E) by turns. Rotated, a thing would
// follow the same one as before; reversed, its other neighbour, and the
// file decryption would then always follow a large write, the file
// encryption's or the copy's. Out from the middle, nothing follows what it
// follows in order. Any order keeps what a thing reads: the untimed runs
// write every file, and a thing that removes its output writes it again
// straight after.
std::vector<double> bestInTurn(int runs, const std::vector<Timed>& timed) {
    for (const Timed& t : timed) {
        t.prepare();
        t.work();
    }
    std::vector<double> fastest(timed.size(), 1e300);
    for (int i = 0; i < runs; ++i) {
        for (std::size_t p = 0; p < timed.size(); ++p) {
            const std::size_t k = i % 2 == 0 ? p : outFromTheMiddle(p, timed.size());
            timed[k].prepare();
            fastest[k] = std::min(fastest[k], seconds(timed[k].work));
        }
    }
    return fastest;
}

double bestIntoNewFile(int runs, const fs::path& output, const std::function<void()>& work) {
    return bestInTurn(runs, {intoNewFile(output, work)}).front();
}

std::string slug(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
        return std::isalnum(c) ? static_cast<char>(std::tolower(c)) : '_';
    });
    return name;
}

bool onPath(const std::string& command) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (!dir.empty() && ::access((fs::path(dir) / command).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

// Runs a command with its output discarded, or written to `stdoutFile`;
// returns its exit status.
int run(const std::vector<std::string>& argv, const std::string& stdinFile = "/dev/null",
        const std::string& stdoutFile = "/dev/null") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdinFile.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a command and returns what it printed on its standard output.
std::string capture(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
            out.append(buffer, n);
        }
        ::pclose(pipe);
    }
    return out;
}

std::uint64_t writeRandomFile(const fs::path& path, std::uint64_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::mt19937_64 gen(12345);
    std::vector<std::uint64_t> block(1 << 17);
    for (std::uint64_t written = 0; written < size;) {
        for (auto& w : block) {
            w = gen();
        }
        const std::uint64_t n = std::min<std::uint64_t>(size - written, block.size() * 8);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        written += n;
    }
    return size;
}

std::uint64_t writeTextFile(const fs::path& path, std::uint64_t size) {
    static const char* words[] = {"lorem ", "ipsum ", "dolor ", "sit ", "amet, ", "consectetur ", "adipiscing ",
                                  "elit.\n", "sed ", "do ", "eiusmod ", "tempor ", "incididunt ", "ut ", "labore "};
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::mt19937 gen(7);
    std::string chunk;
    for (std::uint64_t written = 0; written < size;) {
        chunk.clear();
        while (chunk.size() < (1 << 20)) {
            chunk += words[gen() % 15];
        }
        const std::uint64_t n = std::min<std::uint64_t>(size - written, chunk.size());
        out.write(chunk.data(), static_cast<std::streamsize>(n));
        written += n;
    }
    return size;
}

// The regular text files under `root` (no NUL byte in them), by path.
std::vector<fs::path> textFilesUnder(const fs::path& root) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && !it->is_symlink(ec)) {
            files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Up to `size` bytes of text that is on the machine anyway: headers and
// package documentation, a file of each in turn, whole files only, binary
// ones left out. The same machine gives the same bytes each time. Returns
// how many bytes it wrote (fewer when the machine holds less).
std::uint64_t writeRealTextFile(const fs::path& path, std::uint64_t size) {
    const std::vector<fs::path> lists[] = {textFilesUnder("/usr/include"), textFilesUnder("/usr/share/doc")};
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::uint64_t written = 0;
    std::string content;
    for (std::size_t i = 0; written < size; ++i) {
        bool any = false;
        for (const auto& list : lists) {
            if (i >= list.size() || written >= size) {
                continue;
            }
            any = true;
            std::ifstream in(list[i], std::ios::binary);
            content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (content.empty() || content.find('\0') != std::string::npos) {
                continue; // empty, compressed or otherwise binary
            }
            const std::uint64_t n = std::min<std::uint64_t>(size - written, content.size());
            out.write(content.data(), static_cast<std::streamsize>(n));
            written += n;
        }
        if (!any) {
            break;
        }
    }
    return written;
}

// The size of one zlib stream of the file at level 9, made on one thread.
std::uint64_t oneThreadZlibSize(const fs::path& path) {
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK) {
        throw std::runtime_error("deflateInit");
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> input(1 << 20);
    std::vector<unsigned char> output(1 << 20);
    std::uint64_t total = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        in.read(reinterpret_cast<char*>(input.data()), static_cast<std::streamsize>(input.size()));
        z.next_in = input.data();
        z.avail_in = static_cast<uInt>(in.gcount());
        const int flush = in ? Z_NO_FLUSH : Z_FINISH;
        do {
            z.next_out = output.data();
            z.avail_out = static_cast<uInt>(output.size());
            rc = deflate(&z, flush);
            total += output.size() - z.avail_out;
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return total;
}

fs::path makeWorkFolder() {
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "quorvane-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    return pattern;
}

KeyManager benchKeys() {
    KeyManager keys;
    keys.params.key = SecureBytes(32, 0x42);
    keys.params.salt = SecureBytes(64, 0x24);
    return keys;
}

double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// --- sections -------------------------------------------------------------------------

// A plain copy through 1 MiB buffers: what the file system allows.
Timed copyBound(const fs::path& in, const fs::path& out) {
    return intoNewFile(out, [in, out] {
        const int src = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
        const int dst = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::vector<char> buffer(1 << 20);
        for (ssize_t n; (n = ::read(src, buffer.data(), buffer.size())) > 0;) {
            if (::write(dst, buffer.data(), static_cast<std::size_t>(n)) != n) {
                break;
            }
        }
        ::fsync(dst);
        ::close(src);
        ::close(dst);
    });
}

// The AEAD alone, in memory, in the same 4096-byte pieces, over `data`,
// which is made into its ciphertext first when decrypting.
Timed memoryBound(const std::string& cipherName, Botan::Cipher_Dir direction, const SecureBytes& data) {
    struct State {
        SecureBytes key = SecureBytes(32, 0x42);
        SecureBytes nonce = SecureBytes(12, 0x11);
        SecureBytes input;
        SecureBytes buffer;
    };
    auto state = std::make_shared<State>();
    state->input = data;
    if (direction == Botan::Cipher_Dir::Decryption) {
        auto enc = Botan::AEAD_Mode::create_or_throw(cipherName, Botan::Cipher_Dir::Encryption);
        enc->set_key(state->key);
        enc->start(state->nonce);
        enc->finish(state->input);
    }
    const std::size_t tag = direction == Botan::Cipher_Dir::Decryption ? 16 : 0;
    return Timed{[state, cipherName, direction, tag] {
                     SecureBytes& buffer = state->buffer;
                     auto mode = Botan::AEAD_Mode::create_or_throw(cipherName, direction);
                     mode->set_key(state->key);
                     mode->start(state->nonce);
                     std::size_t offset = 0;
                     for (; offset + 4096 + tag <= buffer.size(); offset += 4096) {
                         mode->process(buffer.data() + offset, 4096);
                     }
                     SecureBytes last(buffer.begin() + static_cast<std::ptrdiff_t>(offset), buffer.end());
                     mode->finish(last);
                 },
                 // In place, so each run starts from the same bytes.
                 [state] { state->buffer = state->input; }};
}

// Every measurement writes its outputs again and again, as a run told Yes
// to replacing them does.
constexpr ExistingOutput kRewrite = ExistingOutput::Replace;

std::uint64_t decryptWithHeader(const fs::path& in, const fs::path& out) {
    FileEncryptor fe;
    KeyManager keys = benchKeys();
    const std::optional<HeaderSettings> settings =
        fe.read_encryption_data(in, keys.params, &keys.header) ? settingsFromHeader(keys.header) : std::nullopt;
    if (!settings) {
        throw std::runtime_error(in.string() + " has no settings header, or one whose numbers lie outside their lists");
    }
    std::atomic<bool> found{false};
    return fe.decrypt(keys, in, out, settings->cipherName, settings->flags, kCiphers, found, kRewrite);
}

std::uint64_t encryptWithHeader(const fs::path& in, const fs::path& out, std::size_t cipher, bool compress) {
    FileEncryptor fe;
    KeyManager keys = benchKeys();
    keys.header = fe.build_header(1, static_cast<std::uint8_t>(cipher), 0, 0, compress, 0);
    OptionFlags flags;
    flags.set(OPT_ENCRYPT);
    flags.set(OPT_HEADER);
    if (compress) {
        flags.set(OPT_COMPRESS);
    }
    return fe.encrypt(keys, in, out, kCiphers.at(cipher), flags, kRewrite);
}

void check(std::uint64_t status, const std::string& what) {
    if (status != RESULT_OK) {
        throw std::runtime_error(what + " failed with status " + std::to_string(status));
    }
}

void benchBulk(const Options& opt, const fs::path& work, Results& results) {
    section("Bulk encryption and decryption, " + std::to_string(opt.sizeMiB) +
            " MiB, with the header, no compression (MiB/s)");
    const std::uint64_t size = opt.sizeMiB << 20;
    const fs::path plain = work / "plain.bin";
    writeRandomFile(plain, size);

    SecureBytes data(size);
    {
        std::ifstream in(plain, std::ios::binary);
        in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size));
    }

    // Each cipher's file rows in turn with its bounds, so that a ratio's two
    // sides see the same machine.
    for (std::size_t c = 0; c < kCiphers.size(); ++c) {
        const std::string name = slug(kCiphers[c]);
        const fs::path enc = work / "plain.enc";
        const fs::path dec = work / "plain.dec";
        std::vector<Timed> timed = {
            memoryBound(kCiphers[c], Botan::Cipher_Dir::Encryption, data),
            memoryBound(kCiphers[c], Botan::Cipher_Dir::Decryption, data),
            intoNewFile(enc, [&] { check(encryptWithHeader(plain, enc, c, false), "encryption"); }),
            intoNewFile(dec, [&] { check(decryptWithHeader(enc, dec), "decryption"); }),
        };
        if (c == 0) {
            timed.push_back(copyBound(plain, work / "copy.bin"));
        }
        const std::vector<double> times = bestInTurn(opt.runs, timed);
        timed.clear(); // the bounds' copies of the data
        fs::remove(work / "copy.bin");
        fs::remove(dec);
        fs::remove(enc);

        const double memEnc = mib(size) / times[0];
        const double memDec = mib(size) / times[1];
        const double fileEnc = mib(size) / times[2];
        const double fileDec = mib(size) / times[3];
        const double copy = c == 0 ? mib(size) / times[4] : 0.0;
        if (c == 0) {
            results.add("bound_file_copy", "MiB/s", copy);
        }
        results.add("bound_memory_encrypt_" + name, "MiB/s", memEnc);
        results.add("bound_memory_decrypt_" + name, "MiB/s", memDec);
        results.add("file_encrypt_" + name, "MiB/s", fileEnc);
        results.add("file_decrypt_" + name, "MiB/s", fileDec);
        if (c == 0) {
            results.add("aes_encrypt_vs_bound", "ratio", fileEnc / std::min(copy, memEnc),
                        "file throughput over the lower bound");
            results.add("aes_decrypt_vs_bound", "ratio", fileDec / std::min(copy, memDec),
                        "file throughput over the lower bound");
        }
    }
}

// pigz -9 -z on the same file: one zlib stream on every core, written to a
// file beside it. Returns its throughput in MiB/s; the caller checks that
// pigz is installed.
double pigzThroughput(const Options& opt, const fs::path& plain, const fs::path& work) {
    const fs::path out = work / "plain.zz";
    const double time = bestIntoNewFile(opt.runs, out, [&] {
        if (run({"pigz", "-9", "-z", "-c", plain.string()}, "/dev/null", out.string()) != 0) {
            throw std::runtime_error("pigz failed");
        }
    });
    fs::remove(out);
    return mib(fs::file_size(plain)) / time;
}

void benchCompression(const Options& opt, const fs::path& work, Results& results) {
    section("With compression, " + std::to_string(opt.compressSizeMiB) + " MiB, AES-256/GCM (MiB/s of plaintext)");
    const struct {
        const char* name;
        std::uint64_t (*make)(const fs::path&, std::uint64_t);
        bool againstPigz;
    } inputs[] = {{"text", writeTextFile, true},
                  {"random", writeRandomFile, false},
                  {"realtext", writeRealTextFile, true}};
    for (const auto& input : inputs) {
        const std::string name = input.name;
        const fs::path plain = work / "plain.bin";
        const fs::path enc = work / "plain.enc";
        const fs::path dec = work / "plain.dec";
        const std::uint64_t size = input.make(plain, opt.compressSizeMiB << 20);
        const double encTime =
            bestIntoNewFile(opt.runs, enc, [&] { check(encryptWithHeader(plain, enc, 0, true), "encryption"); });
        const double decTime = bestIntoNewFile(opt.runs, dec, [&] { check(decryptWithHeader(enc, dec), "decryption"); });
        const std::string note =
            name == "realtext" ? std::to_string(size >> 20) + " MiB of headers and documentation" : "";
        results.add("compressed_encrypt_" + name, "MiB/s", mib(size) / encTime, note);
        results.add("compressed_decrypt_" + name, "MiB/s", mib(size) / decTime);
        results.add("compressed_size_ratio_" + name, "ratio",
                    static_cast<double>(fs::file_size(enc)) / static_cast<double>(size));
        if (input.againstPigz) {
            // The data region less the tag is the compressed stream.
            const double stream = static_cast<double>(fs::file_size(enc) - FileEncryptor::DATA_OFFSET_WITH_HEADER -
                                                      FileEncryptor::TAG_SIZE);
            results.add("compressed_size_vs_one_thread_" + name, "ratio",
                        stream / static_cast<double>(oneThreadZlibSize(plain)), "zlib level 9 on one thread");
            if (onPath("pigz")) {
                const double pigz = pigzThroughput(opt, plain, work);
                results.add("pigz_" + name, "MiB/s", pigz, "pigz -9 -z, every core");
                results.add("compressed_encrypt_" + name + "_vs_pigz", "ratio", (mib(size) / encTime) / pigz);
            } else {
                results.skip("compressed_encrypt_" + name + "_vs_pigz", "pigz not installed");
            }
        }
        fs::remove(plain);
        fs::remove(enc);
        fs::remove(dec);
    }
}

struct KdfRow {
    std::uint64_t m, t, p; // Argon2id: KiB, iterations, lanes; Scrypt: N, r, p
};

void benchKdf(const Options& opt, const fs::path& work, Results& results) {
    section("Key derivation (seconds)");
    const std::string password = "correct horse battery staple";
    const std::string saltText(64, 's'); // printable, so the reference command can take it
    const int maxStrength = opt.strength2 ? 2 : 1;
    const bool haveArgon2 = onPath("argon2");
    const bool havePython = onPath("python3");
    const fs::path passwordFile = work / "password.txt";
    {
        std::ofstream(passwordFile, std::ios::binary) << password;
    }

    for (const std::string& family : kKdfs) {
        for (int strength = 0; strength <= maxStrength; ++strength) {
            const std::string name = slug(family) + "_s" + std::to_string(strength);
            KeyManager keys;
            keys.kdf.strength = static_cast<std::uint64_t>(strength);
            OptionFlags flags;
            flags.set(OPT_DECRYPT);
            keys.params.salt.assign(saltText.begin(), saltText.end());
            const int runs = strength == 2 ? 1 : opt.runs;
            const double ours = best(runs, [&] {
                check(keys.derive_key(password, keys.kdf, keys.params, flags, family, ""), "key derivation");
            });
            results.add("kdf_" + name, "s", ours);
            const KdfRow row{keys.kdf.param1, keys.kdf.param2, keys.kdf.param3};

            if (family == "Argon2id") {
                if (!haveArgon2) {
                    results.skip("reference_" + name, "argon2 not installed");
                    continue;
                }
                const double reference = best(runs, [&] {
                    run({"argon2", saltText, "-id", "-t", std::to_string(row.t), "-k", std::to_string(row.m), "-p",
                         std::to_string(row.p), "-l", "32", "-r"},
                        passwordFile.string());
                });
                results.add("reference_" + name, "s", reference, "argon2 command, whole process");
                results.add(name + "_vs_reference", "ratio", ours / reference);
            } else {
                if (!havePython) {
                    results.skip("reference_" + name, "python3 not installed");
                    continue;
                }
                // Timed inside Python, so its start-up does not count.
                std::ostringstream script;
                script << "python3 -c \"import hashlib,time\nbest=1e9\nfor _ in range(" << runs
                       << "):\n t=time.perf_counter(); hashlib.scrypt(b'" << password << "', salt=b'" << saltText
                       << "', n=" << row.m << ", r=" << row.t << ", p=" << row.p
                       << ", maxmem=2**31-1, dklen=32); best=min(best,time.perf_counter()-t)\nprint(best)\"";
                const std::string printed = capture(script.str() + " 2>/dev/null");
                if (printed.empty()) {
                    results.skip("reference_" + name, "hashlib.scrypt refused these parameters");
                    continue;
                }
                const double reference = std::stod(printed);
                results.add("reference_" + name, "s", reference, "python hashlib.scrypt");
                results.add(name + "_vs_reference", "ratio", ours / reference);
            }
        }
    }
}

void benchPeers(const Options& opt, const fs::path& work, Results& results) {
    section("Peers on the same " + std::to_string(opt.sizeMiB) + " MiB file (MiB/s)");
    const std::uint64_t size = opt.sizeMiB << 20;
    const fs::path plain = work / "plain.bin";
    if (!fs::exists(plain) || fs::file_size(plain) != size) {
        writeRandomFile(plain, size);
    }

    if (onPath("age") && onPath("age-keygen")) {
        const fs::path identity = work / "age-key.txt";
        run({"age-keygen", "-o", identity.string()});
        std::string recipient = capture("age-keygen -y " + identity.string());
        recipient.erase(recipient.find_last_not_of(" \n") + 1);
        const fs::path ours = work / "p.ours";
        const fs::path oursOut = work / "p.ours.out";
        const fs::path aged = work / "p.age";
        const fs::path agedOut = work / "p.age.out";
        // Ours and age in turn, so that their ratios compare runs of the
        // same moments.
        const std::vector<double> times = bestInTurn(
            opt.runs,
            {intoNewFile(ours, [&] { check(encryptWithHeader(plain, ours, 0, false), "encryption"); }),
             intoNewFile(aged, [&] { run({"age", "-r", recipient, "-o", aged.string(), plain.string()}); }),
             intoNewFile(oursOut, [&] { check(decryptWithHeader(ours, oursOut), "decryption"); }),
             intoNewFile(agedOut,
                         [&] { run({"age", "-d", "-i", identity.string(), "-o", agedOut.string(), aged.string()}); })});
        results.add("age_encrypt", "MiB/s", mib(size) / times[1], "X25519 recipient, no key derivation");
        results.add("age_decrypt", "MiB/s", mib(size) / times[3]);
        results.add("aes_encrypt_vs_age", "ratio", times[1] / times[0], "AES-256/GCM file rows timed in turn with age");
        results.add("aes_decrypt_vs_age", "ratio", times[3] / times[2], "AES-256/GCM file rows timed in turn with age");
        for (const fs::path& file : {ours, oursOut, aged, agedOut}) {
            fs::remove(file);
        }
    } else {
        results.skip("age_encrypt", "age not installed");
        results.skip("age_decrypt", "age not installed");
    }

    if (onPath("gpg")) {
        const fs::path home = work / "gnupg";
        fs::create_directories(home);
        fs::permissions(home, fs::perms::owner_all, fs::perm_options::replace);
        const std::vector<std::string> common = {"gpg", "--homedir", home.string(), "--batch", "--yes",
                                                 "--pinentry-mode", "loopback", "--passphrase", "bench"};
        auto with = [&](std::vector<std::string> extra) {
            std::vector<std::string> argv = common;
            argv.insert(argv.end(), extra.begin(), extra.end());
            return argv;
        };
        const double enc = bestIntoNewFile(opt.runs, work / "p.gpg", [&] {
            run(with({"--symmetric", "--cipher-algo", "AES256", "--compress-algo", "none", "-o",
                      (work / "p.gpg").string(), plain.string()}));
        });
        const double dec = bestIntoNewFile(opt.runs, work / "p.gpg.out", [&] {
            run(with({"-o", (work / "p.gpg.out").string(), "-d", (work / "p.gpg").string()}));
        });
        results.add("gpg_encrypt", "MiB/s", mib(size) / enc, "AES256, no compression");
        results.add("gpg_decrypt", "MiB/s", mib(size) / dec);
        fs::remove(work / "p.gpg");
        fs::remove(work / "p.gpg.out");
    } else {
        results.skip("gpg_encrypt", "gpg not installed");
        results.skip("gpg_decrypt", "gpg not installed");
    }

}

// How a decryption run finds a file without the header: every strength from
// low to high and, at each, Argon2id then Scrypt, each key tried with every
// cipher until one verifies.
void benchSearch(const Options& opt, const fs::path& work, Results& results) {
    section("Search for a small file without the header, made with Scrypt at strength 0 and Twofish (seconds)");
    const std::string password = "correct horse battery staple";
    const fs::path plain = work / "small.txt";
    const fs::path enc = work / "small.enc";
    {
        std::ofstream(plain, std::ios::binary) << "A small file that says little, but says it twice. "
                                               << "A small file that says little, but says it twice.\n";
    }
    FileEncryptor fe;
    {
        KeyManager keys;
        keys.flags.set(OPT_ENCRYPT);
        keys.kdf.strength = 0;
        check(keys.derive_key(password, keys.kdf, keys.params, keys.flags, "Scrypt", ""), "key derivation");
        check(fe.encrypt(keys, plain, enc, "Twofish/GCM", keys.flags, kRewrite), "encryption");
    }
    const double time = best(opt.runs, [&] {
        KeyManager keys;
        std::atomic<bool> found{false};
        for (std::uint64_t strength = 0; strength <= 2 && !found; ++strength) {
            for (const std::string& family : kKdfs) {
                if (found) {
                    break;
                }
                keys.flags.reset();
                keys.flags.set(OPT_DECRYPT);
                fe.read_encryption_data(enc, keys.params, &keys.header);
                keys.kdf.strength = strength;
                check(keys.derive_key(password, keys.kdf, keys.params, keys.flags, family, ""), "key derivation");
                fe.decrypt(keys, enc, work / "small.dec", "", keys.flags, kCiphers, found, kRewrite);
            }
        }
        if (!found) {
            throw std::runtime_error("the search did not find the file");
        }
    });
    results.add("search_scrypt_s0_twofish", "s", time, "Argon2id s0 tried first, then Scrypt s0");

    // The same search for a large file, with the key known: what the
    // attempts themselves cost. Twofish verifies in the sixth attempt; a
    // wrong key runs all eight.
    section("Search for a " + std::to_string(opt.searchSizeMiB) +
            " MiB file without the header, Twofish, key known (seconds)");
    const fs::path large = work / "large.bin";
    const fs::path largeEnc = work / "large.enc";
    writeRandomFile(large, opt.searchSizeMiB << 20);
    {
        KeyManager keys = benchKeys();
        OptionFlags flags;
        flags.set(OPT_ENCRYPT);
        check(fe.encrypt(keys, large, largeEnc, "Twofish/GCM", flags, kRewrite), "encryption");
    }
    fs::remove(large);
    auto searchWith = [&](std::uint8_t keyByte) {
        KeyManager keys = benchKeys();
        keys.params.key.assign(keys.params.key.size(), keyByte);
        fe.read_encryption_data(largeEnc, keys.params, &keys.header);
        OptionFlags flags;
        flags.set(OPT_DECRYPT);
        std::atomic<bool> found{false};
        const std::uint64_t status =
            fe.decrypt(keys, largeEnc, work / "large.dec", "", flags, kCiphers, found, kRewrite);
        fs::remove(work / "large.dec");
        return status;
    };
    const std::uint8_t rightKey = benchKeys().params.key[0];
    results.add("search_file_twofish_found", "s", best(opt.runs, [&] { check(searchWith(rightKey), "search"); }));
    results.add("search_file_wrong_key", "s", best(opt.runs, [&] {
                    if (searchWith(static_cast<std::uint8_t>(rightKey + 1)) != RESULT_AUTH_FAILED) {
                        throw std::runtime_error("a wrong key did not fail the search");
                    }
                }));
    fs::remove(largeEnc);
}

#ifdef QUORVANE_BENCH_RUNS
// The view of a run with no window: it shows nothing and asks nothing. A
// failed check or file, or a question, ends the bench instead, whose figure
// would not be a whole run's.
FileRunView windowlessView() {
    FileRunView view;
    view.checkFailed = [](const char* textKey, const char*) {
        throw std::runtime_error(std::string("the run ended with ") + textKey);
    };
    view.fileFailed = [](const char* textKey, const fs::path& path) {
        throw std::runtime_error(std::string(textKey) + " " + path.string());
    };
    view.askOverwrite = [](const char*, const fs::path&) -> bool {
        throw std::runtime_error("an output of an earlier run was still there");
    };
    view.showStatus = [](const RunStatus&) {};
    view.setProgress = [](int) {};
    view.collectMouseEntropy = [] { return std::optional<SecureBytes>(); };
    view.clearPasswords = [] {};
    view.stopRequested = [] { return false; };
    view.clearStop = [] {};
    return view;
}

FileRunSelection runSelection(const std::vector<fs::path>& inputs, const fs::path& outputFolder,
                              const std::string& password) {
    FileRunSelection files;
    files.inputs = inputs;
    files.outputFolder = outputFolder;
    files.password.assign(password.begin(), password.end());
    files.kdfNames = nameMapWithAuto(KDF_NAMES);
    files.cipherNames = nameMapWithAuto(CIPHER_NAMES);
    return files;
}

// The files of one encryption run, with `kdf` at strength 0 and Twofish,
// written into `folder`.
std::vector<fs::path> encryptOneRun(const std::vector<fs::path>& plain, const fs::path& folder,
                                    const std::string& password, const std::string& kdf, bool header) {
    fs::create_directories(folder);
    EncryptionSnapshot page;
    page.files = runSelection(plain, folder, password);
    page.passwordEmpty = false;
    page.header = header;
    // With the header the choices hold no "Auto".
    const int kdfIndex = kdf == KDF_NAMES[0] ? 0 : 1;
    page.kdfChoice = {kdf, header ? kdfIndex : kdfIndex + 1};
    page.cipherChoice = {"Twofish/GCM", header ? 2 : 3};
    runEncryption(page, windowlessView());
    std::vector<fs::path> encrypted;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        encrypted.push_back(folder / (std::to_string(i + 1) + "_" + plain[i].filename().string()));
    }
    return encrypted;
}

// One decryption run over `inputs`, as the Decrypt button starts it, into a
// folder emptied before each run.
Timed decryptionRun(const std::vector<fs::path>& inputs, const fs::path& outputFolder, const std::string& password) {
    auto page = std::make_shared<DecryptionSnapshot>();
    page->files = runSelection(inputs, outputFolder, password);
    page->passwordEmpty = false;
    page->strengthSpan = 2;
    return Timed{[page] { runDecryption(*page, windowlessView()); },
                 [outputFolder] {
                     fs::remove_all(outputFolder);
                     fs::create_directories(outputFolder);
                 }};
}
#endif

// The files that one encryption run wrote share its salt and key: decrypting
// all of them should cost little more than decrypting one.
void benchRuns(const Options& opt, const fs::path& work, Results& results) {
    section("Decrypting the 20 files of one encryption run against one of them, strength 0 (seconds; ratio goal: "
            "at most 1.5)");
    const struct {
        const char* row;
        const char* kdf;
        bool header;
    } cases[] = {{"header", "Argon2id", true}, {"search", "Scrypt", false}};
#ifndef QUORVANE_BENCH_RUNS
    (void)opt;
    (void)work;
    for (const auto& c : cases) {
        results.skip(std::string("decrypt_run_of_20_vs_one_") + c.row, "built without the runs");
    }
#else
    const std::string password = "correct horse battery staple";
    const fs::path folder = work / "runs";
    std::vector<fs::path> plain;
    for (int i = 0; i < 20; ++i) {
        plain.push_back(folder / "plain" / ("file" + std::to_string(i) + ".txt"));
        fs::create_directories(plain.back().parent_path());
        writeTextFile(plain.back(), 16 << 10);
    }
    for (const auto& c : cases) {
        const std::string row = c.row;
        const std::vector<fs::path> encrypted = encryptOneRun(plain, folder / row, password, c.kdf, c.header);
        const std::vector<double> times =
            bestInTurn(opt.runs, {decryptionRun({encrypted.front()}, folder / "one", password),
                                  decryptionRun(encrypted, folder / "twenty", password)});
        const std::string how = c.header ? std::string("with the header, ") + c.kdf
                                         : std::string("searched, made with ") + c.kdf;
        results.add("decrypt_one_of_run_" + row, "s", times[0], how + " and Twofish, 16 KiB");
        results.add("decrypt_run_of_20_" + row, "s", times[1]);
        results.add("decrypt_run_of_20_vs_one_" + row, "ratio", times[1] / times[0],
                    "timed in turn; goal: at most 1.5");
    }
    fs::remove_all(folder);
#endif
}

// This process's own peak resident memory in KiB (VmHWM). The kernel's
// figure for a finished child would also take in the parent's peak up to
// the moment the child started its program.
long ownPeakResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// The child of benchMemory: one file operation, nothing else, then its own
// peak resident memory on its standard output.
int fileOperationAsChild(const std::string& operation, const fs::path& in, const fs::path& out) {
    const std::uint64_t status =
        operation == "--encrypt-child" ? encryptWithHeader(in, out, 0, true) : decryptWithHeader(in, out);
    if (status != RESULT_OK) {
        return 1;
    }
    std::cout << ownPeakResidentKiB() << "\n";
    return 0;
}

// Runs one file operation in a child of this program; returns the child's
// peak resident memory in MiB.
double peakOfChild(const std::string& operation, const fs::path& in, const fs::path& out) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string printed = capture("'" + self + "' " + operation + " '" + in.string() + "' '" + out.string() + "'");
    if (printed.empty() || std::stol(printed) <= 0) {
        throw std::runtime_error("the child of " + operation + " failed");
    }
    return static_cast<double>(std::stol(printed)) / 1024.0;
}

// Peak resident memory of a file operation, measured in a child process.
void benchMemory(const Options& opt, const fs::path& work, Results& results) {
    section("Peak resident memory, " + std::to_string(opt.zerosMiB) + " MiB of zeros, compressed (MiB)");
    const fs::path zeros = work / "zeros.bin";
    const fs::path enc = work / "zeros.enc";
    const fs::path dec = work / "zeros.dec";
    {
        std::ofstream(zeros, std::ios::binary | std::ios::trunc);
    }
    fs::resize_file(zeros, opt.zerosMiB << 20); // sparse: reads as zeros
    results.add("compressed_encrypt_zeros_peak_rss", "MiB", peakOfChild("--encrypt-child", zeros, enc),
                std::to_string(ParallelDeflate::default_workers()) + " compression workers");
    fs::remove(zeros);

    const double decryptPeak = peakOfChild("--decrypt-child", enc, dec);
    if (fs::file_size(dec) != (opt.zerosMiB << 20)) {
        throw std::runtime_error("the decrypting child wrote a file of the wrong size");
    }
    results.add("compressed_decrypt_zeros_peak_rss", "MiB", decryptPeak,
                std::to_string(fs::file_size(enc) >> 10) + " KiB file");
    fs::remove(enc);
    fs::remove(dec);
}

// The hasher's digests of a whole file against the tools a user would reach
// for, on the same file in the same run: each tool as a whole process.
struct HashTool {
    std::string name; // the row's suffix
    std::vector<std::string> argv; // the file's path follows
};

struct HashRow {
    const char* algorithm; // the engine's name
    const char* slug;
    std::vector<HashTool> tools;
};

// The first word of a tool's output line, lower-case hexadecimal.
std::string printedDigest(const HashTool& tool, const fs::path& file) {
    std::string command;
    for (const std::string& arg : tool.argv) {
        command += arg + " ";
    }
    std::string out = capture(command + "'" + file.string() + "' 2>/dev/null");
    // openssl prints "NAME(path)= digest", coreutils "digest  path".
    const std::size_t equals = out.find("= ");
    out = equals == std::string::npos ? out : out.substr(equals + 2);
    return out.substr(0, out.find_first_of(" \n"));
}

void benchHash(const Options& opt, const fs::path& work, Results& results) {
    section("Digests of a " + std::to_string(opt.sizeMiB) +
            " MiB file: getHashFile (MiB/s), and its ratio to each tool (higher is faster)");
    const std::uint64_t size = opt.sizeMiB << 20;
    const fs::path plain = work / "plain.bin";
    if (!fs::exists(plain) || fs::file_size(plain) != size) {
        writeRandomFile(plain, size);
    }

    const auto openssl = [](const char* digest) { return HashTool{"openssl", {"openssl", "dgst", digest}}; };
    const std::vector<HashRow> rows = {
        {"SHA-3(512)", "sha3_512", {openssl("-sha3-512")}},
        {"SHA-512", "sha512", {{"sha512sum", {"sha512sum"}}, openssl("-sha512")}},
        {"SHA-256", "sha256", {{"sha256sum", {"sha256sum"}}, openssl("-sha256")}},
        {"Skein-512(512)", "skein_512", {}},
        {"BLAKE2b(512)", "blake2b_512", {{"b2sum", {"b2sum"}}, openssl("-blake2b512")}},
        {"BLAKE2s(256)", "blake2s_256", {openssl("-blake2s256")}},
    };

    for (const HashRow& row : rows) {
        SecureBytes digest;
        const auto hashFile = [&] { digest = getHashFile(plain, row.algorithm); };
        hashFile();
        if (digest.empty()) {
            throw std::runtime_error(std::string("getHashFile failed for ") + row.algorithm);
        }
        // The tools that are there and agree with getHashFile; a tool that
        // gives another digest is measuring something else.
        std::vector<const HashTool*> tools;
        for (const HashTool& tool : row.tools) {
            const std::string name = std::string("hash_") + row.slug + "_vs_" + tool.name;
            if (!onPath(tool.argv.front())) {
                results.skip(name, tool.argv.front() + " not installed");
            } else if (printedDigest(tool, plain) != Botan::hex_encode(digest, false)) {
                results.skip(name, tool.name + " gives another digest");
            } else {
                tools.push_back(&tool);
            }
        }
        // Runs of getHashFile and of the tools take turns, so that a change
        // in the machine's load meanwhile falls on both.
        double ours = 1e300;
        std::vector<double> theirs(tools.size(), 1e300);
        for (int i = 0; i < opt.runs; ++i) {
            ours = std::min(ours, seconds(hashFile));
            for (std::size_t t = 0; t < tools.size(); ++t) {
                std::vector<std::string> argv = tools[t]->argv;
                argv.push_back(plain.string());
                theirs[t] = std::min(theirs[t], seconds([&] { run(argv); }));
            }
        }
        results.add(std::string("hash_") + row.slug, "MiB/s", mib(size) / ours);
        if (row.tools.empty()) {
            results.skip(std::string("hash_") + row.slug + "_vs_tool", "no installed tool computes it");
        }
        for (std::size_t t = 0; t < tools.size(); ++t) {
            results.add(std::string("hash_") + row.slug + "_vs_" + tools[t]->name, "ratio", theirs[t] / ours,
                        "getHashFile throughput over the tool's");
        }
    }
}

// The window's own runs, started by their buttons, while a 10 ms timer
// ticks on the GUI thread: the longest gap between two ticks.
void benchGui(const Options& opt, const fs::path& work, Results& results) {
    section("Longest gap between two ticks of a 10 ms timer on the GUI thread during a run, " +
            std::to_string(opt.sizeMiB) + " MiB (ms, goal: under 50)");
    const std::vector<std::string> rows = {"gui_gap_encrypt_ms", "gui_gap_search_ms", "gui_gap_hash_ms"};
    const auto skipAll = [&](const std::string& why) {
        for (const std::string& row : rows) {
            results.skip(row, why);
        }
    };
#ifndef QUORVANE_GUI_BENCH
    (void)work;
    skipAll("built without the window");
#else
    std::string display;
    if (onPath("xvfb-run")) {
        display = "xvfb-run -a -s '-screen 0 1280x1024x24 -nolisten tcp' ";
    } else if (std::getenv("DISPLAY") == nullptr) {
        skipAll("no display: neither xvfb-run nor $DISPLAY");
        return;
    }
    const std::uint64_t size = opt.sizeMiB << 20;
    const fs::path plain = work / "plain.bin";
    if (!fs::exists(plain) || fs::file_size(plain) != size) {
        writeRandomFile(plain, size);
    }
    const std::string out = capture(display + "'" QUORVANE_GUI_BENCH "' --input '" + plain.string() + "'");
    std::map<std::string, double> gaps;
    std::istringstream lines(out);
    for (std::string name; lines >> name;) {
        double ms = 0;
        if (lines >> ms) {
            gaps[name] = ms;
        }
    }
    const char* const runs[] = {"encryption, Twofish, Scrypt, no header", "decryption by the search",
                                "the six digests of the file"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (gaps.count(rows[i]) != 0) {
            results.add(rows[i], "ms", gaps[rows[i]], runs[i]);
        } else {
            results.skip(rows[i], "the window's bench failed; its messages are above");
        }
    }
#endif
}

Options parse(int argc, char** argv) {
    Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                throw std::runtime_error(arg + " needs a value");
            }
            return argv[++i];
        };
        if (arg == "--size-mib") {
            opt.sizeMiB = std::stoull(value());
        } else if (arg == "--compress-size-mib") {
            opt.compressSizeMiB = std::stoull(value());
        } else if (arg == "--search-size-mib") {
            opt.searchSizeMiB = std::stoull(value());
        } else if (arg == "--zeros-mib") {
            opt.zerosMiB = std::stoull(value());
        } else if (arg == "--runs") {
            opt.runs = std::max(1, std::stoi(value()));
        } else if (arg == "--strength2") {
            opt.strength2 = true;
        } else if (arg == "--out") {
            opt.out = value();
        } else if (arg == "--only") {
            std::stringstream list(value());
            for (std::string s; std::getline(list, s, ',');) {
                opt.only.insert(s);
            }
        } else {
            throw std::runtime_error("unknown option " + arg);
        }
    }
    return opt;
}

} // namespace

int main(int argc, char** argv) {
    // The program's memory settings, in the children that measure its peak
    // memory too.
    keepFreedMemoryForReuse();
    if (argc == 4 && (std::string(argv[1]) == "--decrypt-child" || std::string(argv[1]) == "--encrypt-child")) {
        return fileOperationAsChild(argv[1], argv[2], argv[3]);
    }
    // Measure key derivation as the program runs it.
    restartWithHugePagesIfUseful(argv);
    try {
        const Options opt = parse(argc, argv);
        Results results(opt.out);
        const fs::path work = makeWorkFolder();
        std::cout << "Work folder: " << work << ", best of " << opt.runs << " runs\n";
        struct Cleanup {
            fs::path path;
            ~Cleanup() {
                std::error_code ec;
                fs::remove_all(path, ec);
            }
        } cleanup{work};

        if (opt.wants("bulk")) {
            benchBulk(opt, work, results);
        }
        if (opt.wants("compression")) {
            benchCompression(opt, work, results);
        }
        if (opt.wants("memory")) {
            benchMemory(opt, work, results);
        }
        if (opt.wants("kdf")) {
            benchKdf(opt, work, results);
        }
        if (opt.wants("peers")) {
            benchPeers(opt, work, results);
        }
        if (opt.wants("search")) {
            benchSearch(opt, work, results);
        }
        if (opt.wants("runs")) {
            benchRuns(opt, work, results);
        }
        if (opt.wants("hash")) {
            benchHash(opt, work, results);
        }
        if (opt.wants("gui")) {
            benchGui(opt, work, results);
        }
        std::cout << "\nResults: " << opt.out << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "bench: " << e.what() << "\n";
        return 1;
    }
}
