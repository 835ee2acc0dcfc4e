// LotImage as bytes: what a batch worker sends the collecting process, so
// that process adds an image to the statistics without parsing its row.
#include <zub_cal_host/core/wire.h>
#include <zub_cal_host/lot/lot_stats.h>

namespace zubcal {
namespace {

// Every member, in one order for both directions.
template <typename Io, typename Image>
void each_member(Io &io, Image &image) {
    io.visit(image.file, image.plugin, image.error, image.ok, image.status);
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
}

bool decode_lot_image(WireReader &in, LotImage &image) {
    Decode d{in};
    each_member(d, image);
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
