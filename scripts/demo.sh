#!/usr/bin/env bash
# Builds the plug-ins, zubcal and the sample images (the tool preset, in
# build/tool: no tests), decodes the good samples through the plug-ins and
# draws their lens-shading and PDAF maps as PNG files into zubcal-plots/.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset tool
cmake --build --preset tool

zubcal=build/tool/tools/zubcal/zubcal
samples=build/tool/samples
for sample in dw_good otp_good; do
  echo
  echo "== zubcal decode $samples/$sample.bin"
  "$zubcal" decode "$samples/$sample.bin"
done
for sample in dw_good otp_good; do
  echo
  echo "== zubcal plot $samples/$sample.bin -o zubcal-plots/$sample"
  "$zubcal" plot "$samples/$sample.bin" -o "zubcal-plots/$sample"
done
echo
echo "Heat maps of the samples are in $(pwd)/zubcal-plots/"
