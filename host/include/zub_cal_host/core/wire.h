// Values as bytes between the processes of one run, and back: every
// message a worker or child process sends its caller, and the caller's
// requests. A text (a message, a part of one) is its length as a uint32,
// then its bytes: the one framing between processes. The bytes never leave
// the run: native byte order, no version, no padding. A reader that finds too
// few bytes, or a bool that is neither 0 nor 1, is no longer ok() and
// reads nothing more.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zubcal {

class WireWriter {
  public:
    explicit WireWriter(std::string &out) : out_(out) {}

    template <typename T>
    requires std::is_trivially_copyable_v<T>
    void put(const T &value) { out_.append(reinterpret_cast<const char *>(&value), sizeof value); }
    void put(std::string_view s) {
        put(static_cast<uint32_t>(s.size()));
        out_ += s;
    }
    void put(const std::string &s) { put(std::string_view(s)); }
    template <typename T>
    void put(const std::optional<T> &value) {
        put(value.has_value());
        if (value) put(*value);
    }
    template <typename T, size_t N>
    void put(const std::array<T, N> &values) {
        for (const T &v : values) put(v);
    }
    // A run of plain values: their count, then their bytes.
    template <typename T>
    requires std::is_trivially_copyable_v<T>
    void put(std::span<const T> values) {
        put(static_cast<uint32_t>(values.size()));
        out_.append(reinterpret_cast<const char *>(values.data()), values.size_bytes());
    }

  private:
    std::string &out_;
};

class WireReader {
  public:
    explicit WireReader(std::string_view in) : in_(in) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return in_.empty(); }
    // What is left, unread.
    std::string_view rest() const { return in_; }

    template <typename T>
    requires std::is_trivially_copyable_v<T>
    void get(T &value) {
        if (!take(sizeof value)) return;
        std::memcpy(&value, in_.data() - sizeof value, sizeof value);
    }
    void get(bool &value) {
        uint8_t byte = 0;
        get(byte);
        ok_ = ok_ && byte <= 1;
        value = byte == 1;
    }
    void get(std::string &s) {
        std::string_view view;
        get(view);
        s.assign(view);
    }
    // A text as a view of the bytes read, valid as long as they are.
    void get(std::string_view &s) {
        uint32_t size = 0;
        get(size);
        if (!take(size)) return;
        s = std::string_view(in_.data() - size, size);
    }
    template <typename T>
    void get(std::optional<T> &value) {
        bool present = false;
        get(present);
        value.reset();
        if (present && ok_) {
            T v{};
            get(v);
            value = v;
        }
    }
    template <typename T, size_t N>
    void get(std::array<T, N> &values) {
        for (T &v : values) get(v);
    }
    template <typename T>
    requires std::is_trivially_copyable_v<T>
    void get(std::vector<T> &values) {
        uint32_t n = 0;
        get(n);
        const size_t bytes = size_t{n} * sizeof(T);
        if (!take(bytes)) return;
        values.resize(n);
        // An empty vector's data() may be null, which memcpy may not take.
        if (n > 0) std::memcpy(values.data(), in_.data() - bytes, bytes);
    }

  private:
    bool take(size_t n) {
        if (!ok_ || in_.size() < n) {
            ok_ = false;
            return false;
        }
        in_.remove_prefix(n);
        return true;
    }
    std::string_view in_;
    bool ok_ = true;
};

}  // namespace zubcal
