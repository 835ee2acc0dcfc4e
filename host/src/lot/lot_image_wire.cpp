// LotImage as bytes: what a batch worker sends the collecting process, so
// that process adds an image to the statistics without parsing its row.
#include <zub_cal_host/lot/lot_stats.h>
#include <zub_cal_host/lot/wire.h>

namespace zubcal {
namespace {

// Every member, in one order for both directions.
template <typename Io, typename Image>
void each_member(Io &io, Image &image) {
    io.visit(image.file, image.plugin, image.error, image.ok);
    io.visit(image.serialNumber, image.contentHash, image.noImageSize, image.wbGolden);
    io.visit(image.values, image.windows);
}

struct Encode {
    WireWriter &w;
    template <typename... T>
    void visit(const T &...members) {
        (w.put(members), ...);
    }
};

struct Decode {
    WireReader &r;
    template <typename... T>
    void visit(T &...members) {
        (r.get(members), ...);
    }
};

}  // namespace

void encode_lot_image(WireWriter &out, const LotImage &image) {
    Encode e{out};
    each_member(e, image);
    out.put(static_cast<uint32_t>(image.status.size()));
    for (const auto &[word, name] : image.status) {
        out.put(word);
        out.put(name);
    }
}

bool decode_lot_image(WireReader &in, LotImage &image) {
    Decode d{in};
    each_member(d, image);
    uint32_t words = 0;
    in.get(words);
    // An image read into again keeps its texts' room: a lot's images are
    // read one after another into one.
    size_t read = 0;
    for (; read < words && in.ok(); ++read) {
        if (read == image.status.size()) image.status.emplace_back();
        in.get(image.status[read].first);
        in.get(image.status[read].second);
    }
    image.status.resize(read);
    return in.ok();
}

std::string encode_lot_image(const LotImage &image) {
    std::string out;
    WireWriter w(out);
    encode_lot_image(w, image);
    return out;
}

bool decode_lot_image(std::string_view bytes, LotImage &image) {
    WireReader r(bytes);
    return decode_lot_image(r, image) && r.atEnd();
}

}  // namespace zubcal
