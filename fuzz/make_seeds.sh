#!/usr/bin/env bash
# Regenerates the seed corpora in fuzz/corpus/ from the stand-in firmware
# image (HEX and S-record files made with srec_cat) and from the replies the
# module, its boot program and the X-Port send in a normal update, in each
# fuzz target's input layout (see the comment at the top of each target).
#   fuzz/make_seeds.sh [build-dir-with-generated/firmware.bin]
set -euo pipefail
cd "$(dirname "$0")"
image=${1:-../build}/generated/firmware.bin
[[ -f "$image" ]] || image=../build-fuzz/generated/firmware.bin
c=corpus
rm -rf "$c"
mkdir -p "$c"/{intelhex,srecord,loaderdiff,rwreply,bootwaits,bootdecode,udp}

# ---- Loaders: real files as a tool chain writes them.
at=0xFFFC0000
srec_cat "$image" -binary -crop 0 0x200 -offset $at -o $c/intelhex/head_linear.hex -intel
srec_cat "$image" -binary -crop 0x100 0x180 -offset $at -o $c/intelhex/version_32wide.hex -intel -obs=32
srec_cat "$image" -binary -crop 0x3FF00 0x40000 -offset $at -execution-start-address=0xFFFFFFFC \
  -o $c/intelhex/tail_with_start.hex -intel
srec_cat "$image" -binary -crop 0 0x80 -offset 0xFFF00 -o $c/intelhex/segment_onchip.hex -intel -address-length=3
srec_cat "$image" -binary -crop 0 0x200 -offset $at -o $c/srecord/head_s3.mot -motorola -address-length=4
srec_cat "$image" -binary -crop 0x3FF00 0x40000 -offset $at -execution-start-address=0xFFFFFFFC \
  -o $c/srecord/tail_s3_s7.mot -motorola -address-length=4
srec_cat "$image" -binary -crop 0 0x40 -offset 0xFFF00 -o $c/srecord/onchip_s2.mot -motorola -address-length=3
srec_cat "$image" -binary -crop 0x100 0x140 -offset $at -o $c/srecord/version_crlf.mot -motorola \
  -address-length=4 -obs=32
sed -i 's/$/\r/' $c/srecord/version_crlf.mot
srec_cat "$image" -binary -crop 0 0x400 -offset $at -o $c/intelhex/head_255wide.hex -intel -obs=255
srec_cat "$image" -binary -crop 0 0x400 -offset $at -o $c/srecord/head_250wide.mot -motorola \
  -address-length=4 -obs=250

# loaderdiff: an option byte (bit 0: 1 = S-records; bits 1-2: ROM size
# 256K/64K/32K/384K; bit 3: an image loaded before; bit 4: the whole way,
# through a file load and the image, for inputs whose length is a multiple
# of eight), then the file. whole() pads with line breaks (which both
# loaders pass over) to that length.
seed() { { printf "\\$(printf '%03o' "$1")"; cat "$2"; } >"$c/loaderdiff/$3"; }
for f in $c/intelhex/*.hex; do seed 8 "$f" "$(basename "$f")"; done
for f in $c/srecord/*.mot; do seed 9 "$f" "$(basename "$f")"; done
seed 2 $c/intelhex/tail_with_start.hex tail_64k.hex
seed 11 $c/srecord/tail_s3_s7.mot tail_64k.mot
seed 7 $c/srecord/head_s3.mot head_384k.mot
whole() { seed "$@"; while (( $(stat -c %s "$c/loaderdiff/$3") % 8 )); do echo >>"$c/loaderdiff/$3"; done; }
whole 25 $c/srecord/head_s3.mot whole_s3.mot
whole 24 $c/intelhex/head_linear.hex whole_linear.hex
whole 19 $c/srecord/tail_s3_s7.mot whole_64k_cleared.mot

# ---- Replies, byte for byte as they come off the wire.
python3 - "$c" <<'EOF'
import sys, os
c = sys.argv[1]

def put(target, name, data):
    with open(os.path.join(c, target, name), 'wb') as f:
        f.write(bytes(data))

def rw(code, data):            # R/W reply frame: STX 00 code N data ETX sum CR
    f = [0x02, 0x00, code, len(data)] + list(data) + [0x03]
    return f + [sum(f) & 0xFF, 0x0D]

def rw_short(code):            # program-mode reply: STX 00 code ETX sum CR
    f = [0x02, 0x00, code, 0x03]
    return f + [sum(f) & 0xFF, 0x0D]

def boot(code, data):          # framed boot-mode response with its checksum
    f = [code, len(data)] + list(data)
    return f + [(-sum(f)) & 0xFF]

def boot_long(code, data):
    n = len(data)
    f = [code, n >> 24 & 0xFF, n >> 16 & 0xFF, n >> 8 & 0xFF, n & 0xFF] + list(data)
    return f + [(-sum(f)) & 0xFF]

be16 = lambda v: [v >> 8 & 0xFF, v & 0xFF]
be32 = lambda v: [v >> 24 & 0xFF, v >> 16 & 0xFF, v >> 8 & 0xFF, v & 0xFF]

# rwreply: op, clock step, gap, p1, p2, cuts (0 = one piece), reply.
eeprom = bytes((i * 7 + 3) & 0xFF for i in range(124))
put('rwreply', 'romversion', [0, 2, 0, 1, 0, 0] + rw(0x30, b'\x90VER1.00  '))
put('rwreply', 'modelname', [1, 2, 0, 1, 0, 0] + rw(0x30, b'\x93B460     '))
put('rwreply', 'opmode_ack', [2, 2, 0, 0, 0, 0] + rw(0x30, b''))
put('rwreply', 'opmode_refused', [2, 2, 0, 0, 0, 0] + rw(0x31, b''))
put('rwreply', 'progmode_ack', [3, 2, 0, 0, 0, 0] + rw_short(0x30))
put('rwreply', 'progmode_refused', [3, 2, 0, 0, 0, 0] + rw_short(0x31))
put('rwreply', 'eeprom_read_all', [5, 2, 0, 0, 62, 0] + rw(0x30, b'\x83\x01\x3e' + eeprom))
put('rwreply', 'eeprom_read_factory', [5, 2, 0, 1, 62, 0] + rw(0x30, b'\x83\x01\x3e' + eeprom[::-1]))
put('rwreply', 'eeprom_init_ack', [6, 2, 0, 0, 0, 0] + rw(0x30, b'\x71'))
put('rwreply', 'eeprom_write_ack', [7, 2, 0, 0, 8, 0] + rw(0x30, b'\x83'))
# The ROM version reply in three pieces, the last one late.
put('rwreply', 'romversion_pieces', [0, 0, 2, 0, 0, 3, 4, 6, 5] + rw(0x30, b'\x90VER2.00  '))

# Inquiry responses of the RX231 boot program.
inquiries = {
    'devices': boot(0x30, [1, 4 + 5] + list(b'8a02RX231')),
    'clockmode': boot(0x31, [0]),
    'ratios': boot(0x32, [2, 4, 1, 2, 4, 8, 4, 1, 2, 4, 8]),
    'frequencies': boot(0x33, [2] + be16(100) + be16(5400) + be16(100) + be16(3200)),
    'userbootarea': boot(0x34, [1] + be32(0xFFFFC000) + be32(0xFFFFFFFF)),
    'userarea': boot(0x35, [1] + be32(0xFFFC0000) + be32(0xFFFFBFFF)),
    'writesize': boot(0x37, be16(256)),
    'dataavail': boot(0x3A, [0x21]),
    'dataarea': boot(0x3B, [1] + be32(0x00100000) + be32(0x00101FFF)),
    'bootstatus': boot(0x5F, [0x3F, 0x00]),
    'usersum': boot(0x5B, be32(0x01F2A3C4)),
}
for name, r in inquiries.items():
    put('bootdecode', name, r)

# bootwaits: op, code, clock step, gap, ring start, cuts, reply.
W = lambda op, code, reply, start=0: [op, code, 2, 0, start, 0] + list(reply)
put('bootwaits', 'ack', W(0, 0x06, [0x06]))
put('bootwaits', 'ack_error', W(0, 0x06, [0x86, 0x29]))
put('bootwaits', 'ack_rx231_device', W(0, 0x46, [0x46]))
put('bootwaits', 'response_devices', W(1, 0x30, inquiries['devices']))
put('bootwaits', 'response_wrapping', W(1, 0x35, inquiries['userarea'], start=0x85))
put('bootwaits', 'long_read256', W(2, 0x52, boot_long(0x52, [(i * 13) & 0xFF for i in range(256)])))
put('bootwaits', 'long_wrapping', W(2, 0x52, boot_long(0x52, list(range(64))), start=0x90))
put('bootwaits', 'status_unlocked', W(3, 0, [0x40]))
put('bootwaits', 'status_error', W(3, 0, [0xF1, 0x2A]))
put('bootwaits', 'inquire_status', W(5, 0x5F, inquiries['bootstatus']))
put('bootwaits', 'memory_read', W(6, 0x01, boot_long(0x52, [0xFF] * 256)))
put('bootwaits', 'state_transition_idcode', W(8, 0, [0x16]))
put('bootwaits', 'clockmodes', W(11, 0, inquiries['clockmode']))
put('bootwaits', 'usersum', W(12, 0, inquiries['usersum']))
put('bootwaits', 'restart', W(15, 0, [0x9D]))

# udp: clock step, then [sender 0 = the X-Port, length (LE), bytes] records.
def dg(b, who=0):
    return [who, len(b) & 0xFF, len(b) >> 8] + list(b)
record = [(i * 53 + 0x17) & 0xFF for i in range(120)]
record[17] = 0x41
setup_reply = [0, 0, 0, 0xF9] + record
ack = [0, 0, 0, 0xFB]
identity = [0] * 30
identity[3], identity[6], identity[7], identity[8], identity[9] = 0xF7, 0x80, 6, ord('X'), ord('P')
identity[24:30] = [0x02, 0x5A, 0x50, 0x34, 0x00, 0x02]
put('udp', 'speed_change', [2] + dg(setup_reply) + dg(ack))
put('udp', 'identity_then_change', [2] + dg(identity) + dg(setup_reply) + dg(ack))
put('udp', 'foreign_then_change', [2] + dg(setup_reply, who=2) + dg(setup_reply) + dg(ack, who=3) + dg(ack))
EOF
echo "seeds written to fuzz/$c"
