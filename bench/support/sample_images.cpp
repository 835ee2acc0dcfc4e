#include "sample_images.h"

namespace zubcal::bench {

std::vector<uint8_t> good_image(PluginKind kind) {
    return std::vector<uint8_t>(plugin_info(kind).imageSize, 0);
}

}  // namespace zubcal::bench
