// LotImage as bytes: what a batch worker sends the collecting process, so
// that process adds an image to the statistics without parsing its row. The
// bytes never leave the run: native byte order, no version.
#include <zub_cal_host/lot/lot_stats.h>

#include <cstring>
#include <type_traits>

namespace zubcal {
namespace {

class WireWriter {
  public:
    explicit WireWriter(std::string &out) : out_(out) {}

    template <typename T>
    requires std::is_trivially_copyable_v<T>
    void put(const T &value) { out_.append(reinterpret_cast<const char *>(&value), sizeof value); }
    void put(const std::string &s) {
        put(static_cast<uint32_t>(s.size()));
        out_ += s;
    }
    template <typename T>
    void put(const std::optional<T> &value) {
        put(value.has_value());
        if (value) {
            put(*value);
        }
    }

  private:
    std::string &out_;
};

class WireReader {
  public:
    explicit WireReader(std::string_view in) : in_(in) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return in_.empty(); }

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
        uint32_t size = 0;
        get(size);
        if (!take(size)) return;
        s.assign(in_.data() - size, size);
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

// Every member, in one order for both directions.
template <typename Io, typename Image>
void each_member(Io &io, Image &image) {
    io.visit(image.file, image.plugin, image.error, image.ok);
    io.visit(image.serialNumber, image.contentHash, image.noImageSize, image.wbUnitRG,
             image.wbUnitBG, image.wbUnitGrGb);
    io.visit(image.wbRGWindow, image.wbBGWindow, image.wbGolden, image.rOverG, image.bOverG,
             image.afInf, image.afMacro);
    for (size_t k = 0; k < image.lscCentre.size(); ++k) {
        io.visit(image.lscCentre[k], image.lscCornerRatio[k]);
    }
    io.visit(image.pdafLeftMean, image.pdafRightMean, image.dccMean);
}

struct Encode {
    WireWriter w;
    template <typename... T>
    void visit(const T &...members) {
        (w.put(members), ...);
    }
};

struct Decode {
    WireReader r;
    template <typename... T>
    void visit(T &...members) {
        (r.get(members), ...);
    }
};

}  // namespace

std::string encode_lot_image(const LotImage &image) {
    std::string out;
    Encode e{WireWriter(out)};
    each_member(e, image);
    e.w.put(static_cast<uint32_t>(image.status.size()));
    for (const auto &[word, name] : image.status) {
        e.w.put(word);
        e.w.put(name);
    }
    return out;
}

bool decode_lot_image(std::string_view bytes, LotImage &image) {
    Decode d{WireReader(bytes)};
    each_member(d, image);
    uint32_t words = 0;
    d.r.get(words);
    image.status.clear();
    for (uint32_t i = 0; i < words && d.r.ok(); ++i) {
        std::string word, name;
        d.r.get(word);
        d.r.get(name);
        image.status.emplace_back(std::move(word), std::move(name));
    }
    return d.r.ok() && d.r.atEnd();
}

}  // namespace zubcal
