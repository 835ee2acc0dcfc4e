#include <unistd.h>
#include <zub_cal_host/lot/wire.h>
#include <zub_cal_host/run/isolated_decode.h>
#include <zub_cal_host/run/worker_pool.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace zubcal {

ChildTempDir::ChildTempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zubcal_XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
        throw Error(std::string("cannot create a temporary folder: ") + std::strerror(errno));
    }
    path_ = tmpl;
}

ChildTempDir::~ChildTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

namespace {

// The child's answer: a flag, then the result or the error.
std::string result_message(const DecodeResult &result) {
    std::string out;
    WireWriter w(out);
    w.put(true);
    w.put(result.pluginName);
    w.put(result.pluginFile.native());
    w.put(result.imageSize);
    w.put(result.mnf);
    w.put(result.wb);
    w.put(result.af);
    w.put(result.lsc);
    w.put(result.pdaf);
    w.put(result.status);
    w.put(static_cast<uint32_t>(result.log.size()));
    for (const LogLine &line : result.log) {
        w.put(line.priority);
        w.put(line.tag);
        w.put(line.function);
        w.put(line.sourceLine);
        w.put(line.message);
        w.put(line.text);
    }
    w.put(static_cast<uint32_t>(result.dumps.size()));
    for (const DumpFile &dump : result.dumps) {
        w.put(dump.name);
        w.put(dump.size);
    }
    return out;
}

std::string error_message(const Error &error) {
    std::string out;
    WireWriter w(out);
    w.put(false);
    w.put(error.subject());
    w.put(error.reason());
    return out;
}

DecodeResult read_answer(std::string_view message, const std::string &name) {
    WireReader r(message);
    bool decoded = false;
    r.get(decoded);
    if (!decoded) {
        std::string subject, reason;
        r.get(subject);
        r.get(reason);
        if (r.ok()) throw Error(subject, reason);
    }
    DecodeResult result;
    std::string pluginFile;
    r.get(result.pluginName);
    r.get(pluginFile);
    result.pluginFile = pluginFile;
    r.get(result.imageSize);
    r.get(result.mnf);
    r.get(result.wb);
    r.get(result.af);
    r.get(result.lsc);
    r.get(result.pdaf);
    r.get(result.status);
    uint32_t lines = 0;
    r.get(lines);
    for (uint32_t i = 0; i < lines && r.ok(); ++i) {
        LogLine &line = result.log.emplace_back();
        r.get(line.priority);
        r.get(line.tag);
        r.get(line.function);
        r.get(line.sourceLine);
        r.get(line.message);
        r.get(line.text);
    }
    uint32_t dumps = 0;
    r.get(dumps);
    for (uint32_t i = 0; i < dumps && r.ok(); ++i) {
        DumpFile &dump = result.dumps.emplace_back();
        r.get(dump.name);
        r.get(dump.size);
    }
    if (!r.ok() || !r.atEnd()) {
        throw Error(name, "the decode ended without an answer");
    }
    return result;
}

}  // namespace

DecodeResult decode_isolated(std::span<const uint8_t> image, const DecodeOptions &options,
                             double timeoutSeconds, const std::string &name) {
    const ChildTempDir temp;
    WorkerOutcome outcome;
    run_in_workers(
        1, 1,
        [&]() -> WorkFn {
            ::setenv("TMPDIR", temp.path().c_str(), 1);
            return [&](size_t) {
                try {
                    return result_message(decode_image(image, options));
                } catch (const Error &e) {
                    return error_message(e);
                } catch (const std::exception &e) {
                    return error_message(Error(e.what()));
                }
            };
        },
        [&](size_t, WorkerOutcome done) { outcome = std::move(done); }, timeoutSeconds);
    if (outcome.timedOut) {
        throw PluginTimedOut(name,
                             "the plug-in did not finish within " + seconds_text(timeoutSeconds));
    }
    if (outcome.crashed) {
        throw PluginCrashed(name, "the plug-in crashed: " + outcome.why);
    }
    try {
        return read_answer(outcome.output, name);
    } catch (const Error &e) {
        // Whatever stopped the decode (a size, a plug-in that does not load,
        // a dump folder) stopped it for this image.
        throw Error(name, e.what());
    }
}

}  // namespace zubcal
