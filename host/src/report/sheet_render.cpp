/*
 * Decodes one image into the data for its sheet, and renders many inputs to pages through run_lot.
 * A std::exception during the decode becomes the sheet's error text, so a failed image still
 * yields a Decoded, and stored_of gives empty values where no check was made.
 */
#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/kinds/kind_ops.h>
#include <zub_cal_host/load/image_file.h>
#include <zub_cal_host/report/sheet_render.h>

#include <utility>

namespace zubcal::report {

Decoded decode_for_sheet(const std::string &file, const std::string &anchor, BatchWorker &decoder,
                         const DecodeOptions &options, std::span<const uint8_t> given) {
    Decoded d;
    d.sheet.name = file_name_text(file);
    d.sheet.anchor = anchor;
    try {
        // An empty span means no bytes were given, so the file is read; those bytes lie in the
        // decoder's own buffer, which its next read overwrites.
        const auto image = given.empty() ? decoder.read(file, image_size_limit(options)) : given;
        DecodeResult r = decoder.decode(image, options);
        auto kind = plugin_by_name(r.pluginName);
        if (!kind) kind = plugin_for_image_size(image.size());
        if (kind) d.sheet.check = check_image(image, kind_ops(*kind).check);
        d.ok = r.allOk();
        d.sheet.result = std::move(r);
    } catch (const Error &e) {
        d.sheet.error = e.text_beside(d.sheet.name);
    } catch (const std::exception &e) {
        d.sheet.error = e.what();
    }
    return d;
}

ImageValues stored_of(const SheetInput &sheet) {
    if (!sheet.check) return {};
    return {sheet.check->wb, sheet.check->af, sheet.check->pdaf};
}

std::vector<std::string> render_in_workers(
    const std::vector<Input> &inputs, const LotRunSetup &setup,
    const std::function<std::string(size_t, BatchWorker &)> &render,
    const std::function<std::string(size_t, const std::string &)> &failed) {
    std::vector<std::string> pages(inputs.size());
    LotRunSteps steps;
    steps.work = render;
    steps.errorMessage = failed;
    // Each page is copied into its input's slot, so pages keep the order of inputs.
    steps.take = [&](size_t input, std::string_view page) {
        pages[input] = page;
        return true;
    };
    run_lot(inputs, setup, steps, {});
    return pages;
}

}  // namespace zubcal::report
