// Sealing a DW9763/S5K3L6 EEPROM image: the six block references.
#include <zub_cal_host/image/image_seal.h>
#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_image_builder.h>
#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_ops.h>

namespace zubcal::kinds::dw9763_s5k3l6 {

// Keeps two builders over the same input: before is never sealed and supplies the old references,
// while b supplies the new ones. Results are appended to references, so earlier entries in the
// caller's list remain.
std::vector<uint8_t> seal(std::span<const uint8_t> image,
                          std::vector<SealedReference> &references) {
    const DwImageBuilder before(image);
    DwImageBuilder b(image);
    b.seal();
    std::vector<uint8_t> sealed = b.image();
    for (const auto &block : kDwBlocks) {
        SealedReference r{std::string(block.name), before.storedReference(block.id),
                          b.storedReference(block.id)};
        keep_arc_reference(image.subspan(block.first, block.length), block.reference, r, sealed);
        references.push_back(r);
    }
    return sealed;
}

// Flags both bytes of each 16-bit reference and leaves other flags untouched. The vector must
// already reach past the last reference, as it is not resized here.
void mark_references(std::vector<bool> &isReference) {
    for (const auto &block : kDwBlocks) {
        isReference[block.reference] = isReference[block.reference + 1] = true;
    }
}

}  // namespace zubcal::kinds::dw9763_s5k3l6
