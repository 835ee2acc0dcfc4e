// Writes the sample bug reports: write_sample_logs SAMPLE_IMAGE_DIR OUT_DIR.
#include <fstream>
#include <iostream>

#include "sample_logs.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        std::cerr << "usage: write_sample_logs SAMPLE_IMAGE_DIR OUT_DIR\n";
        return 2;
    }
    for (const auto &log : zubcal::test::make_sample_logs(argv[1])) {
        std::ofstream out(std::filesystem::path(argv[2]) / log.name, std::ios::binary);
        out << log.text;
        // Flushing before the test pushes buffered bytes out, so a late write error shows here. A
        // stream that failed to open also fails this test, and the run ends with 2.
        if (!out.flush()) {
            std::cerr << "write_sample_logs: " << log.name << ": cannot write\n";
            return 2;
        }
    }
    return 0;
}
