// What describing, composing and sealing need from an image's kind: the
// kind's own fields and references. Each kind defines them once, in its
// folder of kinds/; the functions of this room take them as a parameter and
// do the rest (uncovered bytes, the round trip, the size test) the same way
// for every kind.
#pragma once

#include <zub_cal_host/core/json.h>
#include <zub_cal_host/core/plugin_kinds.h>

#include <cstdint>
#include <span>
#include <vector>

namespace zubcal {

struct SealedReference;
namespace description {
class Object;
}

struct ImageKindOps {
    PluginKind kind;
    // An image every decoder of the kind accepts, a distinct value in every
    // field (the image builder's example).
    std::vector<uint8_t> (*goodImage)();
    // The fields of the description, "kind" first; the references are not
    // among them.
    Json (*describeFields)(std::span<const uint8_t> image);
    // The description's top-level "crc" entry; null for a kind whose
    // references sit in its pages' own entries.
    Json (*describeReferences)(std::span<const uint8_t> image);
    // Marks the image offset of every reference byte; `isReference` has
    // the kind's image size.
    void (*markReferences)(std::vector<bool> &isReference);
    // The image of a description of this kind whose "kind" was read:
    // every other key of `doc` must be known to it.
    std::vector<uint8_t> (*compose)(description::Object &doc, bool seal);
    // The image with every reference sealed; `references` gets each one,
    // in image order. `image` has the kind's size.
    std::vector<uint8_t> (*seal)(std::span<const uint8_t> image,
                                 std::vector<SealedReference> &references);
};

// The image of a description already known to be of `kind` (its "kind"
// named it), as compose_image builds it.
std::vector<uint8_t> compose_kind_image(const Json &description, const ImageKindOps &kind,
                                        bool seal);

}  // namespace zubcal
