// Manufacturing information: the module's identity as text, plus the raw
// serial-number file and, in debug mode, a copy of the whole image.
#include <stddef.h>

#include "cal_log.h"
#include "debug_property.h"
#include "dw9763_s5k3l6_decoders.h"
#include "dw9763_s5k3l6_input.h"
#include "mnf_text.h"
#include "plugin_status.h"

namespace {

struct IdName {
    uint8_t id;
    const char *name;
};

struct PairName {
    uint8_t first, second;
    const char *name;
};

// 0xFF has a row of its own, so it yields "N/A" without the warning that an unlisted id such as
// 0x31 causes.
constexpr IdName kActuators[] = {
    {0x30, "Dongwoo"},
    {0x32, "FMA01"},
    {0xFF, "N/A"},
};

constexpr IdName kLenses[] = {
    {0x00, "XuYe"},   {0x20, "Sunnys"}, {0x42, "Largan 50281A3"}, {0x60, "SEMCO"}, {0x80, "ZET"},
    {0xA0, "Genius"}, {0xC0, "AAC"},    {0xD8, "AAC 1350"},       {0xE0, "Kolen"},
};

constexpr PairName kIntegrators[] = {
    {'O', 'F', "OFilm"},
    {'Q', 'T', "Qtech"},
    {'S', 'E', "Semco"},
    {'S', 'U', "Sunny"},
};

constexpr char kUnknown[] = "Unknown";
constexpr char kImageDumpName[] = "zub_dw9763_s5k3l6_cali_dump.bin";
constexpr char kSerialDumpName[] = "serial_number_main.bin";

// Linear scan for an exact match; N is deduced from the table, so rows can be added without
// keeping a count. The result points at a string literal and needs no freeing. A null result means
// no row matched, and the caller must replace it before formatting.
template <size_t N>
const char *find_id(const IdName (&table)[N], uint8_t id) {
    for (const IdName &row : table) {
        if (row.id == id) {
            return row.name;
        }
    }
    return nullptr;
}

// Both bytes must match, in order and in case: 'Q','T' gives "Qtech", while 'T','Q' or 'q','t'
// gives null.
const char *find_integrator(uint8_t first, uint8_t second) {
    for (const PairName &row : kIntegrators) {
        if (row.first == first && row.second == second) {
            return row.name;
        }
    }
    return nullptr;
}

}  // namespace

void zub_dw9763_s5k3l6_format_mnf_data(const uint8_t *image, uint32_t size, MnfData *out) {
    // This must come before the dumps as well as the decoding: they read up to kDwImageSize bytes
    // from `image`, which only the null and size tests make valid.
    if (!DW_CLEAR_AND_CHECK_INPUT(image, size, out)) {
        calStatus.mnfStatus = UNKNOWN_FAILURE;
        return;
    }
    // Written before the CRC test on purpose: a module whose block is broken
    // still leaves its raw bytes behind for the factory to trace.
    if (calDebugEnabled) {
        zub_dw9763_s5k3l6_eeprom_dump_bin(kImageDumpName, kDwImageSize, image);
    }
    // Unlike the full image, the serial number is dumped whether or not debug mode is on. These
    // are the 16 raw bytes 21-36, not the hex text built below.
    zub_dw9763_s5k3l6_eeprom_dump_bin(kSerialDumpName, kDwMnfSerialLength, image + kDwMnfSerial);

    // The CRC covers bytes 0-36 and is compared with the reference in bytes 37-38. On a mismatch
    // the record stays all zero, since no field has been written yet.
    if (!dw_block_crc_ok(image, kDwMnfBlock)) {
        ZUB_LOGE("Invalid CRC");
        calStatus.mnfStatus = CRC_FAILURE;
        return;
    }
    // The block is intact; a text that does not fit only empties its field.
    calStatus.mnfStatus = OK;

    // No zero padding here: a revision byte of 0x0A is printed as "0xa".
    MNF_TEXT_FILL(out->tableRevision, "failed to fill table revision string", "0x%x",
                  unsigned{image[kDwMnfTableRevision]});

    // The eight stored characters follow a fixed "SC", so the full text takes ten characters plus
    // the terminator.
    const uint8_t *part = image + kDwMnfPartNumber;
    MNF_TEXT_FILL(out->partNumber, "failed to fill part number string", "SC%c%c%c%c%c%c%c%c",
                  part[0], part[1], part[2], part[3], part[4], part[5], part[6], part[7]);

    // An unknown identifier is warned of and then written as "Unknown".
    const uint8_t actuatorId = image[kDwMnfActuatorId];
    const char *actuator = find_id(kActuators, actuatorId);
    // The null has to be replaced before the fill below, because passing a null pointer to "%s" is
    // undefined.
    if (actuator == nullptr) {
        ZUB_LOGW("unknown actuator_id: %x", unsigned{actuatorId});
        actuator = kUnknown;
    }
    MNF_TEXT_FILL(out->actuatorId, "failed to fill actuator id string", "%s", actuator);

    const char *lens = find_id(kLenses, image[kDwMnfLensId]);
    if (lens == nullptr) {
        ZUB_LOGW("unknown lens_id");
        lens = kUnknown;
    }
    MNF_TEXT_FILL(out->lensId, "failed to fill lens id string", "%s", lens);

    // The code spans two neighbouring bytes, 13 and 14, compared as raw characters.
    const char *integrator = find_integrator(image[kDwMnfIntegrator], image[kDwMnfIntegrator + 1]);
    if (integrator == nullptr) {
        ZUB_LOGW("unknown manufacturer_id");
        integrator = kUnknown;
    }
    MNF_TEXT_FILL(out->integrator, "failed to fill integrator string", "%s", integrator);

    // The two bytes are copied as characters, with no table lookup and so no "Unknown" fallback.
    MNF_TEXT_FILL(out->factoryId, "failed to fill factory id string", "%c%c",
                  image[kDwMnfFactoryId], image[kDwMnfFactoryId + 1]);
    MNF_TEXT_FILL(out->manufactureLine, "failed to fill manufature line string", "%u",
                  unsigned{image[kDwMnfLine]});
    // The year is printed after "20" as it is, without a leading zero.
    MNF_TEXT_FILL(out->manufactureDate, "failed to fill manufature date", "20%u/%u/%u",
                  unsigned{image[kDwMnfYear]}, unsigned{image[kDwMnfMonth]},
                  unsigned{image[kDwMnfDay]});

    // Two digits per byte keep leading zeros, so the text has a fixed 32 digits plus the
    // terminator: bytes 0x05, 0xA1 start it as "05a1".
    const uint8_t *serial = image + kDwMnfSerial;
    MNF_TEXT_FILL(out->serialNumber, "failed to fill serial number",
                  "%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x", serial[0],
                  serial[1], serial[2], serial[3], serial[4], serial[5], serial[6], serial[7],
                  serial[8], serial[9], serial[10], serial[11], serial[12], serial[13], serial[14],
                  serial[15]);
    ZUB_LOGI("serialNumber=%s", out->serialNumber);
}
