#!/usr/bin/env bash
# Makes the small all-intra MPEG video streams the IPU tests decode: two
# 64 x 48 pictures of the encoder's test pattern each, every picture intra
# (one picture per group), in the coding variants the IPU must handle. The
# streams are committed; only regenerating them needs the encoder.
#
#   tests/vector/streams/make_streams.sh [ffmpeg]
set -euo pipefail
cd "$(dirname "$0")"
encoder=${1:-ffmpeg}

make() {
    local name=$1
    shift
    "$encoder" -hide_banner -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 2 \
        -g 1 -bf 0 "$@" -f rawvideo "$name"
    echo "$name: $(stat -c %s "$name") bytes"
}

# A steep intra matrix, so that a matrix taken in the wrong order shows.
steep=$(seq 0 63 | awk '{ printf "%s%d", (NR > 1 ? "," : ""), 8 + 3 * (int($1 / 8) + $1 % 8) }')

make mpeg1_coarse.m1v -c:v mpeg1video -qscale:v 16
make mpeg1_fine.m1v -c:v mpeg1video -qscale:v 2
make mpeg2_coarse.m2v -c:v mpeg2video -qscale:v 16
make mpeg2_fine_vlc1_dc9.m2v -c:v mpeg2video -qscale:v 2 -intra_vlc 1 -dc 1
make mpeg2_alt_vlc1_dc10.m2v -c:v mpeg2video -qscale:v 4 -alternate_scan 1 -intra_vlc 1 -dc 2
make mpeg2_field_nonlinear_dc11.m2v -c:v mpeg2video -qscale:v 3 -qmax 28 -non_linear_quant 1 -flags +ildct -dc 3
make mpeg2_matrix_alt.m2v -c:v mpeg2video -qscale:v 3 -intra_matrix "$steep" -alternate_scan 1
make mpeg2_mbquant.m2v -c:v mpeg2video -qscale:v 6 -lumi_mask 0.5 -dark_mask 0.5
