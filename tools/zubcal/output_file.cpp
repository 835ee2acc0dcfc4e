#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zub_cal_host/core/text_escape.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "commands.h"
#include "interrupt_cleanup.h"

namespace zubcal::tool {
namespace {

constexpr size_t kFlushAt = 1 << 16;

bool write_all(int fd, const char *data, size_t size, int &error) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

mode_t creation_mode() {
    // What open(..., 0666) would have given: the temporary file starts 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool is_standard_output(const std::filesystem::path &file) { return file == "-"; }

}  // namespace

// An existing file is replaced as cp would write it: only when the user may
// write it, keeping its owner and mode, and through a symbolic link at the
// file the link names (replacing the link would leave that file as it was).
void OutputFile::prepare_replacing(const struct stat &st) {
    std::error_code ec;
    target_ = std::filesystem::canonical(file_, ec);
    if (ec) {
        fail(ec.value());
    }
    const int probe = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (probe < 0) {
        fail(errno);
    }
    ::close(probe);
    owner_ = {st.st_uid, st.st_gid};
}

OutputFile::OutputFile(std::filesystem::path file) : file_(std::move(file)), target_(file_) {
    if (is_standard_output(file_)) {
        // "-": standard output, after what std::cout holds so far.
        std::cout.flush();
        direct_ = true;
        writing_ = "/dev/stdout";
        fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0) {
            fail(errno);
        }
        return;
    }
    struct stat st {};
    const bool exists = ::stat(file_.c_str(), &st) == 0;
    direct_ = exists && !S_ISREG(st.st_mode);
    if (exists && !direct_) {
        prepare_replacing(st);
    }
    // A file written anew keeps the mode of the one it replaces.
    mode_ = exists ? (st.st_mode & 07777) : creation_mode();
    if (direct_) {
        writing_ = file_;
        // A FIFO nobody reads is refused (ENXIO) instead of waited for.
        fd_ = ::open(file_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd_ >= 0) {
            ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        }
    } else {
        const std::filesystem::path dir = target_.parent_path();
        std::string tmpl = (dir / ("." + target_.filename().native() + ".XXXXXX")).native();
        // Registered as soon as it exists, so that an interruption removes it.
        const SignalsHeld held;
        fd_ = ::mkostemp(tmpl.data(), O_CLOEXEC);
        if (fd_ >= 0) {
            registrySlot_ = register_temporary_file(tmpl.c_str());
        }
        writing_ = tmpl;
    }
    if (fd_ < 0) {
        fail(errno);
    }
    struct stat made {};
    if (owner_ && ::fstat(fd_, &made) == 0 &&
        (made.st_uid != owner_->first || made.st_gid != owner_->second) &&
        ::fchown(fd_, owner_->first, owner_->second) != 0) {
        const int error = errno;
        // No destructor runs for an object whose constructor throws.
        discard();
        throw Error(file_name_text(file_),
                    std::string("cannot write it keeping its owner: ") + std::strerror(error));
    }
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!committed_ && !direct_) {
        ::unlink(writing_.c_str());
    }
    forget_temporary_file(registrySlot_);
    registrySlot_ = -1;
}

struct stat OutputFile::writing_stat() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        st.st_ino = 0;
    }
    return st;
}

void OutputFile::write(std::string_view bytes) {
    buffer_.append(bytes);
    if (buffer_.size() >= kFlushAt) {
        flush();
    }
}

void OutputFile::write_stream(const std::function<void(std::ostream &)> &fill) {
    // Hands every chunk the stream fills on to write().
    struct Forward : std::streambuf {
        explicit Forward(OutputFile &out) : out_(out) {}
        std::streamsize xsputn(const char *s, std::streamsize n) override {
            out_.write(std::string_view(s, static_cast<size_t>(n)));
            return n;
        }
        int_type overflow(int_type c) override {
            if (c != traits_type::eof()) {
                const char ch = traits_type::to_char_type(c);
                out_.write(std::string_view(&ch, 1));
            }
            return traits_type::not_eof(c);
        }
        OutputFile &out_;
    } forward(*this);
    std::ostream stream(&forward);
    fill(stream);
}

void OutputFile::flush() {
    if (error_ == 0) {
        write_all(fd_, buffer_.data(), buffer_.size(), error_);
    }
    buffer_.clear();
}

void OutputFile::commit() {
    flush();
    if (error_ != 0) {
        fail(error_);
    }
    if (!direct_ && ::fchmod(fd_, mode_) != 0) {
        fail(errno);
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        fail(errno);
    }
    if (!direct_ && ::rename(writing_.c_str(), target_.c_str()) != 0) {
        fail(errno);
    }
    committed_ = true;
    forget_temporary_file(registrySlot_);
    registrySlot_ = -1;
}

void OutputFile::fail(int error) const {
    throw Error(is_standard_output(file_) ? std::string("standard output") : file_name_text(file_),
                std::string("cannot write: ") + std::strerror(error));
}

void write_whole_file(const std::filesystem::path &file, std::span<const uint8_t> bytes) {
    OutputFile out(file);
    out.write(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
    out.commit();
}

namespace {

class StandardOutputBuffer : public std::streambuf {
  public:
    int error() const { return error_; }

  protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            buffer_.push_back(traits_type::to_char_type(c));
            flush_if_full();
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char *s, std::streamsize n) override {
        buffer_.append(s, static_cast<size_t>(n));
        flush_if_full();
        return n;
    }
    int sync() override {
        flush();
        return error_ == 0 ? 0 : -1;
    }

  private:
    void flush_if_full() {
        if (buffer_.size() >= kFlushAt) {
            flush();
        }
    }
    void flush() {
        if (error_ == 0 && !buffer_.empty()) {
            write_all(STDOUT_FILENO, buffer_.data(), buffer_.size(), error_);
        }
        buffer_.clear();
    }
    std::string buffer_;
    int error_ = 0;
};

// Never destroyed: the standard streams are flushed at exit after static
// objects are gone, and std::cout must still have its buffer then.
StandardOutputBuffer &standard_output_buffer() {
    static auto *buffer = new StandardOutputBuffer;
    return *buffer;
}

}  // namespace

void route_standard_output() { std::cout.rdbuf(&standard_output_buffer()); }

void check_standard_output() {
    std::cout.flush();
    std::fflush(stdout);
    const int error = standard_output_buffer().error();
    if (error == 0 && std::cout.good()) {
        return;
    }
    std::cout.clear();
    throw Error("standard output", error != 0 ? std::strerror(error) : "write error");
}

}  // namespace zubcal::tool
